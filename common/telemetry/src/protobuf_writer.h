#pragma once
// The few protobuf wire-format primitives the OTLP body needs. Nested
// messages are written into their own buffer and appended length-delimited.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kovo::telemetry::pb {

inline void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

inline void tag(std::string& out, std::uint32_t field, std::uint32_t wire_type) { varint(out, (field << 3) | wire_type); }

inline void bytes(std::string& out, std::uint32_t field, std::string_view value) {
  tag(out, field, 2);
  varint(out, value.size());
  out.append(value);
}

inline void uint(std::string& out, std::uint32_t field, std::uint64_t value) {
  tag(out, field, 0);
  varint(out, value);
}

inline void fixed64(std::string& out, std::uint32_t field, std::uint64_t value) {
  tag(out, field, 1);
  char buf[8];
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  out.append(buf, 8);
}

inline void fixed32(std::string& out, std::uint32_t field, std::uint32_t value) {
  tag(out, field, 5);
  char buf[4];
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  out.append(buf, 4);
}

}  // namespace kovo::telemetry::pb
