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

// One thread's working lists; they keep their capacity between texts so a
// warm worker allocates nothing.
struct AnalyzerWorker {
  const AnalyzerDictionary* dict = nullptr;
  std::vector<LatticeNode> nodes;
  std::vector<std::uint32_t> end_heads;
  std::vector<CountState> states;
  std::vector<std::uint32_t> count_heads;
  std::vector<TokenSpan> tokens;
};

// On success the worker holds the cheapest path's tokens (offsets into `text`).
// Err::Stopped when the thread's kovo::regex::StopScope flag is set part-way.
Err tokenize_core(AnalyzerWorker& w, std::string_view text);
// Number of words on the cheapest path, by the pruned records.
std::uint32_t analyze_text_core(AnalyzerWorker& w, std::string_view text);

}  // namespace vescor
