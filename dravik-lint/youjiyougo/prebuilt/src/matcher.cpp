/*
 * Matches compiled rule nodes against the tokens of one line. Symbol nodes are tested one token at
 * a time by test_symbol, and word symbols can be tested in an exact, a contains or a not-covered
 * mode; within a line those answers are cached in a byte array stamped with a generation number.
 * Composite nodes are evaluated recursively by eval, which returns whether the node matched, the
 * next position and a span to report, and by capture, which also returns feature captures, a match
 * shape and character ranges. Both share a MatchWorkspace that reset_match_workspace must prepare
 * before each line, and DepthGuard sets depth_exceeded once the depth or step limits are passed.
 * The helpers at the end merge token runs into one token, assign features to a token and choose a
 * convert entry from a trie.
 */
#include "youjiyougo_prebuilt/matcher.h"

#include <algorithm>

#include "dravik_shared/token_merge.h"
#include "kovo_unicode/utf.h"

namespace youjiyougo_prebuilt {

namespace {

// Decodes the string into code points, so that word positions can be compared one character at a
// time.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(kovo::unicode::decode_utf8(s, pos));
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) kovo::unicode::decode_utf8(s, pos);
  return n;
}

// binary_search needs single_chars to be sorted.
bool is_single_char(const WordSymbolIndex& idx, char32_t c) {
  return std::binary_search(idx.single_chars.begin(), idx.single_chars.end(), c);
}

// Whether `word` (decoded) occurs in `chars` at `at`.
bool occurs_at(const std::u32string& chars, std::size_t at, const std::u32string& word) {
  // The bounds test comes first, so compare never reads past the end of chars.
  return at + word.size() <= chars.size() && chars.compare(at, word.size(), word) == 0;
}

// Longest longer word (in characters) of the index for chars[i] that occurs at i; 0 if none.
std::size_t longest_at(const WordSymbolIndex& idx, const std::u32string& chars, std::size_t i) {
  // Words are looked up by their first character, and the function keeps the longest one found at
  // i; for example, with the words "ab" and "abc" over "abcd" it returns 3.
  auto it = idx.by_first_char.find(chars[i]);
  if (it == idx.by_first_char.end()) return 0;
  std::size_t best = 0;
  for (std::uint32_t w : it->second) {
    const std::u32string& word = idx.decoded[w];
    if (occurs_at(chars, i, word)) best = std::max(best, word.size());
  }
  return best;
}

bool word_contains(const Node& sym, std::string_view surface) {
  if (sym.words.size() == 1) {
    // A single word is found by a byte substring search, and an empty word matches any surface.
    return sym.words[0].empty() || surface.find(sym.words[0]) != std::string_view::npos;
  }
  const WordSymbolIndex& idx = word_symbol_index(sym);
  // An empty word matches everything; otherwise any character that is a one-character word, or
  // that starts a longer word, is enough.
  if (idx.has_empty_word) return true;
  const std::u32string chars = decode(surface);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (is_single_char(idx, chars[i])) return true;
    if (longest_at(idx, chars, i) > 0) return true;
  }
  return false;
}

bool word_not_covered(const Node& sym, std::string_view surface) {
  if (sym.words.size() == 1) {
    const std::string& w = sym.words[0];
    // An empty word covers only an empty surface.
    if (w.empty()) return !surface.empty();
    std::string_view rest = surface;
    // A surface made only of repeats of the word is covered by it.
    while (rest.size() >= w.size() && rest.substr(0, w.size()) == w) rest.remove_prefix(w.size());
    return !rest.empty();
  }
  // An empty surface counts as covered when the symbol has several words.
  if (surface.empty()) return false;
  const WordSymbolIndex& idx = word_symbol_index(sym);
  const std::u32string chars = decode(surface);
  std::size_t i = 0;
  while (i < chars.size()) {
    // Covered means tiled from the left by the symbol's words, the longest first.
    const std::size_t cover = std::max<std::size_t>(is_single_char(idx, chars[i]) ? 1 : 0,
                                                    longest_at(idx, chars, i));
    // Returns true at the first character where no word starts, so the surface is not covered.
    if (cover == 0) return true;
    i += cover;
  }
  return false;
}

