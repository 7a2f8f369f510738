/*
 * Checks whether UTF-8 text is pure ASCII or holds characters from certain Japanese-script Unicode
 * blocks, and builds lookup tables between byte offsets and UTF-16 code-unit offsets. The scanning
 * code steps one code point at a time through decode_at. A code point above U+FFFF counts as two
 * UTF-16 units, a surrogate pair. The two table builders are independent and can be called in any
 * order.
 */
#include "numbering_matcher/offset.h"

#include <cstring>

#include "text_util.h"

namespace numbering_matcher {

// Tests eight bytes per step: memcpy loads a word without an aligned read, and the mask tests the
// high bit of every byte at once. The tail loop covers the last 0 to 7 bytes. Empty text returns
// true.
bool is_ascii_text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
  }
  return true;
}

bool is_japanese_text(std::string_view text) {
  // ASCII text cannot hold any of the ranges below, so the decode loop is skipped.
  if (is_ascii_text(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
      return true;
    }
    pos += len;
  }
  return false;
}

// Entries are set at each character's starting byte and at text.size(). Each holds the UTF-16
// units that come before that byte. For "aé" (é is two bytes), table[0]=0, table[1]=1 and
// table[3]=2.
std::vector<std::size_t> byte_to_utf16_offsets(std::string_view text) {
  std::vector<std::size_t> table(text.size() + 1, 0);
  std::size_t units = 0;
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    for (std::size_t k = next; k <= pos; ++k) table[k] = units;
    units += c > 0xFFFF ? 2 : 1;
    pos += len;
    next = pos;
  }
  for (std::size_t k = next; k <= text.size(); ++k) table[k] = units;
  return table;
}

// The first pass counts units only so that the reserve fits exactly. The second pass pushes the
// starting byte of each unit, and a surrogate pair pushes the same byte twice. For "a😀" the table
// is [0,1,1,5].
std::vector<std::size_t> utf16_to_byte_offsets(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    units += c > 0xFFFF ? 2 : 1;
    pos += len;
  }
  std::vector<std::size_t> table;
  table.reserve(units + 1);
  pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    table.push_back(pos);
    if (c > 0xFFFF) table.push_back(pos);
    pos += len;
  }
  table.push_back(text.size());
  return table;
}

}  // namespace numbering_matcher
