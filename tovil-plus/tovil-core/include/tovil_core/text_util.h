// Character-index search helpers of the law-link parser. Indexes are 0-based
// character (code point) positions as signed 32-bit numbers, −1 meaning "not
// found".
//
//   tovil_core::find_closing_bracket("（甲（乙）丙）", 0, U'（');   // 6
//   tovil_core::head_before_separator("甲及び乙・丙");              // "甲及び乙"
//
// REQUIRES: texts are valid UTF-8. Pure functions; nothing is allocated.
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
bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes);
// 0 hiragana, 1 katakana without voicing marks (and a few marks and
// punctuation), 2 anything else.
uint8_t kana_kind(char32_t c);
// The text before its first "・", else before its first "～", else before its
// first "及び"; the whole text when it has none of them.
std::string_view head_before_separator(std::string_view text);

}  // namespace tovil_core
