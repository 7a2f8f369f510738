// Decoding of one UTF-8 character, shared by the builder and the searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kovo_unicode/utf8_step.h"

namespace kovo::ac {

// Marks a byte that does not begin a well-formed character; such a byte is
// taken as one character that is in no pattern.
inline constexpr char32_t kInvalidChar = 0xFFFFFFFF;

// Decodes the character at text[i] (i < text.size()) and stores its byte
// length (1 for an ill-formed byte) in *len.
inline char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t* len) {
  std::size_t next = i;
  const std::optional<char32_t> c = kovo::unicode::decode_utf8_strict(text, next);
  *len = c ? next - i : 1;
  return c.value_or(kInvalidChar);
}

}  // namespace kovo::ac
