/*
 * Character-indexed helpers over UTF-8: counting, indexing and slicing by code point, skipping the
 * spaces is_law_space accepts, and trimming ASCII whitespace. to_half_width folds full-width
 * katakana, optionally hiragana, and full-width symbols to half width. Indexing walks the text
 * from its start by lead-byte sequence lengths, so each call costs time linear in the index. An
 * index at or past the end gives an empty view, a 0 character or -1 rather than an error.
 */
#include "halvren/str_util.h"

#include <array>

#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace halvren {

namespace {

// Full-width katakana U+30A1..U+30F6 in half width; small and archaic forms
// without a half-width glyph take the nearest one.
constexpr std::array<std::string_view, 86> kKatakanaHalf = {
    "ｧ", "ｱ", "ｨ", "ｲ", "ｩ", "ｳ", "ｪ", "ｴ", "ｫ", "ｵ",          // ァ..オ
    "ｶ", "ｶﾞ", "ｷ", "ｷﾞ", "ｸ", "ｸﾞ", "ｹ", "ｹﾞ", "ｺ", "ｺﾞ",      // カ..ゴ
    "ｻ", "ｻﾞ", "ｼ", "ｼﾞ", "ｽ", "ｽﾞ", "ｾ", "ｾﾞ", "ｿ", "ｿﾞ",      // サ..ゾ
    "ﾀ", "ﾀﾞ", "ﾁ", "ﾁﾞ", "ｯ", "ﾂ", "ﾂﾞ", "ﾃ", "ﾃﾞ", "ﾄ", "ﾄﾞ", // タ..ド
    "ﾅ", "ﾆ", "ﾇ", "ﾈ", "ﾉ",                                      // ナ..ノ
    "ﾊ", "ﾊﾞ", "ﾊﾟ", "ﾋ", "ﾋﾞ", "ﾋﾟ", "ﾌ", "ﾌﾞ", "ﾌﾟ",            // ハ..プ
    "ﾍ", "ﾍﾞ", "ﾍﾟ", "ﾎ", "ﾎﾞ", "ﾎﾟ",                              // ヘ..ポ
    "ﾏ", "ﾐ", "ﾑ", "ﾒ", "ﾓ",                                      // マ..モ
    "ｬ", "ﾔ", "ｭ", "ﾕ", "ｮ", "ﾖ",                                 // ャ..ヨ
    "ﾗ", "ﾘ", "ﾙ", "ﾚ", "ﾛ",                                      // ラ..ロ
    "ﾜ", "ﾜ", "ｲ", "ｴ", "ｦ", "ﾝ", "ｳﾞ", "ｶ", "ｹ",                // ヮ..ヶ
};

// The symbol table: entry i stands for ASCII 0x20 + i; five entries take
// the typographic quote, yen and overline forms in place of their full-width ones.
int symbol_index(char32_t cp) {
  switch (cp) {
    case 0x3000: return 0;
    case 0x201D: return 0x02;
    case 0x2019: return 0x07;
    case 0xFFE5: return 0x3C;
    case 0x2018: return 0x40;
    case 0xFFE3: return 0x5E;
    case 0xFF02: case 0xFF07: case 0xFF3C: case 0xFF40: case 0xFF5E: return -1;
    default: break;
  }
  // Other full-width forms from 0xFF01 to 0xFF5D map by a fixed offset; e.g. 0xFF01 gives index 1,
  // which is written as 0x21. Code points above 0xFF5D, and the five refused just above, return -1
  // and pass through unchanged.
  if (cp >= 0xFF01 && cp <= 0xFF5D) return static_cast<int>(cp - 0xFF00);
  return -1;
}

}  // namespace

uint64_t char_count(std::string_view text) { return kovo::unicode::count_code_points(text); }

// Space, LF, CR and the ideographic space; tab is not included.
bool is_law_space(char32_t cp) { return cp == 0x20 || cp == 0x0A || cp == 0x0D || cp == 0x3000; }

