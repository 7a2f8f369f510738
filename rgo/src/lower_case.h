// Unicode lower-casing for the case-insensitive keyword test and for
// extension names.
#pragma once

#include <string>
#include <string_view>

namespace rgo {

// Full Unicode lower-case mapping (context-sensitive final sigma included),
// independent of any locale. REQUIRES: valid UTF-8.
std::string utf8_to_lower(std::string_view text);

}  // namespace rgo
