#include <string_view>
#include <unordered_map>

#include "matching/matchers.h"

namespace matching {

AlignmentResult ExactTextMatcher::match_items(ItemRefs base, ItemRefs target) const {
  std::vector<AlignedPair> rows;
  if (base.empty() || target.empty()) return rows;
  // First base position of every text; a text leaves the map once paired.
  std::unordered_map<std::string_view, std::size_t> first_base;
  for (std::size_t i = 0; i < base.size(); ++i) first_base.try_emplace(base[i]->text, i);
  for (std::size_t j = 0; j < target.size(); ++j) {
    const auto it = first_base.find(target[j]->text);
    if (it == first_base.end()) continue;
    rows.push_back({it->second, j});
    first_base.erase(it);
  }
  return rows;
}

}  // namespace matching
