/*
 * Pairs units by shared caption. Bases are grouped by caption, and each captioned target joins the
 * group of the first base with that caption. Within each group, a one-base assignment at threshold
 * 0 picks the target of highest cosine similarity, and its local rows are mapped back to positions
 * in the given lists.
 */
#include <string>
#include <unordered_map>

#include "matching/caption.h"
#include "matching/matchers.h"

namespace matching {
namespace {

struct Group {
  std::size_t base;
  std::vector<std::size_t> targets;
};

}  // namespace

AlignmentResult CaptionMatcher::match_items(ItemRefs base, ItemRefs target) const {
  std::vector<AlignedPair> rows;
  if (base.empty() || target.empty()) return rows;

  // A base item without caption is keyed by its id, which (being digits)
  // never equals a caption, so it forms a group that receives no target.
  std::vector<Group> groups;
  std::unordered_map<std::string, std::size_t> group_of_key;
  for (std::size_t i = 0; i < base.size(); ++i) {
    // try_emplace keeps only the first base per key, so later bases with the same caption form no
    // group and get no target here.
    std::string key = extract_caption(base[i]->text).value_or(base[i]->id);
    if (group_of_key.try_emplace(std::move(key), groups.size()).second) groups.push_back({i, {}});
  }
  for (std::size_t j = 0; j < target.size(); ++j) {
    const auto caption = extract_caption(target[j]->text);
    if (!caption) continue;
    const auto it = group_of_key.find(*caption);
    if (it != group_of_key.end()) groups[it->second].targets.push_back(j);
  }

  // The winning target is kept only when its similarity is above 0. The group's other targets come
  // back as one-sided rows, which the pipeline drops.
  const LinearSumAssignmentMatcher best(&cosine_similarity, 0.0, cancel_);
  for (const Group& group : groups) {
    if (group.targets.empty()) continue;
    const AlignmentItem* one_base[] = {base[group.base]};
    std::vector<const AlignmentItem*> group_targets;
    for (std::size_t j : group.targets) group_targets.push_back(target[j]);
    auto matched = best.match_items(one_base, group_targets);
    if (!matched.ok()) return matched.take_error();
    for (const AlignedPair& row : matched.value()) {
      AlignedPair out;
      if (row.base) out.base = group.base;
      if (row.target) out.target = group.targets[*row.target];
      rows.push_back(out);
    }
  }
  return rows;
}

}  // namespace matching
