/*
 * Finds a name's index in a member table by exact byte comparison, or returns kUnlisted.
 */
#include "box_client/member_names.h"

#include <cstring>

namespace kovo::box {

int match_member(std::span<const std::string_view> table, std::string_view name) {
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string_view entry = table[i];
    // The first match wins, so a later duplicate entry is never returned.
    if (entry.size() == name.size() && std::memcmp(entry.data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return kUnlisted;
}

}  // namespace kovo::box