bool word_exact(const Node& sym, std::string_view surface) {
  // Without a sorted index the words are searched one by one. Otherwise sorted holds the word
  // indices in text order, and lower_bound finds the first word that is not less than the surface.
  if (sym.sorted.empty()) {
    return std::find(sym.words.begin(), sym.words.end(), surface) != sym.words.end();
  }
  auto it = std::lower_bound(sym.sorted.begin(), sym.sorted.end(), surface,
                             [&](std::uint32_t i, std::string_view t) { return sym.words[i] < t; });
  return it != sym.sorted.end() && sym.words[*it] == surface;
}

// Selector 0 is the slot that feature_value lets pos_override replace, and it is what test_symbol
// compares with BOS and EOS.
std::optional<std::string_view> pos_text(const RuleToken& t) { return feature_value(t, 0); }

struct DepthGuard {
  MatchWorkspace& ws;
  bool ok;
  // Because of the &&, steps is counted only while the depth is within its limit. The destructor
  // lowers depth even when ok is false, so the depth stays balanced, while steps is never lowered
  // and so caps the number of calls on a line.
  explicit DepthGuard(MatchWorkspace& w) : ws(w), ok(++w.depth <= kMaxEvalDepth && ++w.steps <= kMaxEvalSteps) {
    if (!ok) w.depth_exceeded = true;
  }
  ~DepthGuard() { --ws.depth; }
};

template <class Outcome>
void join_span(Outcome& into, bool& any, std::size_t s, std::size_t e) {
  // The first span is taken as it is, and later spans widen it to their union; for example, [2,3)
  // and then [5,6) give [2,6).
  if (!any) {
    into.span_start = s;
    into.span_end = e;
    any = true;
  } else {
    into.span_start = std::min(into.span_start, s);
    into.span_end = std::max(into.span_end, e);
  }
}

}  // namespace

// A later entry overwrites an earlier one with the same selector, and new selectors are appended
// in order; each entry is found by a linear search.
void merge_captures(std::vector<std::pair<std::uint32_t, std::string>>& into,
                    const std::vector<std::pair<std::uint32_t, std::string>>& add) {
  for (const auto& entry : add) {
    auto it = std::find_if(into.begin(), into.end(), [&](const auto& e) { return e.first == entry.first; });
    if (it != into.end()) {
      it->second = entry.second;
    } else {
      into.push_back(entry);
    }
  }
}

