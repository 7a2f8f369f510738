// The run-time evaluator of compiled patterns over one line's tokens: symbol
// tests (with a per-line cache), the general, simple-node and capturing
// evaluators, the character ranges a word list matched inside one token, and
// the token edits of the preprocess step (merge, feature assignment).
//
// Ownership: tokens share their texts; a MatchWorkspace is owned by one linter.
// Thread safety: one thread per workspace; rule sets are only read (apart
// from their one-time word indexes).
// Evaluation is bounded: a node deeper than kMaxEvalDepth, or past
// kMaxEvalSteps node evaluations since the last reset, answers "no match" and
// sets MatchWorkspace::depth_exceeded, which callers turn into an error.
//
//   reset_match_workspace(ws, rules.slot_count, tokens.size());
//   MatchOutcome o = evaluate_node(rules, node, tokens, 0, MatchMode::Exact, ws);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dravik_shared/token.h"
#include "youjiyougo_prebuilt/compiled_rules.h"

namespace youjiyougo_prebuilt {

inline constexpr std::size_t kMaxEvalDepth = 512;
// Far above what real rules need on a long line; only a graph of shared
// nodes built to explode reaches it.
inline constexpr std::size_t kMaxEvalSteps = std::size_t{1} << 25;

struct RuleToken {
  dravik_shared::SharedText pos_override;  // null when absent
  dravik_shared::SharedText surface;
  dravik_shared::FeatureList features;
  std::uint64_t value = 0;
  std::uint64_t index = 0;
  std::uint64_t char_offset = 0;
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  std::uint8_t flag = 0;

  std::string_view surface_text() const { return surface ? std::string_view(*surface) : std::string_view(); }
};

RuleToken to_rule_token(const dravik_shared::Token& token);
std::optional<std::string_view> feature_value(const RuleToken& token, std::uint32_t selector);

// What a match covers, which decides how its finding names the matched text.
enum class MatchShape : std::uint8_t {
  Empty,       // no token: a line edge, or a repeat that took nothing
  OneToken,    // exactly one whole token
  TokenRun,    // several whole tokens
  Captured,    // carries captured or converted feature values
  CharRanges,  // character ranges a word list matched inside one token
};

struct MatchOutcome {
  bool matched = false;
  std::size_t next = 0;
  bool has_span = false;
  std::size_t span_start = 0, span_end = 0;
};

struct CaptureOutcome {
  bool matched = false;
  std::size_t next = 0;
  bool has_span = false;
  std::size_t span_start = 0, span_end = 0;
  std::vector<std::pair<std::uint32_t, std::string>> captures;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // (char start, char length)
  MatchShape shape = MatchShape::Empty;
};

struct MemoKey {
  std::uint32_t node;
  std::uint32_t position;
  std::uint8_t mode;
  friend bool operator==(const MemoKey&, const MemoKey&) = default;
};
struct MemoKeyHash {
  std::size_t operator()(const MemoKey& k) const {
    std::uint64_t h = (static_cast<std::uint64_t>(k.node) << 34) ^ (static_cast<std::uint64_t>(k.position) << 2) ^ k.mode;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

struct MergeRequest {
  std::size_t start = 0, end = 0;
  std::vector<std::pair<std::uint32_t, std::string>> assignments;
};

struct LineFinding {
  bool has_span = false;
  std::size_t span_start = 0, span_end = 0;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  MatchShape shape = MatchShape::Empty;
  std::uint32_t message = 0;
  std::uint32_t order_key = 0;
  std::uint32_t sequence = 0;
};

struct MatchWorkspace {
  std::vector<std::uint8_t> symbol_cache;
  std::unordered_map<MemoKey, CaptureOutcome, MemoKeyHash> capture_memo;
  std::unordered_map<MemoKey, MatchOutcome, MemoKeyHash> node_memo;
  std::size_t token_count = 0;
  std::uint8_t generation = 0;
  std::size_t depth = 0;
  std::size_t steps = 0;
  bool depth_exceeded = false;

  // Message pass.
  std::vector<std::uint32_t> stamps;
  std::vector<std::size_t> covered_until;
  std::uint32_t line_counter = 0;
  std::vector<std::uint32_t> candidates;
  std::vector<LineFinding> findings;
  // Preprocess pass.
  std::vector<RuleToken> tokens, result;
  std::vector<MergeRequest> merges;
};

void reset_match_workspace(MatchWorkspace& ws, std::uint32_t slot_count, std::size_t token_count);

bool test_symbol(const Node& symbol, const RuleToken& token, MatchMode mode);
bool test_symbol_cached(const CompiledRuleSet& rules, std::uint32_t symbol, const std::vector<RuleToken>& tokens,
                        std::size_t position, MatchMode mode, MatchWorkspace& ws);
MatchOutcome evaluate_node(const CompiledRuleSet& rules, std::uint32_t node, const std::vector<RuleToken>& tokens,
                           std::size_t position, MatchMode mode, MatchWorkspace& ws);
// REQUIRES: node is simple (load-time analysis).
MatchOutcome evaluate_simple_node(const CompiledRuleSet& rules, std::uint32_t node,
                                  const std::vector<RuleToken>& tokens, std::size_t position, MatchMode mode,
                                  MatchWorkspace& ws);
CaptureOutcome evaluate_capturing(const CompiledRuleSet& rules, std::uint32_t node,
                                  const std::vector<RuleToken>& tokens, std::size_t position, MatchMode mode,
                                  MatchWorkspace& ws);
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> symbol_match_ranges(
    const Node& symbol, const std::vector<RuleToken>& tokens, std::size_t position, MatchMode mode);
std::optional<RuleToken> merge_rule_tokens(const std::vector<RuleToken>& tokens, std::size_t start, std::size_t end);
void assign_token_feature(RuleToken& token, std::uint32_t selector, std::string_view text);
void assign_token_feature(RuleToken& token, std::uint32_t selector, const dravik_shared::SharedText& text);
// A capture for a selector already in the list replaces its text; others are appended.
void merge_captures(std::vector<std::pair<std::uint32_t, std::string>>& into,
                    const std::vector<std::pair<std::uint32_t, std::string>>& add);
std::optional<std::uint32_t> lookup_convert(const CompiledRuleSet& rules, const RuleToken& token);

}  // namespace youjiyougo_prebuilt
