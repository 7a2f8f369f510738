// Position tables between UTF-8 byte offsets and UTF-16 code units, and the
// language test used when a request leaves the language to the server.
// Pure functions; thread safe.
//
// Use:
//   auto table = numbering_matcher::byte_to_utf16_offsets(text);
//   std::size_t u16 = table[byte_offset];
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace numbering_matcher {

bool is_ascii_text(std::string_view text);
bool is_japanese_text(std::string_view text);
// len + 1 entries; entries inside a multi-byte character are never looked up.
std::vector<std::size_t> byte_to_utf16_offsets(std::string_view text);
// utf16 length + 1 entries; both halves of a surrogate pair map to the
// character's first byte.
std::vector<std::size_t> utf16_to_byte_offsets(std::string_view text);

}  // namespace numbering_matcher