namespace {

// The general rules, shared by the general evaluator (memo on) and the
// simple-node evaluator (memo off).
MatchOutcome eval(const CompiledRuleSet& rules, std::uint32_t id, const std::vector<RuleToken>& tokens,
                  std::size_t p, MatchMode mode, MatchWorkspace& ws, bool use_memo) {
  DepthGuard guard(ws);
  // When the limits are hit, the result is a non-match at p with no span, and the flag set in the
  // workspace lets callers find out.
  if (!guard.ok) return MatchOutcome{false, p, false, 0, 0};
  // The memo key includes the mode, because the same node at the same position can give different
  // answers in different modes.
  const bool memo = use_memo && rules.memo[id];
  const MemoKey key{id, static_cast<std::uint32_t>(p), static_cast<std::uint8_t>(mode)};
  if (memo) {
    if (auto it = ws.node_memo.find(key); it != ws.node_memo.end()) return it->second;
  }
  const Node& n = rules.nodes[id];
  const std::size_t count = tokens.size();
  MatchOutcome o{false, p, false, 0, 0};
  switch (n.kind) {
    case NodeKind::ClassSymbol:
    case NodeKind::WordSymbol:
    case NodeKind::BosSymbol:
    case NodeKind::EosSymbol:
      o.matched = test_symbol_cached(rules, id, tokens, p, mode, ws);
      // The span names the token tested, matched or not, so that a failure can be shown there.
      o.has_span = p < count;
      o.span_start = p;
      o.span_end = p + 1;
      o.next = o.matched ? p + 1 : p;
      break;
    case NodeKind::LineStart:
      o.matched = p == 0;
      // LineStart consumes nothing, since next stays p. When it fails at a real token, it points
      // at that token.
      o.has_span = p < count && p != 0;
      o.span_start = p;
      o.span_end = p + 1;
      break;
    case NodeKind::LineEnd:
      // LineEnd matches only at the position just past the last token.
      o.matched = p == count;
      o.has_span = p < count;
      o.span_start = p;
      o.span_end = p + 1;
      break;
    case NodeKind::Choice: {
      // The children are tried in order and the first match wins. If none matches, the span of the
      // first child's failure is kept.
      bool first = true;
      for (std::uint32_t c : n.children) {
        MatchOutcome r = eval(rules, c, tokens, p, mode, ws, use_memo);
        if (r.matched) {
          o = r;
          break;
        }
        if (first) {
          o.has_span = r.has_span;
          o.span_start = r.span_start;
          o.span_end = r.span_end;
          first = false;
        }
      }
      if (!o.matched) o.next = p;
      break;
    }
    case NodeKind::Sequence: {
      // Each child starts where the previous one ended. On a failure, the failing child's span is
      // reported and next goes back to p; on success, the span is the union of the children's
      // spans.
      std::size_t q = p;
      bool any = false, failed = false;
      for (std::uint32_t c : n.children) {
        MatchOutcome r = eval(rules, c, tokens, q, mode, ws, use_memo);
        if (!r.matched) {
          o = MatchOutcome{false, p, r.has_span, r.span_start, r.span_end};
          failed = true;
          break;
        }
        if (r.has_span) join_span(o, any, r.span_start, r.span_end);
        q = r.next;
      }
      if (!failed) {
        o.matched = true;
        o.has_span = any;
        o.next = q;
      }
      break;
    }
    case NodeKind::Repeat: {
      if (p >= count) {
        if (n.min == 0) {
          o = MatchOutcome{true, p, false, 0, 0};
        } else {
          // A repeat that needs more than the input has left points at its last token.
          o = MatchOutcome{false, p, false, p == 0 ? 0 : p - 1, p};
        }
        break;
      }
      // The loop is greedy. It stops when the child fails, when it makes no progress (which
      // prevents an endless loop), when max is reached or when the tokens run out.
      std::size_t q = p, counted = 0, last_end = p;
      bool any = false;
      MatchOutcome uni;
      while (true) {
        MatchOutcome r = eval(rules, n.child, tokens, q, mode, ws, use_memo);
        if (!r.matched) break;
        ++counted;
        if (r.has_span) {
          join_span(uni, any, r.span_start, r.span_end);
          last_end = r.span_end;
        }
        const std::size_t next = r.next;
        if (next == q) break;
        q = next;
        if ((n.max && counted >= *n.max) || q >= count) break;
      }
      if (counted < n.min) {
        // For example, with min 2 and one match at 3 whose span is [3,4), the failure reports
        // [3,4). With no match at all, last_end is p and the span points at the token before p.
        o = MatchOutcome{false, p, any, last_end == 0 ? 0 : last_end - 1, last_end};
      } else {
        o = MatchOutcome{true, q, any, uni.span_start, uni.span_end};
      }
      break;
    }
    case NodeKind::LogicalAnd: {
      // Every child is evaluated at the same p. The span comes from the first child, and next
      // comes from the first child that consumed input, or is p if none did.
      std::optional<std::size_t> next;
      bool failed = false;
      bool first = true;
      for (std::uint32_t c : n.children) {
        MatchOutcome r = eval(rules, c, tokens, p, mode, ws, use_memo);
        if (!r.matched) {
          o = MatchOutcome{false, p, r.has_span, r.span_start, r.span_end};
          failed = true;
          break;
        }
        if (first) {
          o.has_span = r.has_span;
          o.span_start = r.span_start;
          o.span_end = r.span_end;
          first = false;
        }
        if (!next && r.next != p) next = r.next;
      }
      if (!failed) {
        o.matched = true;
        o.next = next.value_or(p);
      }
      break;
    }
    case NodeKind::LogicalNot: {
      MatchOutcome r = eval(rules, n.child, tokens, p, mode, ws, use_memo);
      // A successful negation moves one token forward whatever the child consumed, and it keeps
      // the child's span so that it can be shown.
      o = MatchOutcome{!r.matched, r.matched ? p : p + 1, r.has_span, r.span_start, r.span_end};
      break;
    }
    // ModeWrapper changes the mode for its whole subtree, and ConvertLayer has no effect on a
    // plain match.
    case NodeKind::ModeWrapper: o = eval(rules, n.child, tokens, p, n.mode, ws, use_memo); break;
    case NodeKind::ConvertLayer: o = eval(rules, n.child, tokens, p, mode, ws, use_memo); break;
  }
  // An outcome cut short by the limits is not the node's own answer, so it is not remembered.
  if (memo && !ws.depth_exceeded) ws.node_memo.emplace(key, o);
  return o;
}

// The captures, shape and ranges are left at their defaults.
CaptureOutcome from_match(const MatchOutcome& m) {
  CaptureOutcome c;
  c.matched = m.matched;
  c.next = m.next;
  c.has_span = m.has_span;
  c.span_start = m.span_start;
  c.span_end = m.span_end;
  return c;
}

CaptureOutcome capture(const CompiledRuleSet& rules, std::uint32_t id, const std::vector<RuleToken>& tokens,
                       std::size_t p, MatchMode mode, MatchWorkspace& ws) {
  DepthGuard guard(ws);
  if (!guard.ok) {
    CaptureOutcome o;
    o.next = p;
    return o;
  }
  // Unlike eval, capture always uses the memo for flagged nodes, but it stores only results
  // without captures.
  const bool memo = rules.memo[id];
  const MemoKey key{id, static_cast<std::uint32_t>(p), static_cast<std::uint8_t>(mode)};
  if (memo) {
    if (auto it = ws.capture_memo.find(key); it != ws.capture_memo.end()) return it->second;
  }
  const Node& n = rules.nodes[id];
  const std::size_t count = tokens.size();
  CaptureOutcome o;
  o.next = p;
  switch (n.kind) {
    case NodeKind::ClassSymbol:
    case NodeKind::WordSymbol:
    case NodeKind::BosSymbol:
    case NodeKind::EosSymbol:
      o.has_span = p < count;
      o.span_start = p;
      o.span_end = p + 1;
      // The non-exact modes compute character ranges directly and skip the symbol cache.
      if (mode != MatchMode::Exact) {
        if (auto r = symbol_match_ranges(n, tokens, p, mode)) {
          o.matched = true;
          o.shape = MatchShape::CharRanges;
          o.ranges = std::move(*r);
          o.next = p + 1;
        } else {
          o.shape = p < count ? MatchShape::OneToken : MatchShape::Empty;
        }
      } else {
        o.matched = test_symbol_cached(rules, id, tokens, p, mode, ws);
        o.shape = p < count ? MatchShape::OneToken : MatchShape::Empty;
        if (o.matched) o.next = p + 1;
      }
      break;
    case NodeKind::LineStart:
    case NodeKind::LineEnd:
      // Both markers are delegated to eval without its memo, and a successful marker has the Empty
      // shape because it consumes nothing.
      o = from_match(eval(rules, id, tokens, p, mode, ws, false));
      o.shape = o.matched ? MatchShape::Empty : (p < count ? MatchShape::OneToken : MatchShape::Empty);
      break;
    case NodeKind::Choice: {
      bool first = true;
      for (std::uint32_t c : n.children) {
        CaptureOutcome r = capture(rules, c, tokens, p, mode, ws);
        if (r.matched) {
          o = std::move(r);
          break;
        }
        if (first) {
          o.has_span = r.has_span;
          o.span_start = r.span_start;
          o.span_end = r.span_end;
          o.shape = r.shape;
          first = false;
        }
      }
      if (!o.matched) o.next = p;
      break;
    }
    case NodeKind::Sequence: {
      std::size_t q = p;
      bool any = false, failed = false;
      for (std::uint32_t c : n.children) {
        CaptureOutcome r = capture(rules, c, tokens, q, mode, ws);
        if (!r.matched) {
          // A failing sequence returns the failing child's own outcome, including its shape and
          // captures, with next reset to p.
          r.next = p;
          r.matched = false;
          o = std::move(r);
          failed = true;
          break;
        }
        if (r.has_span) join_span(o, any, r.span_start, r.span_end);
        merge_captures(o.captures, r.captures);
        q = r.next;
      }
      if (!failed) {
        o.matched = true;
        o.has_span = any;
        o.next = q;
        // On success the ranges are cleared, and the shape is Captured if any captures were
        // collected, otherwise TokenRun.
        o.ranges.clear();
        o.shape = o.captures.empty() ? MatchShape::TokenRun : MatchShape::Captured;
      }
      break;
    }
    case NodeKind::Repeat: {
      if (p >= count) {
        if (n.min == 0) {
          o.matched = true;
        } else {
          o.span_start = p == 0 ? 0 : p - 1;
          o.span_end = p;
        }
        break;
      }
      std::size_t q = p, counted = 0, last_end = p;
      bool any = false;
      CaptureOutcome acc;
      while (true) {
        CaptureOutcome r = capture(rules, n.child, tokens, q, mode, ws);
        if (!r.matched) break;
        ++counted;
        if (r.has_span) {
          join_span(acc, any, r.span_start, r.span_end);
          last_end = r.span_end;
        }
        merge_captures(acc.captures, r.captures);
        // A child with the Empty shape consumed nothing, so counting it once and then stopping
        // prevents a loop.
        if (r.shape == MatchShape::Empty) break;  // counted, but the repeat does not move past it
        const std::size_t next = r.next;
        if (next == q) break;
        q = next;
        if ((n.max && counted >= *n.max) || q >= count) break;
      }
      if (counted < n.min) {
        o.has_span = any;
        o.span_start = last_end == 0 ? 0 : last_end - 1;
        o.span_end = last_end;
      } else {
        o.matched = true;
        o.next = q;
        o.has_span = any;
        o.span_start = acc.span_start;
        o.span_end = acc.span_end;
        o.captures = std::move(acc.captures);
        if (!o.captures.empty()) {
          o.shape = MatchShape::Captured;
        } else if (!any) {
          o.shape = MatchShape::Empty;
        } else {
          // A run of one token is reported as OneToken, and a longer run as TokenRun.
          o.shape = o.span_end - o.span_start == 1 ? MatchShape::OneToken : MatchShape::TokenRun;
        }
      }
      break;
    }
    case NodeKind::LogicalAnd: {
      std::optional<std::size_t> next;
      bool failed = false, first = true;
      for (std::uint32_t c : n.children) {
        CaptureOutcome r = capture(rules, c, tokens, p, mode, ws);
        if (!r.matched) {
          r.next = p;
          o = std::move(r);
          failed = true;
          break;
        }
        if (!next && r.next != p) next = r.next;
        // The first child's whole outcome is kept, including its captures and shape; later
        // children only have to match.
        if (first) {
          o = std::move(r);
          first = false;
        }
      }
      if (!failed) {
        o.matched = true;
        o.next = next.value_or(p);
      }
      break;
    }
    case NodeKind::LogicalNot: {
      o = capture(rules, n.child, tokens, p, mode, ws);
      o.matched = !o.matched;
      // A successful negation moves one token forward, as in eval.
      o.next = o.matched ? p + 1 : p;
      break;
    }
    case NodeKind::ModeWrapper: o = capture(rules, n.child, tokens, p, n.mode, ws); break;
    case NodeKind::ConvertLayer: {
      o = capture(rules, n.child, tokens, p, mode, ws);
      if (!o.matched) break;
      // The matched token run is merged into one token and the captured features are written into
      // it. Each attribute is then either a literal or read from the merged token's source
      // selector, and is empty when there is no merged token or no such feature.
      std::optional<RuleToken> merged;
      if (o.has_span) {
        merged = merge_rule_tokens(tokens, o.span_start, o.span_end);
        if (merged) {
          for (const auto& [sel, text] : o.captures) assign_token_feature(*merged, sel, std::string_view(text));
        }
      }
      std::vector<std::pair<std::uint32_t, std::string>> own;
      for (const ConvertAttribute& a : n.attributes) {
        std::string text;
        if (!a.derived) {
          text = a.literal;
        } else if (merged) {
          if (auto v = feature_value(*merged, a.source)) text = std::string(*v);
        }
        own.push_back({a.target, std::move(text)});
      }
      // The layer's own attributes are merged last, so they override the child's captures with the
      // same selector.
      merge_captures(o.captures, own);
      o.shape = MatchShape::Captured;
      break;
    }
  }
  if (memo && o.captures.empty() && !ws.depth_exceeded) ws.capture_memo.emplace(key, o);
  return o;
}

}  // namespace

