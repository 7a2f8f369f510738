// Load-time analyses of a compiled rule set (internal to the loader).
// Every walk over the node graph is bounded: nodes may form cycles, and a
// blob from outside decides how deep the graph goes.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "youjiyougo_prebuilt/compiled_rules.h"

namespace youjiyougo_prebuilt {

// Deepest nesting any analysis or evaluator follows.
inline constexpr std::size_t kMaxNodeDepth = 256;

struct CandidateLiteral {
  bool feature = false;  // Feature(selector, text) when set, else Surface(text)
  std::uint32_t selector = 0;
  std::string text;
};

struct CandidateFilter {
  std::vector<CandidateLiteral> literals;
  bool unconstrained = false;
  bool nullable = false;
  bool live = true;
};

void for_each_child(const Node& n, auto&& f) {
  switch (n.kind) {
    case NodeKind::Choice:
    case NodeKind::Sequence:
    case NodeKind::LogicalAnd:
      for (std::uint32_t c : n.children) f(c);
      break;
    case NodeKind::Repeat:
    case NodeKind::LogicalNot:
    case NodeKind::ModeWrapper:
    case NodeKind::ConvertLayer:
      f(n.child);
      break;
    default:
      break;
  }
}

std::optional<std::string> check_node_references(const CompiledRuleSet& rules);
void compute_node_sharing(CompiledRuleSet& rules);
bool is_recursive(const std::vector<Node>& nodes, std::uint32_t node);
bool is_simple(const std::vector<Node>& nodes, std::uint32_t node);
std::optional<LinearPattern> lower_to_linear(const std::vector<Node>& nodes, std::uint32_t node);
bool first_step_covered(const std::vector<Node>& nodes, const LinearPattern& linear,
                        const CandidateSummary& summary);
// Bracket recognition then classification; an error text for a broken bracket contract.
Decoded<FastMessage> classify_message(const std::vector<Node>& nodes, const CompiledMessage& message);
CandidateFilter candidate_filter(const std::vector<Node>& nodes, std::uint32_t node, MatchMode mode);
Decoded<PhraseCandidateIndex> build_phrase_candidate_index(const CompiledRuleSet& rules, bool strict);
std::optional<std::pair<std::uint32_t, std::string>> find_leading_literal(const std::vector<Node>& nodes,
                                                                          std::uint32_t node, MatchMode mode);
ConvertTrie build_convert_trie(const std::vector<CompiledConvert>& converts);
// Exact membership of a text among a word symbol's words.
bool word_symbol_has(const Node& symbol, std::string_view text);
WordSymbolIndex build_word_symbol_index(const std::vector<std::string>& words);

}  // namespace youjiyougo_prebuilt
