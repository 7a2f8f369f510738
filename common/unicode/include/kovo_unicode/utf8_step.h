// Walking UTF-8 one scalar at a time: the step a lead byte announces, the
// count of scalars, and a decoder that refuses bad bytes instead of
// replacing them. The lenient decoder and the UTF-16 lengths are in utf.h.
//
//   std::size_t pos = 0;
//   std::optional<char32_t> cp = kovo::unicode::decode_utf8_strict("\xE6\x97\xA5", pos);  // U+65E5, pos 3
//   kovo::unicode::count_code_points("日本");                                           // 2
//
// Pure functions over borrowed bytes; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kovo::unicode {

// Bytes of the sequence that `lead` begins, read from the lead alone (1 for a
// continuation byte, so a walk always advances). Well-formedness is not
// checked: that is decode_utf8's and decode_utf8_strict's job.
inline std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Scalars in well-formed text: the bytes that are not continuation bytes
// (in ill-formed text a stray continuation byte counts as nothing).
inline std::uint64_t count_code_points(std::string_view text) {
  std::uint64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Decodes the scalar starting at text[pos] and advances pos past it; none,
// with pos unchanged, for an ill-formed or truncated sequence (overlongs,
// surrogates and values above U+10FFFF included).
// REQUIRES: pos < text.size().
std::optional<char32_t> decode_utf8_strict(std::string_view text, std::size_t& pos);

}  // namespace kovo::unicode
