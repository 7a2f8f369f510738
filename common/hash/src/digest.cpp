/*
 * Renders bytes as lowercase hex, high nibble first and two characters per byte, so a 32-byte
 * digest gives 64 characters.
 */
#include "kovo_hash/digest.h"

namespace kovo::hash {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0xF];
  }
  return out;
}

}  // namespace kovo::hash
