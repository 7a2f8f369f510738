// Alignment items built in tests: position ids, texts and embeddings.
#pragma once

#include <string>
#include <vector>

#include "matching/alignment.h"

namespace matching_test {

// What the test gives of one item; its id and position come from its place
// in the list.
struct Item {
  std::string text;
  std::vector<double> embedding;
};

inline std::vector<matching::AlignmentItem> items(const std::vector<Item>& entries) {
  std::vector<matching::AlignmentItem> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.push_back({std::to_string(i), entries[i].text, entries[i].embedding, i});
  }
  return out;
}

inline std::vector<const matching::AlignmentItem*> refs(const std::vector<matching::AlignmentItem>& list) {
  std::vector<const matching::AlignmentItem*> out;
  for (const auto& item : list) out.push_back(&item);
  return out;
}

using Rows = std::vector<matching::AlignedPair>;
constexpr std::nullopt_t none = std::nullopt;

}  // namespace matching_test
