// UTF-8 <-> UTF-16 for the style check, which counts in UTF-16 units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace style_proofreading {

// Invalid UTF-8 becomes U+FFFD.
std::u16string to_utf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view text);

inline uint32_t capped_u32(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// Full Unicode lower-case mapping (root locale).
std::string unicode_lower(std::string_view text);
// NFKC of the whole text.
std::string unicode_nfkc(std::string_view text);

}  // namespace style_proofreading
