// Vocabulary pieces by character: a walk from one position of a word meets
// every piece that starts there in one pass, so matching costs the length
// of the longest match rather than a lookup of every candidate substring.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class VocabTrie {
 public:
  static constexpr std::uint32_t kRoot = 0;

  // The first id given for a piece stays.
  void insert(std::u32string_view piece, std::uint32_t id) {
    std::uint32_t node = kRoot;
    for (char32_t c : piece) {
      auto [it, added] = edges_.try_emplace(key(node, c), static_cast<std::uint32_t>(ids_.size()));
      if (added) ids_.emplace_back();
      node = it->second;
    }
    if (!ids_[node]) ids_[node] = id;
  }
  std::optional<std::uint32_t> step(std::uint32_t node, char32_t c) const {
    auto it = edges_.find(key(node, c));
    return it == edges_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }
  std::optional<std::uint32_t> walk(std::uint32_t node, std::u32string_view text) const {
    for (char32_t c : text) {
      auto next = step(node, c);
      if (!next) return std::nullopt;
      node = *next;
    }
    return node;
  }
  std::optional<std::uint32_t> id(std::uint32_t node) const { return ids_[node]; }

 private:
  static std::uint64_t key(std::uint32_t node, char32_t c) { return (std::uint64_t{node} << 21) | (c & 0x1FFFFF); }
  std::vector<std::optional<std::uint32_t>> ids_ = std::vector<std::optional<std::uint32_t>>(1);  // the root
  std::unordered_map<std::uint64_t, std::uint32_t> edges_;
};

}  // namespace orvane
