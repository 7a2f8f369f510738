// Finding law names in text: the longest law name that starts at a given
// character, through the dictionary's compiled name index when it has one,
// else through an in-memory trie built from the dictionary's records.
//
//   auto trie = tovil_core::build_law_name_trie(view, jititai.ex_hou_sbt_list);
//   trie.value().build_root_table();
//   tovil_core::LawNameSource src{&trie.value(), &view, &jititai.ex_hou_sbt_list};
//   auto m = tovil_core::match_law_name_at(src, "民法第三条", 0);   // end_index 2
//
// A built trie is read-only; any number of threads may walk it at once.
// insert and build_root_table need exclusive access.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tovil_core/dictionary_v2.h"

namespace tovil_core {

// (law index, name ordinal within the law)
using LawNameValue = std::pair<size_t, size_t>;

// FNV-1a over the four little-endian bytes of the character: keys are single
// characters from the dictionary, not outside input.
struct CharFnv1a {
  size_t operator()(char32_t c) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i) {
      h ^= (static_cast<uint32_t>(c) >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
  }
};

struct TrieNode {
  std::optional<std::vector<LawNameValue>> values;
  std::unordered_map<char32_t, std::unique_ptr<TrieNode>, CharFnv1a> children;
};

class TibboTrie {
 public:
  void insert(std::string_view word, LawNameValue value);
  // Moves the root's children into a page/slot table; insert dissolves it.
  void build_root_table();
  const TrieNode* root_child(char32_t c) const;
  bool has_root_table() const { return root_table_ != nullptr; }

 private:
  struct RootTable {
    std::vector<uint16_t> pages = std::vector<uint16_t>(256, 0);
    std::vector<uint32_t> slots;
    std::vector<std::pair<char32_t, std::unique_ptr<TrieNode>>> entries;
  };
  TrieNode root_;
  std::unique_ptr<RootTable> root_table_;
};

DictResult<TibboTrie> build_law_name_trie(const DictionaryView& view,
                                          const std::optional<std::vector<std::string>>& ex_hou_sbt_list);

// What the walk reads of a jurisdiction: its in-memory trie, its dictionary
// view (walked instead when it has a name index) and its exclusion list.
struct LawNameSource {
  const TibboTrie* trie = nullptr;
  const DictionaryView* view = nullptr;
  const std::optional<std::vector<std::string>>* ex_hou_sbt_list = nullptr;
};

struct NameMatch {
  std::vector<LawNameValue> values;  // posting order
  uint64_t start_index = 0;          // characters
  uint64_t end_index = 0;            // just after the last matched character
};

// One step of the compiled name index: the edge of the node (its 12-byte
// record) whose label starts with `ch`, by binary search over the node's
// edges (sorted by first character). None when the node has no such edge or
// the records and labels it reads lie outside their sections.
struct NameEdge {
  uint32_t target = 0;
  std::string_view label;
};
std::optional<NameEdge> find_name_edge(std::string_view node_record, std::string_view edge_table,
                                       std::string_view label_bytes, char32_t ch);

std::optional<NameMatch> match_law_name_at(const LawNameSource& source, std::string_view text, uint64_t start_index);
// The same from a known place: character `start_index` begins at byte
// `start_byte` of `text`, so that a scan over a long text does not count its
// way there from the start at every character.
std::optional<NameMatch> match_law_name_from(const LawNameSource& source, std::string_view text, size_t start_byte,
                                             uint64_t start_index);

}  // namespace tovil_core
