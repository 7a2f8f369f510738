// The analysis: the word lattice over a text's bytes and its cheapest path.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dictionary_model.h"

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

struct TokenSpan {
  std::uint64_t start;
  std::uint64_t end;
  const char* feature;
  std::uint64_t feature_len;
  std::uint32_t word_id;
};

struct CountState {
  std::int32_t cost;
  std::uint32_t words;
  std::uint32_t next;
  std::uint16_t right_id;
};

// A node or state ending where the current offset starts, gathered once per
// offset so that every word starting there scans a compact array.
struct Predecessor {
  std::int32_t cost;
  std::uint32_t right_id;
  std::uint32_t index;
};

// For one left id at the current offset: the exact (unwrapped) lowest and
// highest of predecessor cost + connection cost, and which predecessor gave
// the lowest under the sink's tie rule.
struct LeftBest {
  std::int64_t low;
  std::int64_t high;
  std::uint32_t index;
};

// One thread's working lists; they keep their capacity between texts so a
// warm worker allocates nothing.
struct AnalyzerWorker {
  const AnalyzerDictionary* dict = nullptr;
  std::vector<LatticeNode> nodes;
  std::vector<std::uint32_t> end_heads;
  std::vector<CountState> states;
  std::vector<std::uint32_t> count_heads;
  std::vector<TokenSpan> tokens;
  // The current offset's predecessors and, per left id, the best of them;
  // an entry of `left_best` is current when its stamp equals `stamp`.
  std::vector<Predecessor> preds;
  std::vector<LeftBest> left_best;
  std::vector<std::uint32_t> left_stamp;
  std::uint32_t stamp = 0;
};

// On success the worker holds the cheapest path's tokens (offsets into `text`).
Err tokenize_core(AnalyzerWorker& w, std::string_view text);
// Number of words on the cheapest path, by the pruned records.
std::uint32_t analyze_text_core(AnalyzerWorker& w, std::string_view text);

}  // namespace vescor
