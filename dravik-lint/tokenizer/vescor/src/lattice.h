// The analysis: the word lattice over a text's bytes and its cheapest path.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dictionary_model.h"
#include "vescor/analyser.h"

namespace vescor {

struct LatticeNode {
  std::uint32_t word_id;
  std::uint32_t start;
  std::uint32_t end;
  std::int32_t cost;
  std::uint32_t best_prev;
  std::uint32_t next_same_end;
  std::uint16_t right_id;
};

struct CountState {
  std::int32_t cost;
  std::uint32_t words;
  std::uint32_t next;
  std::uint16_t right_id;
};

// Remembers, for a trie node and the bytes of one following 2- or 3-byte
// character, the node the walk reaches after the whole character (NONE when
// it ends inside it). Statute text repeats its words, so most character
// steps of the walk become one read of this table instead of a chain of
// reads through the node list and the double array. The entry keeps a copy
// of the reached node's record, so a hit saves the read of the node list too.
// 65,536 entries of 32 bytes: 2 MiB per worker, allocated on first use. A
// miss costs a chain of dependent reads (a node and a double-array read per
// byte), so holding more of the steps a law's vocabulary takes pays for the
// table outgrowing the second-level cache: over the statutes this size ran
// about a tenth faster than a quarter of it, and a sixteenth slower still.
struct alignas(32) StepEntry {
  std::uint64_t key = ~std::uint64_t(0);
  TrieNode record;
  std::uint32_t node = 0;
};
inline constexpr std::size_t STEP_CACHE_BITS = 16;

// A trie node with words met by the walk from one offset, and where they end.
struct MatchedNode {
  TrieNode record;
  std::uint32_t end;
};

// One thread's working lists; they keep their capacity between texts so a
// warm worker allocates nothing.
struct AnalyzerWorker {
  const AnalyzerDictionary* dict = nullptr;
  std::vector<LatticeNode> nodes;
  std::vector<std::uint32_t> end_heads;
  // The nodes ending at the offset being visited, gathered once per offset
  // side by side, so every word starting there compares with them reading
  // contiguous memory instead of following the node chain. Used as buffers:
  // they only grow, and hold padding past the gathered ones.
  std::vector<std::int32_t> pred_cost;
  std::vector<std::uint16_t> pred_right;
  std::vector<std::uint32_t> pred_node;
  std::vector<std::int32_t> pred_total;
  std::vector<CountState> states;
  std::vector<std::uint32_t> count_heads;
  std::vector<TokenSpan> tokens;
  std::vector<StepEntry> step_cache;
  std::vector<MatchedNode> matched;
};

// On success the worker holds the cheapest path's tokens (offsets into `text`).
// Err::Stopped when the thread's kovo::regex::StopScope flag is set part-way.
Err tokenize_core(AnalyzerWorker& w, std::string_view text);
// Number of words on the cheapest path, by the pruned records.
std::uint32_t analyze_text_core(AnalyzerWorker& w, std::string_view text);

}  // namespace vescor