// Vertical tab is not in this set.
bool is_ascii_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Advances by each lead byte's sequence length, so continuation bytes are never decoded. Past the
// end, including when a final sequence is cut short, the result is an empty view at the end of
// text.
std::string_view skip_chars(std::string_view text, uint64_t n) {
  size_t pos = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (pos >= text.size()) return text.substr(text.size());
    pos += utf8_seq_len(static_cast<unsigned char>(text[pos]));
  }
  if (pos >= text.size()) return text.substr(text.size());
  return text.substr(pos);
}

char32_t char_at_index(std::string_view text, uint64_t i) {
  std::string_view rest = skip_chars(text, i);
  if (rest.empty()) return 0;
  size_t pos = 0;
  return kovo::unicode::decode_utf8(rest, pos);
}

// Slices characters [begin, end); e.g. abc with 1 and 5 gives bc, because the stop is clipped to
// the text's size. An empty range or a begin past the end gives an empty view.
std::string_view substring_chars(std::string_view text, uint64_t begin, uint64_t end) {
  if (begin >= end) return text.substr(0, 0);
  size_t pos = 0;
  for (uint64_t i = 0; i < begin; ++i) {
    if (pos >= text.size()) return text.substr(0, 0);
    pos += utf8_seq_len(static_cast<unsigned char>(text[pos]));
  }
  if (pos >= text.size()) return text.substr(0, 0);
  size_t stop = pos;
  for (uint64_t i = begin; i < end && stop < text.size(); ++i) {
    stop += utf8_seq_len(static_cast<unsigned char>(text[stop]));
  }
  if (stop > text.size()) stop = text.size();
  return text.substr(pos, stop - pos);
}

std::string substring_chars_owned(std::string_view text, uint64_t begin, uint64_t end) {
  return std::string(substring_chars(text, begin, end));
}

// Returns the index of the first character at or after start that is not a law space. It returns
// -1 when only such spaces remain or when start is past the end.
int32_t skip_spaces_from(std::string_view text, uint64_t start) {
  std::string_view rest = skip_chars(text, start);
  if (rest.empty()) return -1;
  uint64_t index = start;
  size_t pos = 0;
  while (pos < rest.size()) {
    char32_t cp = kovo::unicode::decode_utf8(rest, pos);
    if (!is_law_space(cp)) return static_cast<int32_t>(index);
    ++index;
  }
  return -1;
}

// Returns the index of wanted when only law spaces separate it from start; e.g. two spaces then (
// with start 0 gives 2. A non-space first, or a space as the last character, returns -1. wanted
// must be a single UTF-8 character to compare equal.
int32_t find_char_after_spaces(std::string_view text, uint64_t start, std::string_view wanted) {
  uint64_t count = char_count(text);
  if (start >= count) return -1;
  std::string_view rest = skip_chars(text, start);
  uint64_t index = start;
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t len = utf8_seq_len(static_cast<unsigned char>(rest[pos]));
    std::string_view ch = rest.substr(pos, len);
    if (ch.size() == wanted.size() && ch == wanted) return static_cast<int32_t>(index);
    size_t next = pos;
    char32_t cp = kovo::unicode::decode_utf8(rest, next);
    bool last = pos + len >= rest.size();
    if (!is_law_space(cp) || last) return -1;
    pos += len;
    ++index;
  }
  return -1;
}

std::string_view trim_start_ascii_whitespace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_ascii_white(text[i])) ++i;
  return text.substr(i);
}

std::string_view trim_end_ascii_whitespace(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && is_ascii_white(text[n - 1])) --n;
  return text.substr(0, n);
}

// Voiced kana become two half-width characters, so the output can hold more characters than the
// input.
std::string to_half_width(std::string_view text, bool include_hiragana) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t cp = kovo::unicode::decode_utf8(text, pos);
    if (cp >= 0x30A1 && cp <= 0x30F6) {
      out += kKatakanaHalf[cp - 0x30A1];
      continue;
    }
    // Hiragana reuse the katakana table by index, since the two blocks list their kana in the same
    // order from 0x3041 and 0x30A1.
    if (include_hiragana && cp >= 0x3041 && cp <= 0x3093) {
      out += kKatakanaHalf[cp - 0x3041];
      continue;
    }
    int sym = symbol_index(cp);
    if (sym >= 0) {
      out += static_cast<char>(0x20 + sym);
      continue;
    }
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace halvren