RuleToken to_rule_token(const dravik_shared::Token& t) {
  // The RuleToken starts without a part-of-speech override and shares the Token's surface and
  // features.
  return RuleToken{nullptr, t.surface, t.features, t.word, t.index, t.char_offset, t.byte_start, t.byte_end, t.flag};
}

// The order of checks is the selector 0 override, then the surface selector, then the feature
// list; a selector outside the list gives nullopt.
std::optional<std::string_view> feature_value(const RuleToken& t, std::uint32_t selector) {
  // A conversion that rewrote the part of speech is seen in place of the dictionary's.
  if (selector == 0 && t.pos_override) return std::string_view(*t.pos_override);
  if (selector == kSurfaceSelector) return t.surface_text();
  if (t.features && selector < t.features->size()) return std::string_view((*t.features)[selector]);
  return std::nullopt;
}

void reset_match_workspace(MatchWorkspace& ws, std::uint32_t slot_count, std::size_t token_count) {
  ws.node_memo.clear();
  ws.capture_memo.clear();
  ws.token_count = token_count;
  ws.depth = 0;
  ws.steps = 0;
  ws.depth_exceeded = false;
  // A cache byte holds the generation times two plus the answer bit, so 127 is the last generation it can hold.
  if (ws.generation == 127) {
    std::fill(ws.symbol_cache.begin(), ws.symbol_cache.end(), 0);
    ws.generation = 1;
  } else {
    ++ws.generation;
  }
  // The layout is one byte for each slot, token and of the three modes. Entries added by the
  // resize are 0 and do not match the current generation, which is at least 1 after a wrap; if an
  // earlier line had more tokens, the same byte may be reached at another index with an older
  // generation.
  ws.symbol_cache.resize(static_cast<std::size_t>(slot_count) * token_count * 3, 0);
}

