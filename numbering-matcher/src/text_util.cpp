/*
 * UTF-8 helpers for the matcher. decode_at reads one code point at a byte offset, and
 * prev_char_start steps back to where the previous character begins. char_before, both trims and
 * remove_white_space are built from these two, so every offset they pass and return is a byte
 * index into the view. The digit and kanji-numeral tests classify single code points. Encoding,
 * counting, white-space and ASCII case functions forward to kovo::unicode.
 */
#include "text_util.h"

#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace numbering_matcher {

// Reading at or past the end gives 0 and a length of 0. A caller that advances by len must check
// pos < size itself, as remove_white_space does, or it will never move forward.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t* len) {
  if (pos >= s.size()) {
    if (len) *len = 0;
    return 0;
  }
  std::size_t next = pos;
  const char32_t c = kovo::unicode::decode_utf8_loose(s, next);
  if (len) *len = next - pos;
  return c;
}

std::size_t prev_char_start(std::string_view s, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t i = pos - 1;
  std::size_t steps = 0;
  // Skips at most three continuation bytes (10xxxxxx), the longest tail a UTF-8 sequence has. For
  // example, "aé" is 61 C3 A9; with pos 3, i starts at 2 (A9), steps to 1 (C3) and returns 1. It
  // never goes below 0.
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

char32_t char_before(std::string_view s, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t start = prev_char_start(s, pos);
  return decode_at(s, start, nullptr);
}

// Example: U+00E9 is below 0x800, so it takes 2 bytes; U+4E00 is below 0x10000, so it takes 3.
std::size_t utf8_length(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

void append_utf8(std::string& out, char32_t cp) { kovo::unicode::append_utf8(out, cp); }

std::size_t char_count(std::string_view s) { return kovo::unicode::count_code_points(s); }

bool is_white_space(char32_t cp) { return kovo::unicode::is_white_space(cp); }

bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }
bool is_fullwidth_digit(char32_t cp) { return cp >= 0xFF10 && cp <= 0xFF19; }

// Only the twelve characters listed return true; every other code point returns false.
bool is_kanji_numeral(char32_t cp) {
  switch (cp) {
    case U'一': case U'二': case U'三': case U'四': case U'五': case U'六': case U'七':
    case U'八': case U'九': case U'十': case U'百': case U'千':
      return true;
    default:
      return false;
  }
}

bool is_decimal_digit(char32_t cp) {
  if (is_ascii_digit(cp) || is_fullwidth_digit(cp)) return true;
  // Other Nd blocks start at a code point whose low nibble is 0 (or 6 for a
  // few scripts); list the common ones used in documents.
  static const char32_t kZeros[] = {0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                                    0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50,
                                    0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946,
                                    0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50,
                                    0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0,
                                    0x104A0, 0x11066, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6};
  // Each entry is a digit zero, and the check accepts it plus the nine code points after it. For
  // example, 0x0966 covers 0x0966 through 0x096F.
  for (char32_t zero : kZeros) {
    if (cp >= zero && cp <= zero + 9) return true;
  }
  return false;
}

std::string_view trim_end(std::string_view s) {
  // Removes one trailing character per pass until a non-white-space character is found or the view
  // is empty.
  while (!s.empty()) {
    std::size_t start = prev_char_start(s, s.size());
    if (!is_white_space(decode_at(s, start, nullptr))) break;
    s = s.substr(0, start);
  }
  return s;
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    char32_t c = decode_at(s, 0, &len);
    if (!is_white_space(c)) break;
    s.remove_prefix(len);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_start(trim_end(s)); }

std::string ascii_lower(std::string_view s) { return kovo::unicode::to_ascii_lower(s); }

bool ascii_iequals(std::string_view a, std::string_view b) { return kovo::unicode::equals_ignore_ascii_case(a, b); }

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::string remove_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(s, pos, &len);
    // The original bytes are copied unchanged, so multi-byte characters stay whole. The reserve of
    // s.size() is an upper bound.
    if (!is_white_space(c)) out.append(s.substr(pos, len));
    pos += len;
  }
  return out;
}

}  // namespace numbering_matcher
