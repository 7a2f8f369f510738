/*
 * Runs the load-time analyses over a decoded rule set's node graph. It checks that every node,
 * message and phrase reference is in range, counts sharing to pick memoised nodes and symbol cache
 * slots, and finds cycles and "simple" subgraphs. It lowers patterns to linear step lists and
 * sorts messages into fast kinds, including the bracket-balance contract. It also derives the
 * candidate filters and leading literals that say which tokens a match can start at. From these it
 * builds the phrase candidate index, the convert trie and the per-WordSymbol character index.
 */
#include "analyses.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "kovo_unicode/utf.h"

namespace youjiyougo_prebuilt {

// Returns the text for the first out-of-range reference: child links are scanned first, then
// message patterns, then phrase patterns. compute_node_sharing and the walks below index `nodes`
// and `refs` by these numbers without bounds checks, so they rely on this check having passed.
std::optional<std::string> check_node_references(const CompiledRuleSet& rules) {
  const std::size_t n = rules.nodes.size();
  std::optional<std::uint32_t> bad;
  for (const Node& node : rules.nodes) {
    for_each_child(node, [&](std::uint32_t c) {
      // for_each_child cannot stop early, so `!bad` keeps the first offender from being
      // overwritten by a later one.
      if (!bad && c >= n) bad = c;
    });
    if (bad) break;
  }
  for (const auto& m : rules.messages) {
    if (bad) break;
    if (m.pattern >= n) bad = m.pattern;
  }
  for (const auto& p : rules.phrases) {
    if (bad) break;
    if (p.pattern >= n) bad = p.pattern;
  }
  if (bad) return "parser reference " + std::to_string(*bad) + " is out of bounds";
  return std::nullopt;
}

// Counts how often each node is referenced by parent nodes, message patterns and phrase patterns.
// A node referenced at least twice is either a symbol, which gets a per-line cache slot, or any
// other kind except a line edge, which is marked for memoisation. For example, a WordSymbol used
// by two sequences gets slot 0 if it is the first such symbol, and slot_count becomes 1.
void compute_node_sharing(CompiledRuleSet& rules) {
  std::vector<std::uint32_t> refs(rules.nodes.size(), 0);
  for (const Node& node : rules.nodes) for_each_child(node, [&](std::uint32_t c) { ++refs[c]; });
  for (const auto& m : rules.messages) ++refs[m.pattern];
  for (const auto& p : rules.phrases) ++refs[p.pattern];
  rules.memo.assign(rules.nodes.size(), false);
  rules.slots.assign(rules.nodes.size(), std::nullopt);
  for (std::size_t i = 0; i < rules.nodes.size(); ++i) {
    if (refs[i] < 2) continue;
    const Node& node = rules.nodes[i];
    if (node.is_symbol()) {
      // Slots are numbered densely in node order, so slot_count is exactly the size
      // reset_match_workspace needs for the symbol cache.
      rules.slots[i] = rules.slot_count++;
    } else if (node.kind != NodeKind::LineStart && node.kind != NodeKind::LineEnd) {
      rules.memo[i] = true;
    }
  }
}

// Reports whether a cycle is reachable from `start`. It uses an explicit stack of frames, so a
// deep graph does not grow the call stack.
bool is_recursive(const std::vector<Node>& nodes, std::uint32_t start) {
  // Iterative depth-first walk: 0 unseen, 1 on the path, 2 finished.
  std::vector<std::uint8_t> state(nodes.size(), 0);
  struct Frame {
    std::uint32_t node;
    std::vector<std::uint32_t> children;
    std::size_t next = 0;
  };
  auto children_of = [&](std::uint32_t n) {
    std::vector<std::uint32_t> out;
    for_each_child(nodes[n], [&](std::uint32_t c) { out.push_back(c); });
    return out;
  };
  std::vector<Frame> stack;
  state[start] = 1;
  stack.push_back({start, children_of(start)});
  while (!stack.empty()) {
    // `f` is used only before the push_back below, which may reallocate `stack` and would leave
    // `f` dangling.
    Frame& f = stack.back();
    if (f.next == f.children.size()) {
      state[f.node] = 2;
      stack.pop_back();
      continue;
    }
    const std::uint32_t c = f.children[f.next++];
    // A child still on the current path closes a cycle. A finished child was fully explored
    // without finding one (the walk returns at the first cycle), so it is skipped.
    if (state[c] == 1) return true;
    if (state[c] == 2) continue;
    state[c] = 1;
    stack.push_back({c, children_of(c)});
  }
  return false;
}

namespace {

// Per node: 0 unknown, 1 being decided, 2 simple, 3 not simple. Shared
// children are decided once, so a graph of shared nodes costs linear time.
bool simple_at(const std::vector<Node>& nodes, std::uint32_t id, std::size_t depth, std::vector<std::uint8_t>& memo) {
  // A cycle among simple kinds would never consume a token; it and any
  // absurdly deep nesting count as not simple.
  if (memo[id] >= 2) return memo[id] == 2;
  // Meeting a node marked "being decided" means the walk has returned to it through a cycle. The
  // node answers not simple, and the outer call still records its own final result.
  if (memo[id] == 1 || depth > kMaxNodeDepth) return false;
  memo[id] = 1;
  const Node& n = nodes[id];
  bool simple = false;
  if (n.is_symbol()) {
    simple = true;
  } else {
    // Choice and LogicalAnd are simple when all children are, and the three wrappers inherit their
    // child's answer. Sequence, Repeat and the line edges fall to default and are never simple.
    // all_of stops at the first non-simple child, so later siblings stay unknown for later
    // queries.
    switch (n.kind) {
      case NodeKind::Choice:
      case NodeKind::LogicalAnd:
        simple = std::all_of(n.children.begin(), n.children.end(),
                             [&](std::uint32_t c) { return simple_at(nodes, c, depth + 1, memo); });
        break;
      case NodeKind::LogicalNot:
      case NodeKind::ModeWrapper:
      case NodeKind::ConvertLayer:
        simple = simple_at(nodes, n.child, depth + 1, memo);
        break;
      default:
        break;
    }
  }
  memo[id] = simple ? 2 : 3;
  return simple;
}

// Lowering a graph of shared sequences could multiply steps without end.
constexpr std::size_t kMaxLinearSteps = 1 << 16;

// One simplicity memo serves a whole lower_to_linear call, so each node is decided at most once
// per lowering.
struct Lowering {
  const std::vector<Node>& nodes;
  std::vector<std::uint8_t> memo;
  bool simple(std::uint32_t id) { return simple_at(nodes, id, 0, memo); }
};

// Appends steps in match order and returns false when some part cannot become a step. Example:
// Sequence[LineStart, WordSymbol w, Repeat{min 0, max 2, child c}] with `c` simple gives
// LineStart, Single(w, Exact), Repeat(c, 0, 2). A Choice that is not simple, or a Sequence nested
// under a Choice, fails the lowering.
bool lower_at(Lowering& lw, std::uint32_t id, LinearPattern& out, std::size_t depth) {
  const std::vector<Node>& nodes = lw.nodes;
  // The size check comes before the next push, so `out` can end one step over the cap;
  // lower_to_linear checks again.
  if (depth > kMaxNodeDepth || out.steps.size() > kMaxLinearSteps) return false;
  const Node& n = nodes[id];
  switch (n.kind) {
    case NodeKind::ConvertLayer:
      if (lw.simple(n.child)) {
        // The Single step names the ConvertLayer node itself rather than its child, so evaluating
        // that step includes the layer.
        out.steps.push_back({LinearStep::Kind::Single, id, MatchMode::Exact, 0, std::nullopt});
        return true;
      }
      // The layer's child is inlined without the layer, and this flag records that the steps alone
      // do not carry that layer.
      out.capture_by_steps = false;
      return lower_at(lw, n.child, out, depth + 1);
    case NodeKind::LineStart: out.steps.push_back({LinearStep::Kind::LineStart, 0, MatchMode::Exact, 0, std::nullopt}); return true;
    case NodeKind::LineEnd: out.steps.push_back({LinearStep::Kind::LineEnd, 0, MatchMode::Exact, 0, std::nullopt}); return true;
    case NodeKind::Sequence:
      for (std::uint32_t c : n.children) {
        if (!lower_at(lw, c, out, depth + 1)) return false;
      }
      return true;
    case NodeKind::Repeat:
      if (!lw.simple(n.child)) return false;
      out.steps.push_back({LinearStep::Kind::Repeat, n.child, MatchMode::Exact, n.min, n.max});
      return true;
    case NodeKind::ModeWrapper:
      if (!lw.simple(n.child)) return false;
      out.steps.push_back({LinearStep::Kind::Single, n.child, n.mode, 0, std::nullopt});
      return true;
    default:
      if (!lw.simple(id)) return false;
      out.steps.push_back({LinearStep::Kind::Single, id, MatchMode::Exact, 0, std::nullopt});
      return true;
  }
}

// Holds only for a summary restricted to a non-empty word list that is not line-start, with every
// word present in the symbol's list.
bool summary_words_in(const Node& symbol, const CandidateSummary& s) {
  if (s.unconstrained || s.line_start || s.words.empty()) return false;
  return std::all_of(s.words.begin(), s.words.end(),
                     [&](const std::string& w) { return word_symbol_has(symbol, w); });
}

}  // namespace

bool is_simple(const std::vector<Node>& nodes, std::uint32_t node) {
  std::vector<std::uint8_t> memo(nodes.size(), 0);
  return simple_at(nodes, node, 0, memo);
}

std::optional<LinearPattern> lower_to_linear(const std::vector<Node>& nodes, std::uint32_t node) {
  Lowering lw{nodes, std::vector<std::uint8_t>(nodes.size(), 0)};
  LinearPattern out;
  // The step cap is checked again here because the last push in lower_at may pass it.
  if (!lower_at(lw, node, out, 0) || out.steps.size() > kMaxLinearSteps) return std::nullopt;
  return out;
}

// Uses a linear scan when `sorted` is empty; otherwise it binary-searches positions ordered by
// byte comparison of the words. Example: words {"b","a","c","e","d"} with sorted {1,0,2,4,3} finds
// "e" through position 4.
bool word_symbol_has(const Node& symbol, std::string_view text) {
  if (symbol.sorted.empty()) {
    return std::find(symbol.words.begin(), symbol.words.end(), text) != symbol.words.end();
  }
  auto it = std::lower_bound(symbol.sorted.begin(), symbol.sorted.end(), text,
                             [&](std::uint32_t i, std::string_view t) { return symbol.words[i] < t; });
  return it != symbol.sorted.end() && symbol.words[*it] == text;
}

// True only when the first step is an Exact Single over a WordSymbol that lists every summary
// word. A LineStart or Repeat first step, or a non-Exact mode, gives false.
bool first_step_covered(const std::vector<Node>& nodes, const LinearPattern& linear,
                        const CandidateSummary& summary) {
  if (linear.steps.empty()) return false;
  const LinearStep& first = linear.steps[0];
  if (first.kind != LinearStep::Kind::Single || first.mode != MatchMode::Exact) return false;
  const Node& symbol = nodes[first.node];
  return symbol.kind == NodeKind::WordSymbol && summary_words_in(symbol, summary);
}

namespace {

struct BracketRow {
  std::string_view name, open, close;
  bool skip_quotes;
};
// Each row ties a message name to its open and close bracket texts. Only the last row has
// skip_quotes false, so it alone skips the extra quote-pair check in classify_message.
constexpr std::array<BracketRow, 4> kBracketRows{{
    {"丸括弧チェック（新１）", "（", "）", true},
    {"亀甲括弧チェック〔新１〕", "〔", "〕", true},
    {"中括弧チェック｛新１｝", "｛", "｝", true},
    {"鉤括弧チェック", "「", "」", false},
}};

// Whether some WordSymbol reachable from `start` lists both texts.
bool reachable_symbol_lists(const std::vector<Node>& nodes, std::uint32_t start, std::string_view a,
                            std::string_view b) {
  // Walks every node reachable from `start` once, using `seen`, and stops at the first WordSymbol
  // that lists both texts.
  std::vector<bool> seen(nodes.size(), false);
  std::vector<std::uint32_t> todo{start};
  seen[start] = true;
  while (!todo.empty()) {
    const std::uint32_t id = todo.back();
    todo.pop_back();
    const Node& n = nodes[id];
    if (n.kind == NodeKind::WordSymbol && word_symbol_has(n, a) && word_symbol_has(n, b)) return true;
    for_each_child(n, [&](std::uint32_t c) {
      if (!seen[c]) {
        seen[c] = true;
        todo.push_back(c);
      }
    });
  }
  return false;
}

}  // namespace

// A message whose name matches a bracket row must have the shape LogicalAnd[LogicalNot,
// LineStart], be recursive, and reach a WordSymbol listing that row's open and close texts. Rows
// with skip_quotes must also reach one listing the quote pair. Otherwise the result is an error
// text rather than a kind. Other messages are tested in order: conjunction of symbols, leading
// negation, mode-wrapped symbol, bare symbol. Anything else keeps the default None kind.
Decoded<FastMessage> classify_message(const std::vector<Node>& nodes, const CompiledMessage& message) {
  FastMessage f;
  for (const BracketRow& row : kBracketRows) {
    if (message.name != row.name) continue;
    const Node& p = nodes[message.pattern];
    const bool shape = p.kind == NodeKind::LogicalAnd && p.children.size() == 2 &&
                       nodes[p.children[0]].kind == NodeKind::LogicalNot &&
                       nodes[p.children[1]].kind == NodeKind::LineStart &&
                       is_recursive(nodes, message.pattern) &&
                       reachable_symbol_lists(nodes, message.pattern, row.open, row.close) &&
                       (!row.skip_quotes || reachable_symbol_lists(nodes, message.pattern, "「", "」"));
    if (!shape) {
      return "message " + message.name +
             " no longer matches the recursive bracket contract required by prebuilt";
    }
    f.kind = FastMessage::Kind::BracketBalance;
    f.skip_quotes = row.skip_quotes;
    f.open = row.open;
    f.close = row.close;
    return f;
  }
  const Node& p = nodes[message.pattern];
  // This test comes first: LogicalAnd[LogicalNot, LineStart] has non-symbol children, so it fails
  // here and reaches the LeadingNegation branch.
  if (p.kind == NodeKind::LogicalAnd && !p.children.empty() &&
      std::all_of(p.children.begin(), p.children.end(), [&](std::uint32_t c) { return nodes[c].is_symbol(); })) {
    f.kind = FastMessage::Kind::SymbolConjunction;
    f.symbols = p.children;
  } else if (p.kind == NodeKind::LogicalAnd && p.children.size() == 2 &&
             nodes[p.children[0]].kind == NodeKind::LogicalNot &&
             nodes[nodes[p.children[0]].child].is_symbol() &&
             nodes[p.children[1]].kind == NodeKind::LineStart) {
    f.kind = FastMessage::Kind::LeadingNegation;
    f.symbol = nodes[p.children[0]].child;
  } else if (p.kind == NodeKind::ModeWrapper && nodes[p.child].is_symbol()) {
    f.kind = FastMessage::Kind::SingleSymbol;
    f.symbol = p.child;
    f.mode = p.mode;
  } else if (p.is_symbol()) {
    f.kind = FastMessage::Kind::SingleSymbol;
    f.symbol = message.pattern;
  }
  // words_all_in_symbol is computed only for an Exact single WordSymbol; every other kind leaves
  // it false.
  if (f.kind == FastMessage::Kind::SingleSymbol && f.mode == MatchMode::Exact &&
      nodes[f.symbol].kind == NodeKind::WordSymbol) {
    f.words_all_in_symbol = summary_words_in(nodes[f.symbol], message.summary);
  }
  return f;
}

namespace {

// Literal lists of shared alternatives could double at every level.
constexpr std::size_t kMaxFilterLiterals = 1 << 16;

// Keys are the node number shifted left two bits, ORed with the mode. Mode values 0..2 fit in
// those bits; for example, node 5 in Contains mode gives key 21.
struct FilterMemo {
  std::unordered_map<std::uint64_t, CandidateFilter> done;
};

CandidateFilter filter_node(const std::vector<Node>& nodes, std::uint32_t id, MatchMode mode, std::size_t depth,
                            FilterMemo& memo);

// Memoised front for filter_node. An over-long literal list is replaced by "unconstrained".
// Results computed past kMaxNodeDepth are not stored, so a depth-cut answer is never reused by a
// shallower caller.
CandidateFilter filter_at(const std::vector<Node>& nodes, std::uint32_t id, MatchMode mode, std::size_t depth,
                          FilterMemo& memo) {
  const std::uint64_t key = static_cast<std::uint64_t>(id) << 2 | static_cast<std::uint64_t>(mode);
  if (auto it = memo.done.find(key); it != memo.done.end()) return it->second;
  CandidateFilter f = filter_node(nodes, id, mode, depth, memo);
  if (f.literals.size() > kMaxFilterLiterals) {
    f.literals.clear();
    f.unconstrained = true;
  }
  if (depth <= kMaxNodeDepth) memo.done.emplace(key, f);
  return f;
}

// Works out which tokens a match of `id` can start at. Literals are surface texts, or feature
// literals (selector, text) when `feature` is set. `unconstrained` means any token, `nullable`
// means the match can consume nothing, and `live` is cleared by relation class symbols and
// propagates through Choice and Sequence.
CandidateFilter filter_node(const std::vector<Node>& nodes, std::uint32_t id, MatchMode mode, std::size_t depth,
                            FilterMemo& memo) {
  if (depth > kMaxNodeDepth) {
    // Too deep (or cyclic) to bound: may start anywhere.
    CandidateFilter f;
    f.unconstrained = true;
    f.nullable = true;
    return f;
  }
  const Node& n = nodes[id];
  CandidateFilter f;
  switch (n.kind) {
    case NodeKind::ConvertLayer: return filter_at(nodes, n.child, mode, depth + 1, memo);
    case NodeKind::ModeWrapper: return filter_at(nodes, n.child, n.mode, depth + 1, memo);
    case NodeKind::WordSymbol:
      // Non-Exact modes match inside or around a token's text, so the listed words no longer pin
      // the surface.
      if (mode == MatchMode::Exact) {
        for (const auto& w : n.words) f.literals.push_back({false, 0, w});
      } else {
        f.unconstrained = true;
      }
      return f;
    // BOS and EOS are represented as feature literals on selector 0.
    case NodeKind::BosSymbol: f.literals.push_back({true, 0, "BOS"}); return f;
    case NodeKind::EosSymbol: f.literals.push_back({true, 0, "EOS"}); return f;
    case NodeKind::ClassSymbol:
      if (n.conditions.empty()) {
        f.unconstrained = true;
      } else {
        // Only the last condition of a class symbol is used. Any single condition must hold for
        // the symbol to match, so one is enough to narrow the candidates.
        f.literals.push_back({true, n.conditions.back().first, n.conditions.back().second});
      }
      f.live = !n.relation;
      return f;
    case NodeKind::LineStart:
    case NodeKind::LineEnd:
      f.nullable = true;
      return f;
    case NodeKind::LogicalNot: f.unconstrained = true; return f;
    // A start candidate is one of any live alternative's candidates, and alternatives that are not
    // live add nothing.
    case NodeKind::Choice: {
      f.live = false;
      for (std::uint32_t c : n.children) {
        CandidateFilter cf = filter_at(nodes, c, mode, depth + 1, memo);
        if (!cf.live) continue;
        f.live = true;
        f.literals.insert(f.literals.end(), cf.literals.begin(), cf.literals.end());
        f.unconstrained |= cf.unconstrained;
        f.nullable |= cf.nullable;
      }
      return f;
    }
    // Literals are gathered from leading members up to and including the first non-nullable one.
    // Example: [LineStart, Word{"a","b"}, Word{"c"}] gives {"a","b"} and is not nullable, because
    // the first word list must consume the starting token.
    case NodeKind::Sequence: {
      f.nullable = true;
      for (std::uint32_t c : n.children) {
        CandidateFilter cf = filter_at(nodes, c, mode, depth + 1, memo);
        // A member that is not live makes the whole sequence contribute nothing.
        if (!cf.live) return CandidateFilter{{}, false, false, false};
        f.literals.insert(f.literals.end(), cf.literals.begin(), cf.literals.end());
        f.unconstrained |= cf.unconstrained;
        if (!cf.nullable) {
          f.nullable = false;
          break;
        }
      }
      return f;
    }
    case NodeKind::Repeat: {
      f = filter_at(nodes, n.child, mode, depth + 1, memo);
      // A repeat with max 0 takes no token, so its child's literals say nothing about the start.
      if (n.max && *n.max == 0) {
        f.literals.clear();
        f.unconstrained = false;
      }
      if (n.min == 0) {
        f.nullable = true;
        f.live = true;
      }
      return f;
    }
    // Every child must match at the same start, so the smallest literal set among non-nullable,
    // constrained children is enough. For example, children with 3 literals and 1 literal keep the
    // 1. If no child qualifies, the result is unconstrained.
    case NodeKind::LogicalAnd: {
      f.nullable = true;
      f.live = true;
      const CandidateFilter* best = nullptr;
      std::vector<CandidateFilter> all;
      all.reserve(n.children.size());
      for (std::uint32_t c : n.children) all.push_back(filter_at(nodes, c, mode, depth + 1, memo));
      for (const CandidateFilter& cf : all) {
        f.nullable &= cf.nullable;
        f.live &= cf.live;
        if (cf.nullable || cf.unconstrained) continue;
        if (!best || cf.literals.size() < best->literals.size()) best = &cf;
      }
      if (best) {
        f.literals = best->literals;
      } else {
        f.unconstrained = true;
      }
      return f;
    }
  }
  return f;
}

// A node met again already answered none (a literal ends the whole search),
// so `seen` keeps shared subgraphs from being walked twice.
std::optional<std::pair<std::uint32_t, std::string>> leading_at(const std::vector<Node>& nodes, std::uint32_t id,
                                                                MatchMode mode, std::size_t depth,
                                                                std::unordered_set<std::uint64_t>& seen) {
  // Finds a single class condition that any match of `id` must begin with, or nullopt when no such
  // condition can be proven.
  if (depth > kMaxNodeDepth) return std::nullopt;
  if (!seen.insert(static_cast<std::uint64_t>(id) << 2 | static_cast<std::uint64_t>(mode)).second) {
    return std::nullopt;
  }
  const Node& n = nodes[id];
  switch (n.kind) {
    case NodeKind::ConvertLayer: return leading_at(nodes, n.child, mode, depth + 1, seen);
    case NodeKind::ModeWrapper: return leading_at(nodes, n.child, n.mode, depth + 1, seen);
    case NodeKind::Sequence:
      for (std::uint32_t c : n.children) {
        if (nodes[c].kind == NodeKind::LineStart) continue;
        // A zero-minimum repeat may take nothing, so the first token could come from a later
        // member and no single literal holds.
        if (nodes[c].kind == NodeKind::Repeat && nodes[c].min == 0) return std::nullopt;
        return leading_at(nodes, c, mode, depth + 1, seen);
      }
      return std::nullopt;
    case NodeKind::Repeat:
      if (n.min == 0) return std::nullopt;
      return leading_at(nodes, n.child, mode, depth + 1, seen);
    case NodeKind::LogicalAnd:
      for (std::uint32_t c : n.children) {
        if (auto lit = leading_at(nodes, c, mode, depth + 1, seen)) return lit;
      }
      return std::nullopt;
    case NodeKind::ClassSymbol:
      // Unlike the filter, which uses the last condition, this returns the first condition of a
      // non-relation class in Exact mode.
      if (mode == MatchMode::Exact && !n.relation && !n.conditions.empty()) return n.conditions.front();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

CandidateFilter candidate_filter(const std::vector<Node>& nodes, std::uint32_t node, MatchMode mode) {
  FilterMemo memo;
  return filter_at(nodes, node, mode, 0, memo);
}

std::optional<std::pair<std::uint32_t, std::string>> find_leading_literal(const std::vector<Node>& nodes,
                                                                          std::uint32_t node, MatchMode mode) {
  std::unordered_set<std::uint64_t> seen;
  return leading_at(nodes, node, mode, 0, seen);
}

// Indexes phrases by the tokens they can start at. Line-start phrases are also listed in
// first_position. Phrases whose summary is unconstrained, or has no words and is not line-start,
// fall back to candidate_filter. Phrases that are not live are skipped. A nullable or
// unconstrained filter is an error when `strict` is set and leaves the phrase out of the index
// otherwise.
Decoded<PhraseCandidateIndex> build_phrase_candidate_index(const CompiledRuleSet& rules, bool strict) {
  PhraseCandidateIndex idx;
  // Keeps `feature` ascending by selector by inserting each new selector at its lower_bound
  // position.
  auto feature_map = [&](std::uint32_t selector) -> TextMap& {
    auto it = std::lower_bound(idx.feature.begin(), idx.feature.end(), selector,
                               [](const auto& e, std::uint32_t s) { return e.first < s; });
    if (it == idx.feature.end() || it->first != selector) it = idx.feature.insert(it, {selector, {}});
    return it->second;
  };
  for (std::uint32_t i = 0; i < rules.phrases.size(); ++i) {
    const CompiledPhrase& p = rules.phrases[i];
    if (p.summary.line_start) idx.first_position.push_back(i);
    if (p.summary.unconstrained || (p.summary.words.empty() && !p.summary.line_start)) {
      const CandidateFilter f = candidate_filter(rules.nodes, p.pattern, MatchMode::Exact);
      if (!f.live) continue;
      if (f.nullable || f.unconstrained) {
        if (strict) return "preprocess parser " + std::to_string(p.pattern) + " has no prebuilt candidate filter";
        continue;
      }
      for (const CandidateLiteral& lit : f.literals) {
        if (lit.feature) {
          feature_map(lit.selector)[lit.text].push_back(i);
        } else {
          idx.surface[lit.text].push_back(i);
        }
      }
      continue;
    }
    for (const std::string& w : p.summary.words) {
      IdList& list = idx.surface[w];
      // Phrase numbers grow with `i`, so comparing only with the last entry is enough to drop a
      // word repeated within one summary.
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  return idx;
}

// Node 0 is the root. Each convert's conditions are sorted by selector (stable, so equal selectors
// keep their order) and walked down groups keyed by selector, then by text. A convert with no
// conditions sits at the root.
ConvertTrie build_convert_trie(const std::vector<CompiledConvert>& converts) {
  ConvertTrie trie;
  trie.nodes.emplace_back();
  for (std::uint32_t c = 0; c < converts.size(); ++c) {
    auto conds = converts[c].conditions;
    std::stable_sort(conds.begin(), conds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint32_t at = 0;
    for (const auto& cond : conds) {
      const std::uint32_t selector = cond.first;
      const std::string& text = cond.second;
      auto& groups = trie.nodes[at].groups;
      auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == selector; });
      if (g == groups.end()) {
        groups.push_back({selector, {}});
        // The new group is the last element, so `end() - 1` points to it after the push_back.
        g = groups.end() - 1;
      }
      auto child = g->second.find(text);
      if (child == g->second.end()) {
        const auto next = static_cast<std::uint32_t>(trie.nodes.size());
        g->second.emplace(text, next);
        trie.nodes.emplace_back();  // invalidates `groups`; nothing of it is used below
        at = next;
      } else {
        at = child->second;
      }
    }
    // The lowest convert number reaching a node is kept. For example, converts 0 and 3 with the
    // same single condition (6, "x") share a node that keeps 0.
    if (!trie.nodes[at].convert || *trie.nodes[at].convert > c) trie.nodes[at].convert = c;
  }
  return trie;
}

// Sorts words into three groups. Empty words set has_empty_word; one-code-point words go to
// single_chars; longer words are listed under their first code point and decoded into `decoded` at
// the same position. Example: {"a","ab",""} gives single_chars {'a'}, by_first_char['a'] = {1},
// decoded[1] = U"ab", and has_empty_word set.
WordSymbolIndex build_word_symbol_index(const std::vector<std::string>& words) {
  WordSymbolIndex idx;
  idx.decoded.resize(words.size());
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty()) {
      idx.has_empty_word = true;
      continue;
    }
    std::size_t pos = 0;
    const char32_t first = kovo::unicode::decode_utf8(w, pos);
    // After decoding one code point, `pos` reaching the end means the word is exactly one
    // character long.
    if (pos == w.size()) {
      idx.single_chars.push_back(first);
    } else {
      idx.by_first_char[first].push_back(i);
      for (std::size_t at = 0; at < w.size();) idx.decoded[i].push_back(kovo::unicode::decode_utf8(w, at));
    }
  }
  std::sort(idx.single_chars.begin(), idx.single_chars.end());
  idx.single_chars.shrink_to_fit();
  for (auto& [c, list] : idx.by_first_char) list.shrink_to_fit();
  return idx;
}

}  // namespace youjiyougo_prebuilt
