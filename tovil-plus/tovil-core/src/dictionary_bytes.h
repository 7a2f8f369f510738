// Little-endian reads over the dictionary image; callers check ranges first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovil_core::detail {

inline uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}
inline uint64_t le64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(le32(b, at + 4)) << 32 | le32(b, at);
}
// Bytewise comparison where a prefix sorts first.
inline int compare_bytes(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace tovil_core::detail
