// Small laws and byte-patching helpers shared by the dictionary tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kovo_hash/blake3.h"
#include "tovil_core/config.h"
#include "tovil_core/dictionary_builder.h"

namespace tovil_core::testing {

// Builds one law name; the matching list is assigned only when callers pass a non-empty one, so
// otherwise it keeps whatever default HouName gives it.
inline HouName name_of(const std::string& code, const std::string& name, std::vector<std::string> matching = {}) {
  HouName n;
  n.hou_cd = code;
  n.hou_nm = name;
  if (!matching.empty()) n.hou_nm_matching_list = std::move(matching);
  return n;
}

// Every law built here gets the same sti_kof_ymd value, so tests built on these laws cannot tell
// laws apart by that field.
inline Hourei law_of(const std::string& code, std::vector<HouName> names) {
  Hourei h;
  h.hou_cd = code;
  h.sti_kof_ymd = 18960427;
  h.hou_name_list = std::move(names);
  return h;
}

// Four laws with one name each; the third and fourth also carry one alternate matching name.
inline std::vector<Hourei> sample_laws() {
  return {law_of("H129100010089", {name_of("H129100010089", "民法")}),
          law_of("H417100010086", {name_of("H417100010086", "会社法")}),
          law_of("H408100010109", {name_of("H408100010109", "民事訴訟法", {"民訴法"})}),
          law_of("H322100010049", {name_of("H322100010049", "労働基準法", {"労基法"})})};
}

// Writes little-endian with no bounds check, so `at + 1` must already be inside `b`; for example
// 0x1234 puts 0x34 at `at` and 0x12 at `at + 1`.
inline void set16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Low 32 bits go first, so the 8 bytes stay little-endian as a whole.
inline void set64(std::string& b, size_t at, uint64_t v) {
  set32(b, at, static_cast<uint32_t>(v));
  set32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// Walks from the highest byte down, so the byte at `at` ends up lowest; the cast to uint8_t keeps
// a char above 0x7F from sign-extending into the upper bits.
inline uint64_t get64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}
inline uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Concatenates each value as 4 little-endian bytes; {1, 2} gives 01 00 00 00 02 00 00 00.
inline std::string u32s(std::initializer_list<uint32_t> values) {
  std::string out;
  for (uint32_t v : values) {
    out.append(4, '\0');
    set32(out, out.size() - 4, v);
  }
  return out;
}

// Directory entry i's offset in the file.
inline size_t entry_at(size_t i) { return 64 + 48 * i; }

// The entry index of the first section of `kind`.
inline size_t entry_of(const std::string& b, SectionKind kind) {
  // The entry count is the u32 at byte 32 and each entry starts with its kind as a u32; SIZE_MAX
  // means no entry has that kind.
  for (size_t i = 0; i < get32(b, 32); ++i) {
    if (get32(b, entry_at(i)) == static_cast<uint32_t>(kind)) return i;
  }
  return SIZE_MAX;
}

// Recomputes every section digest, for a test that changes a section on
// purpose and wants the later checks to see it.
inline void redigest(std::string& b) {
  for (size_t i = 0; i < get32(b, 32); ++i) {
    const size_t e = entry_at(i);
    // Each entry holds its section's u64 offset at +8 and u64 length at +16, and the section bytes
    // are hashed with BLAKE3.
    const kovo::hash::Digest256 d = kovo::hash::blake3(std::string_view(b).substr(get64(b, e + 8), get64(b, e + 16)));
    // Only the first 16 bytes of the 32-byte digest are stored, at entry offset +32.
    std::memcpy(b.data() + e + 32, d.data(), 16);
  }
}

}  // namespace tovil_core::testing
