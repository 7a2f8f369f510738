/*
 * UTF-8 text helpers that count in characters, not bytes. Character indices are turned into byte
 * offsets by decoding from the start, or through a table of per-character byte offsets when one is
 * given. ClosingBrackets and CharReads keep per-text tables, built on first use for each bracket
 * or needle, so repeated lookups on one paragraph avoid rescanning. Also classifies kana
 * characters and cuts a text at its first listed separator.
 */
#include "tovil_core/text_util.h"

#include <algorithm>

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace tovil_core {

namespace {

// Byte offset of character `index`, or npos when the text has fewer.
size_t byte_of(std::string_view text, int64_t index) {
  if (index < 0) return std::string_view::npos;
  size_t pos = 0;
  for (int64_t i = 0; i < index; ++i) {
    // An index equal to the character count also gives npos, since no character starts there.
    if (pos >= text.size()) return std::string_view::npos;
    kovo::unicode::decode_utf8(text, pos);
  }
  return pos < text.size() ? pos : std::string_view::npos;
}

int32_t chars_before(std::string_view text, size_t byte) {
  int32_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, which is the number of characters that
  // start before byte.
  for (size_t i = 0; i < byte && i < text.size(); ++i) n += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
  return n;
}

}  // namespace

namespace string_util {

int32_t index_of_char(std::string_view text, char32_t ch, int32_t from) {
  size_t pos = byte_of(text, from);
  if (pos == std::string_view::npos) return -1;
  for (int32_t i = from; pos < text.size(); ++i) {
    if (kovo::unicode::decode_utf8(text, pos) == ch) return i;
  }
  return -1;
}

int32_t index_of(std::string_view text, std::string_view needle, int32_t from) {
  const size_t pos = byte_of(text, from);
  if (pos == std::string_view::npos) return -1;
  const size_t at = text.find(needle, pos);
  // The match's byte offset is turned back into characters: in "あいう" from 1, "う" is at byte 6, and
  // the 3 bytes from 3 hold 1 character, giving 2.
  return at == std::string_view::npos ? -1 : from + chars_before(text.substr(pos), at - pos);
}

int32_t last_index_of(std::string_view text, std::string_view needle, int32_t from) {
  if (needle.empty()) return from;
  if (from < 0) return -1;
  // The occurrence has to end within characters 0 to from. In "abcab" with "ab", from 3 cuts the
  // text to "abca" and gives 0, while from 4 has no cut and gives 3.
  size_t cut = byte_of(text, int64_t{from} + 1);
  std::string_view piece = cut == std::string_view::npos ? text : text.substr(0, cut);
  const size_t at = piece.rfind(needle);
  return at == std::string_view::npos ? -1 : chars_before(text, at);
}

}  // namespace string_util

namespace {

char32_t closing_partner(char32_t open) {
  static constexpr std::pair<char32_t, char32_t> kPairs[] = {{U'(', U')'},   {U'「', U'」'}, {U'〔', U'〕'},
                                                             {U'（', U'）'}, {U'［', U'］'}, {U'｛', U'｝'}};
  for (const auto& [o, c] : kPairs) {
    if (o == open) return c;
  }
  return 0;
}

constexpr int32_t kNotOpen = -2;

// closing_bracket_table with `other` as the entry of characters that are no
// `open` bracket.
std::vector<int32_t> partners(std::string_view text, char32_t open, int32_t other) {
  std::vector<int32_t> out;
  const char32_t close = closing_partner(open);
  std::vector<int32_t> pending;
  size_t pos = 0;
  for (int32_t i = 0; pos < text.size(); ++i) {
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    out.push_back(other);
    if (close == 0) continue;
    if (c == open) {
      out.back() = -1;
      pending.push_back(i);
    } else if (c == close && !pending.empty()) {
      out[static_cast<size_t>(pending.back())] = i;
      pending.pop_back();
    }
  }
  return out;
}

}  // namespace

// Characters that are not the opening bracket also get -1 here, just as unmatched ones do.
std::vector<int32_t> closing_bracket_table(std::string_view text, char32_t open) { return partners(text, open, -1); }

const std::vector<int32_t>& ClosingBrackets::table(char32_t open) {
  for (const Table& t : tables_) {
    if (t.open == open) return t.close;
  }
  tables_.push_back(Table{open, partners(text_, open, kNotOpen)});
  return tables_.back().close;
}

int32_t ClosingBrackets::find(uint64_t from, char32_t open) {
  const std::vector<int32_t>& t = table(open);
  // kNotOpen marks a position that is not this opening bracket, which is left to the plain search.
  if (from < t.size() && t[from] != kNotOpen) return t[from];
  return find_closing_bracket(text_, static_cast<int32_t>(from), open);
}

std::string_view char_slice(std::string_view text, const std::vector<uint64_t>* offsets, uint64_t from,
                            uint64_t to) {
  if (offsets == nullptr || offsets->empty()) return halvren::substring_chars(text, from, to);
  const uint64_t n = offsets->size() - 1;
  // from and to are character indices; to is clamped to the character count.
  if (from >= to || from >= n) return text.substr(0, 0);
  return text.substr((*offsets)[from], (*offsets)[std::min(to, n)] - (*offsets)[from]);
}

int32_t find_closing_bracket(std::string_view text, int32_t from, char32_t open) {
  const char32_t close = closing_partner(open);
  if (close == 0) return -1;
  size_t pos = byte_of(text, from);
  if (pos == std::string_view::npos) return -1;
  int32_t depth = 0;
  for (int32_t i = from; pos < text.size(); ++i) {
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    // The bracket at from itself does not add depth, so a search that starts on the opening
    // bracket returns its own partner.
    if (c == open && i != from) {
      ++depth;
    } else if (c == close) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return -1;
}

std::string_view CharReads::skip(uint64_t n) const {
  if (offsets_ == nullptr) return halvren::skip_chars(text_, n);
  // Skipping the whole text or more gives the empty end of it.
  return n + 1 < offsets_->size() ? text_.substr((*offsets_)[n]) : text_.substr(text_.size());
}

std::string_view CharReads::sub(uint64_t begin, uint64_t end) const { return char_slice(text_, offsets_, begin, end); }

char32_t CharReads::at(int64_t i) const {
  if (i < 0) return 0;
  if (offsets_ == nullptr) return halvren::char_at_index(text_, static_cast<uint64_t>(i));
  // Indices past the last character, like negative ones, read as 0.
  if (static_cast<uint64_t>(i) + 1 >= offsets_->size()) return 0;
  size_t pos = (*offsets_)[static_cast<uint64_t>(i)];
  return kovo::unicode::decode_utf8(text_, pos);
}

int32_t CharReads::last_index_of(std::string_view needle, int32_t from) {
  if (offsets_ == nullptr || needle.empty()) return string_util::last_index_of(text_, needle, from);
  if (from < 0) return -1;
  const Last* last = nullptr;
  for (const Last& l : last_) {
    if (l.needle == needle) last = &l;
  }
  const uint64_t n = offsets_->size() - 1;
  if (last == nullptr) {
    // at[i] holds the last start at or before i, so each needle is scanned once and cached in
    // last_.
    Last l{std::string(needle), kovo::unicode::count_code_points(needle), std::vector<int32_t>(n, -1)};
    for (uint64_t i = 0; i < n; ++i) {
      const bool here = text_.compare((*offsets_)[i], needle.size(), needle) == 0;
      l.at[i] = here ? static_cast<int32_t>(i) : (i > 0 ? l.at[i - 1] : -1);
    }
    last_.push_back(std::move(l));
    last = &last_.back();
  }
  // The occurrence has to end within the first from + 1 characters.
  const uint64_t limit = std::min<uint64_t>(static_cast<uint64_t>(from) + 1, n);
  // A needle longer than the allowed window cannot fit. Otherwise the start may be at most limit
  // minus the needle's length: for "abcab" with "ab" and from 3, at[2] gives 0.
  if (limit < last->chars) return -1;
  return last->at[limit - last->chars];
}

bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
  // An empty text never matches, even an empty prefix.
  if (text.empty()) return false;
  for (const std::string& p : prefixes) {
    if (text.substr(0, p.size()) == p) return true;
  }
  return false;
}

// Returns 1 for the katakana in the set below, half-width forms and the listed marks. It returns 0
// for hiragana whose katakana form, after folding, is in that set, and 2 for everything else.
uint8_t kana_kind(char32_t c) {
  auto katakana = [](char32_t k) {
    if (k >= 0x30A1 && k <= 0x30AA) return true;                     // ァ..オ
    if (k >= 0x30AB && k <= 0x30C1) return (k & 1) == 1;             // カ キ ク … チ
    switch (k) {
      case 0x30C3: case 0x30C4: case 0x30C6: case 0x30C8:           // ッ ツ テ ト
      case 0x30CF: case 0x30D2: case 0x30D5: case 0x30D8: case 0x30DB:  // ハ ヒ フ ヘ ホ
      case 0x30EF: case 0x30F2: case 0x30F3:                        // ワ ヲ ン
        return true;
      default:
        break;
    }
    return (k >= 0x30CA && k <= 0x30CE) || (k >= 0x30DE && k <= 0x30ED);  // ナ..ノ, マ..ロ
  };
  // Voiced and semi-voiced letters fold onto their plain letter: が→か, ぱ→は.
  auto plain = [](char32_t k) -> char32_t {
    if (k >= 0x30AC && k <= 0x30C2 && (k & 1) == 0) return k - 1;  // ガ..ヂ
    if (k == 0x30C5 || k == 0x30C7 || k == 0x30C9) return k - 1;   // ヅ デ ド
    if (k >= 0x30D0 && k <= 0x30DD) {
      // Groups of three run from ハ: 0x30D4 folds to 0x30CF + 5 / 3 * 3 = 0x30D2.
      const char32_t base = 0x30CF + (k - 0x30CF) / 3 * 3;
      return base;
    }
    return k;
  };
  if (c >= 0x3041 && c <= 0x3093) {
    if (c == 0x308E || c == 0x3090 || c == 0x3091) return 2;
    // Adding 0x60 moves a hiragana to the katakana at the same place.
    return katakana(plain(c + 0x60)) ? 0 : 2;
  }
  if (c >= 0xFF61 && c <= 0xFF9F) return 1;
  if (katakana(c)) return 1;
  switch (c) {
    case 0x309B: case 0x309C: case 0x30FB: case 0x30FC:
    case 0x3001: case 0x3002: case 0x300C: case 0x300D:
      return 1;
    default:
      return 2;
  }
}

std::string_view head_before_separator(std::string_view text) {
  // Separators are tried in this order, not by position: "A及びB・C" gives "A及びB".
  for (std::string_view sep : {std::string_view("・"), std::string_view("～"), std::string_view("及び")}) {
    const size_t at = text.find(sep);
    if (at != std::string_view::npos) return text.substr(0, at);
  }
  return text;
}

}  // namespace tovil_core
