// Character-index search helpers of the law-link parser. Indexes are 0-based
// character (code point) positions as signed 32-bit numbers, −1 meaning "not
// found".
//
//   tovil_core::find_closing_bracket("（甲（乙）丙）", 0, U'（');   // 6
//   tovil_core::head_before_separator("甲及び乙・丙");              // "甲及び乙"
//
// REQUIRES: texts are valid UTF-8, where ClosingBrackets and CharReads say
// no otherwise. Pure functions; nothing is allocated, except by the tables
// of those two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovil_core {

namespace string_util {

int32_t index_of_char(std::string_view text, char32_t ch, int32_t from);
int32_t index_of(std::string_view text, std::string_view needle, int32_t from);
int32_t last_index_of(std::string_view text, std::string_view needle, int32_t from);

}  // namespace string_util

// The closing partner of `open` (one of ( 「 〔 （ ［ ｛) that matches the
// bracket at `from`, skipping nested pairs of the same kind.
int32_t find_closing_bracket(std::string_view text, int32_t from, char32_t open);
// find_closing_bracket for every character that is `open`, in one pass: the
// entry of such a character is its partner (-1 when unclosed); the entries
// of other characters are -1.
//
//   closing_bracket_table("（甲（乙）丙）", U'（');   // {6, -1, 4, -1, -1, -1, -1}
std::vector<int32_t> closing_bracket_table(std::string_view text, char32_t open);

// Characters [from, to) of the text: through `offsets` (char_byte_offsets of
// the text, which is then valid UTF-8) when given, else counted from the
// text's start as halvren::substring_chars does, the way for text that is
// not UTF-8, where the two part.
std::string_view char_slice(std::string_view text, const std::vector<uint64_t>* offsets, uint64_t from,
                            uint64_t to);

// The closing partners of one text's brackets, each kind's table built on
// its first use: a caller that looks for partners at many places of a long
// line with find_closing_bracket counts characters from the line's start at
// each of them.
//
//   tovil_core::ClosingBrackets b("（甲（乙）丙）");
//   b.find(2, U'（');     // 4
//
// REQUIRES: the text outlives the object.
class ClosingBrackets {
 public:
  explicit ClosingBrackets(std::string_view text) : text_(text) {}
  // find_closing_bracket(text, from, open), in constant time when character
  // `from` is an `open` bracket.
  int32_t find(uint64_t from, char32_t open);

 private:
  const std::vector<int32_t>& table(char32_t open);

  struct Table {
    char32_t open;
    std::vector<int32_t> close;  // kNotOpen where the character is no `open`
  };
  std::string_view text_;
  std::vector<Table> tables_;
};

// Character-index reads of one text for a caller that makes many of them:
// through its offset table, and for each needle through a table of its last
// occurrence at or before each character, built on the needle's first use.
// Without a table the reads count from the text's start, as the functions
// they stand for do; that is also the way for text that is not UTF-8, where
// those functions count ill-formed bytes apart.
//
//   const auto offsets = tovil_core::char_byte_offsets(text);
//   tovil_core::CharReads r(text, &offsets);
//   r.last_index_of("、", 9);   // string_util::last_index_of(text, "、", 9)
//
// REQUIRES: `offsets` is null or char_byte_offsets of the text, which is then
// valid UTF-8; both outlive the object. Needles are valid UTF-8.
class CharReads {
 public:
  CharReads(std::string_view text, const std::vector<uint64_t>* offsets) : text_(text), offsets_(offsets) {}
  std::string_view text() const { return text_; }
  // halvren::skip_chars, substring_chars and char_at_index (0 also for a
  // negative index).
  std::string_view skip(uint64_t n) const;
  std::string_view sub(uint64_t begin, uint64_t end) const;
  char32_t at(int64_t i) const;
  // string_util::last_index_of.
  int32_t last_index_of(std::string_view needle, int32_t from);

 private:
  struct Last {
    std::string needle;
    uint64_t chars;            // of the needle
    std::vector<int32_t> at;   // the last occurrence starting at or before each character, -1 none
  };
  std::string_view text_;
  const std::vector<uint64_t>* offsets_;
  std::vector<Last> last_;
};

bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes);
// 0 hiragana, 1 katakana without voicing marks (and a few marks and
// punctuation), 2 anything else.
uint8_t kana_kind(char32_t c);
// The text before its first "・", else before its first "～", else before its
// first "及び"; the whole text when it has none of them.
std::string_view head_before_separator(std::string_view text);

}  // namespace tovil_core