bool test_symbol(const Node& s, const RuleToken& token, MatchMode mode) {
  switch (s.kind) {
    case NodeKind::ClassSymbol:
      // A class symbol with a relation never matches here. Every condition must equal the token's
      // feature, so a symbol with no conditions always matches.
      if (s.relation) return false;
      for (const auto& [sel, text] : s.conditions) {
        auto v = feature_value(token, sel);
        if (!v || *v != text) return false;
      }
      return true;
    case NodeKind::BosSymbol:
    case NodeKind::EosSymbol: {
      auto pos = pos_text(token);
      // Begin and end symbols match on the selector-0 value alone.
      return pos && *pos == (s.kind == NodeKind::BosSymbol ? "BOS" : "EOS");
    }
    case NodeKind::WordSymbol:
      switch (mode) {
        case MatchMode::Exact: return word_exact(s, token.surface_text());
        case MatchMode::Contains: return word_contains(s, token.surface_text());
        case MatchMode::NotCovered: return word_not_covered(s, token.surface_text());
      }
      return false;
    default:
      return false;
  }
}

bool test_symbol_cached(const CompiledRuleSet& rules, std::uint32_t symbol, const std::vector<RuleToken>& tokens,
                        std::size_t position, MatchMode mode, MatchWorkspace& ws) {
  // A position past the last token never matches.
  if (position >= tokens.size()) return false;
  const auto& slot = rules.slots[symbol];
  // The cache is laid out for the token count it was reset with; other token lists are tested directly.
  if (!slot || ws.token_count != tokens.size()) return test_symbol(rules.nodes[symbol], tokens[position], mode);
  // For example, with 4 tokens, slot 2 and position 1, the index is (1+8)*3 plus the mode's value,
  // that is 27 plus the mode.
  const std::size_t at = (position + ws.token_count * *slot) * 3 + static_cast<std::size_t>(mode);
  if (at >= ws.symbol_cache.size()) return test_symbol(rules.nodes[symbol], tokens[position], mode);
  std::uint8_t& b = ws.symbol_cache[at];
  // The byte holds generation*2 plus the answer; for example, generation 5 and true store 11, and
  // 11/2 is 5, so the stored answer is used.
  if (b / 2 == ws.generation) return (b & 1) != 0;
  const bool r = test_symbol(rules.nodes[symbol], tokens[position], mode);
  b = static_cast<std::uint8_t>(ws.generation * 2 + (r ? 1 : 0));
  return r;
}

