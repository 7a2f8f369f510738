// Decoding of one UTF-8 character, shared by the builder and the searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kovo::ac {

// Marks a byte that does not begin a well-formed character; such a byte is
// taken as one character that is in no pattern.
inline constexpr char32_t kInvalidChar = 0xFFFFFFFF;

// Decodes the character at text[i] (i < text.size()) and stores its byte
// length (1 for an ill-formed byte) in *len.
inline char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t* len) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const std::size_t left = text.size() - i;
  const unsigned char b0 = p[0];
  *len = 1;
  if (b0 < 0x80) return b0;
  auto cont = [&](std::size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kInvalidChar;
    *len = 2;
    return (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kInvalidChar;
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return kInvalidChar;
    *len = 3;
    return c;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kInvalidChar;
    const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                       (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return kInvalidChar;
    *len = 4;
    return c;
  }
  return kInvalidChar;
}

}  // namespace kovo::ac
