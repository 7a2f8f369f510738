// UTF-8 decoding and validation, UTF-16 lengths, Unicode white space.
//
// Pure functions over borrowed bytes; thread-safe; nothing is allocated
// except by the functions that return std::string.
//
//   std::string_view s = "a\xF0\x9F\x98\x80";       // "a" + U+1F600
//   kovo::unicode::is_valid_utf8(s);               // true
//   kovo::unicode::utf16_length(s);                // 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovo::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point starting at text[pos] and advances pos past it.
// An invalid or truncated sequence yields U+FFFD and advances by one byte,
// so a loop over decode_utf8 always terminates.
// REQUIRES: pos < text.size().
char32_t decode_utf8(std::string_view text, size_t& pos);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view text);

// Copy of text in which each invalid sequence is replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t cp);

// The scalars written one after the other with append_utf8.
std::string from_utf32(std::u32string_view text);

// Scalars that a walk with decode_utf8 yields: each byte of an ill-formed
// sequence counts as one U+FFFD.
uint64_t count_decoded_scalars(std::string_view text);

// UTF-16 code units needed for well-formed text: 2 for a code point above
// U+FFFF, 1 for every other. Read from the lead bytes alone, like
// count_code_points: in ill-formed text a stray continuation byte adds
// nothing and a byte F0..FF adds 2 (to_utf16 is the exact count there).
uint64_t utf16_length(std::string_view text);

// The text in UTF-16, decoded with decode_utf8 (so each byte of an ill-formed
// sequence becomes U+FFFD).
std::u16string to_utf16(std::string_view text);

// The UTF-16 text in UTF-8; a surrogate that is not half of a pair becomes
// U+FFFD.
std::string from_utf16(std::u16string_view text);

// The Unicode White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t cp);

// Removes Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Empty or white space only.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// Removes leading Unicode white space only.
std::string_view trim_leading_white_space(std::string_view text);

// The value of an ASCII hexadecimal digit (0-9, a-f, A-F), or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII-only case folding comparisons (A-Z only).
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
std::string to_ascii_lower(std::string_view text);

}  // namespace kovo::unicode