// This is eval with the memo turned on for flagged nodes.
MatchOutcome evaluate_node(const CompiledRuleSet& rules, std::uint32_t node, const std::vector<RuleToken>& tokens,
                           std::size_t position, MatchMode mode, MatchWorkspace& ws) {
  return eval(rules, node, tokens, position, mode, ws, true);
}

// This is eval with the memo turned off.
MatchOutcome evaluate_simple_node(const CompiledRuleSet& rules, std::uint32_t node,
                                  const std::vector<RuleToken>& tokens, std::size_t position, MatchMode mode,
                                  MatchWorkspace& ws) {
  return eval(rules, node, tokens, position, mode, ws, false);
}

// Returns captures and shapes as well as the match, as ConvertLayer needs.
CaptureOutcome evaluate_capturing(const CompiledRuleSet& rules, std::uint32_t node,
                                  const std::vector<RuleToken>& tokens, std::size_t position, MatchMode mode,
                                  MatchWorkspace& ws) {
  return capture(rules, node, tokens, position, mode, ws);
}

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> symbol_match_ranges(
    const Node& s, const std::vector<RuleToken>& tokens, std::size_t position, MatchMode mode) {
  if (position >= tokens.size()) return std::nullopt;
  const RuleToken& t = tokens[position];
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (s.kind != NodeKind::WordSymbol) {
    // A symbol that is not a word symbol gives the whole token as one range when it matches.
    if (test_symbol(s, t, mode)) out.push_back({0, char_count(t.surface_text())});
  } else {
    const WordSymbolIndex& idx = word_symbol_index(s);
    const std::u32string chars = decode(t.surface_text());
    const std::size_t n = chars.size();
    if (mode == MatchMode::NotCovered) {
      // Not covered: the gaps between the pieces the symbol's words cover.
      std::size_t g = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t m = std::max<std::size_t>(is_single_char(idx, chars[i]) ? 1 : 0,
                                                    longest_at(idx, chars, i));
        if (m == 0) continue;
        if (g < i) out.push_back({g, i - g});
        g = std::max(g, i + m);
      }
      if (g < n) out.push_back({g, n - g});
    } else {
      // Every occurrence of every word becomes a range (start, length), and a repeated entry in
      // single_chars gives a repeated range.
      for (std::size_t j = 0; j < n; ++j) {
        auto [lo, hi] = std::equal_range(idx.single_chars.begin(), idx.single_chars.end(), chars[j]);
        for (auto it = lo; it != hi; ++it) out.push_back({j, 1});
        if (auto it = idx.by_first_char.find(chars[j]); it != idx.by_first_char.end()) {
          for (std::uint32_t w : it->second) {
            const std::u32string& word = idx.decoded[w];
            if (occurs_at(chars, j, word)) out.push_back({j, word.size()});
          }
        }
      }
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<RuleToken> merge_rule_tokens(const std::vector<RuleToken>& tokens, std::size_t start, std::size_t end) {
  // A reversed, empty or out-of-range run gives nullopt, and a single token is returned as a copy.
  if (end < start || end > tokens.size() || start == end) return std::nullopt;
  RuleToken r = tokens[start];
  if (end - start == 1) return r;
  std::string surface(r.surface_text());
  std::optional<std::vector<std::string>> features;
  for (std::size_t k = start + 1; k < end; ++k) {
    const RuleToken& t = tokens[k];
    surface += t.surface_text();
    // The features are combined token by token and byte_end moves to the last token, while
    // byte_start and char_offset stay those of the first token.
    dravik_shared::append_text_features(features, r.features, t.features);
    r.byte_end = t.byte_end;
  }
  r.surface = dravik_shared::make_shared_text(surface);
  if (features) r.features = std::make_shared<const std::vector<std::string>>(std::move(*features));
  return r;
}

void assign_token_feature(RuleToken& token, std::uint32_t selector, const dravik_shared::SharedText& text) {
  if (selector == 0) {
    // The shared text is used as the override without making new text.
    token.pos_override = text;
  } else {
    assign_token_feature(token, selector, std::string_view(*text));
  }
}

void assign_token_feature(RuleToken& token, std::uint32_t selector, std::string_view text) {
  if (selector == 0) {
    token.pos_override = dravik_shared::make_shared_text(text);
  } else if (selector == kSurfaceSelector) {
    token.surface = dravik_shared::make_shared_text(text);
  } else if (token.features && selector < token.features->size()) {
    // Copies the features vector before writing to it, because the vector may be shared with other
    // tokens; a selector outside the vector is ignored.
    auto copy = std::make_shared<std::vector<std::string>>(*token.features);
    (*copy)[selector] = std::string(text);
    token.features = std::move(copy);
  }
}

std::optional<std::uint32_t> lookup_convert(const CompiledRuleSet& rules, const RuleToken& token) {
  const ConvertTrie& trie = rules.convert_trie;
  if (trie.nodes.empty()) return std::nullopt;
  std::optional<std::uint32_t> best;
  // The trie is a tree of bounded depth (conditions per convert), so an
  // explicit stack suffices.
  std::vector<std::uint32_t> todo{0};
  // Follows every branch whose feature value matches the token, and keeps the best convert found
  // in any node it reaches.
  while (!todo.empty()) {
    const std::uint32_t at = todo.back();
    todo.pop_back();
    const ConvertTrie::TrieNode& node = trie.nodes[at];
    if (node.convert) {
      const std::uint32_t c = *node.convert;
      const std::size_t cn = rules.converts[c].conditions.size();
      // The convert with the most conditions is the most specific; among equals the first written wins.
      if (!best || cn > rules.converts[*best].conditions.size() ||
          (cn == rules.converts[*best].conditions.size() && c < *best)) {
        best = c;
      }
    }
    for (const auto& [sel, map] : node.groups) {
      auto v = feature_value(token, sel);
      if (!v) continue;
      if (auto it = map.find(std::string(*v)); it != map.end()) todo.push_back(it->second);
    }
  }
  return best;
}

}  // namespace youjiyougo_prebuilt
