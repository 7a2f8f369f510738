// The preprocess step (merge phrases, conversions) and the linear step walk.
#include <algorithm>

#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {

using dravik_lint_core::LintError;
using dravik_lint_core::LintStatus;

namespace {

// Runs the steps of a linear pattern left to right from token start over a line of n tokens,
// moving cursor c and asking eval to match each Single or Repeat step at c. A failing step returns
// early, before matched is set true. The span is the union of the sub-spans eval reports, not the
// range start..end.
template <class Eval>
WalkResult walk(const LinearPattern& pattern, std::size_t n, std::size_t start, bool shortcut, Eval&& eval) {
  WalkResult w;
  std::size_t c = start;
  bool any = false;
  // Widens the span to cover [s, e); the first reported span replaces the defaults. Example: [2,3)
  // then [5,6) gives [2,6), so a gap between pieces does not show in the result.
  auto join = [&](std::size_t s, std::size_t e) {
    if (!any) {
      w.span_start = s;
      w.span_end = e;
      any = true;
    } else {
      w.span_start = std::min(w.span_start, s);
      w.span_end = std::max(w.span_end, e);
    }
  };
  for (std::size_t i = 0; i < pattern.steps.size(); ++i) {
    const LinearStep& step = pattern.steps[i];
    switch (step.kind) {
      case LinearStep::Kind::LineStart:
        // Anchors consume nothing: LineStart passes only at token 0 and LineEnd only once every
        // token is consumed.
        if (c != 0) return w;
        break;
      case LinearStep::Kind::LineEnd:
        if (c != n) return w;
        break;
      case LinearStep::Kind::Single: {
        // When the caller states the first step is already covered, it is taken as matching
        // exactly token c without calling eval.
        if (i == 0 && shortcut) {
          join(c, c + 1);
          ++c;
          break;
        }
        auto o = eval(step, c, false);
        if (!o.matched) return w;
        if (o.has_span) join(o.span_start, o.span_end);
        c = o.next;
        break;
      }
      case LinearStep::Kind::Repeat: {
        std::uint32_t counted = 0;
        // Ends at the end of the line, on the first non-match, on a stop or zero-progress outcome,
        // or once max matches are counted. A stop outcome is counted and its span joined, but c is
        // not moved to its next.
        while (c < n) {
          auto o = eval(step, c, true);
          if (!o.matched) break;
          if (o.has_span) join(o.span_start, o.span_end);
          ++counted;
          if (o.stop || o.next == c) break;
          // Example: min 1, max 2 over three matching tokens counts 1, then 2, and leaves c after
          // the second match, so the third token is left for later steps.
          if (step.max && counted >= *step.max) {
            c = o.next;
            break;
          }
          c = o.next;
        }
        // Checked only after the loop, so a step with min 0 passes even when nothing matched.
        if (counted < step.min) return w;
        break;
      }
    }
  }
  w.matched = true;
  w.end = c;
  w.has_span = any;
  return w;
}

// The common shape that eval returns for both callers of walk; stop asks a Repeat step to end
// after the current match.
struct StepOutcome {
  bool matched;
  std::size_t next;
  bool has_span;
  std::size_t span_start, span_end;
  bool stop;
};

}  // namespace

// Uses the non-capturing evaluator. stop is always false here, so a Repeat ends only on no match,
// no progress, max or end of line.
WalkResult linear_walk(const CompiledRuleSet& rules, const LinearPattern& pattern,
                       const std::vector<RuleToken>& tokens, std::size_t start, MatchWorkspace& ws) {
  return walk(pattern, tokens.size(), start, pattern.first_step_covered,
              [&](const LinearStep& step, std::size_t c, bool) {
                MatchOutcome o = evaluate_simple_node(rules, step.node, tokens, c, step.mode, ws);
                return StepOutcome{o.matched, o.next, o.has_span, o.span_start, o.span_end, false};
              });
}

// Finds the longest phrase match at each position from left to right, records it as a merge and
// jumps past it. It then rebuilds the token list with merged tokens and finally applies
// conversions to each resulting token. Returns an error when evaluation hits the depth bound or
// the two evaluators disagree.
LintStatus preprocess_line_tokens(const CompiledRuleSet& rules, MatchWorkspace& ws, std::vector<RuleToken>& tokens) {
  const std::size_t n = tokens.size();
  // The workspace buffers are reused across calls, so they are sized and emptied before use.
  reset_match_workspace(ws, rules.slot_count, n);
  ws.merges.clear();
  const PhraseCandidateIndex& idx = rules.phrase_index;
  auto disagree = [](std::uint32_t phrase, std::size_t at) {
    return LintError::check_error("preprocess evaluators disagreed for phrase " + std::to_string(phrase) +
                                  " at token " + std::to_string(at));
  };
  std::size_t i = 0;
  while (i < n) {
    std::vector<std::uint32_t>& cand = ws.candidates;
    cand.clear();
    // Candidates come from three indexes: the token's surface text, each feature selector's value,
    // and, only at position 0, phrases that may start a line.
    if (auto it = idx.surface.find(tokens[i].surface_text()); it != idx.surface.end()) {
      cand.insert(cand.end(), it->second.begin(), it->second.end());
    }
    for (const auto& [sel, map] : idx.feature) {
      auto v = feature_value(tokens[i], sel);
      if (!v) continue;
      if (auto it = map.find(*v); it != map.end()) cand.insert(cand.end(), it->second.begin(), it->second.end());
    }
    if (i == 0) cand.insert(cand.end(), idx.first_position.begin(), idx.first_position.end());
    // Sorting and removing duplicates tries each phrase once and in ascending number, which the
    // tie rule below relies on.
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());

    std::optional<std::uint32_t> best;
    std::size_t best_end = i;
    for (std::uint32_t ph : cand) {
      const CompiledPhrase& phrase = rules.phrases[ph];
      bool matched = false;
      std::size_t end = i;
      if (phrase.linear) {
        WalkResult w = linear_walk(rules, *phrase.linear, tokens, i, ws);
        matched = w.matched;
        end = w.end;
      } else {
        MatchOutcome o = evaluate_node(rules, phrase.pattern, tokens, i, MatchMode::Exact, ws);
        matched = o.matched;
        end = o.next;
      }
      // Checked after each phrase so that a depth overrun is reported as an error instead of being
      // read as a non-match.
      if (ws.depth_exceeded) {
        return LintError::check_error(std::string(kEvaluationBoundText));
      }
      // The longest match wins. A tie keeps the lower-numbered phrase because the comparison is
      // strict, and a match that consumes no token is never chosen. Example: phrase 3 ending at
      // i+2 and phrase 5 ending at i+3 pick 5; if both end at i+3, 3 is kept.
      if (matched && end > i && end > best_end) {
        best = ph;
        best_end = end;
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    const std::uint32_t P = *best;
    const CompiledPhrase& phrase = rules.phrases[P];
    std::vector<std::pair<std::uint32_t, std::string>> captures;
    bool has_span = false;
    std::size_t span_start = 0, span_end = 0, end = 0;
    // The chosen phrase is evaluated again with a capturing evaluator to collect its feature
    // assignments; its end must equal best_end from the first pass.
    if (phrase.linear && phrase.linear->capture_by_steps) {
      // The shortcut is off here, so the first step is evaluated too and its captures are kept; an
      // empty-shape match stops a Repeat.
      WalkResult w = walk(*phrase.linear, n, i, false, [&](const LinearStep& step, std::size_t c, bool) {
        CaptureOutcome o = evaluate_capturing(rules, step.node, tokens, c, step.mode, ws);
        if (o.matched) merge_captures(captures, o.captures);
        return StepOutcome{o.matched, o.next, o.has_span, o.span_start, o.span_end, o.matched && o.shape == MatchShape::Empty};
      });
      if (!w.matched) return LintError::check_error("capturing linear evaluator rejected a compact match");
      has_span = w.has_span;
      span_start = w.span_start;
      span_end = w.span_end;
      end = w.end;
    } else {
      CaptureOutcome o = evaluate_capturing(rules, phrase.pattern, tokens, i, MatchMode::Exact, ws);
      if (!o.matched) return disagree(P, i);
      captures = std::move(o.captures);
      has_span = o.has_span;
      span_start = o.span_start;
      span_end = o.span_end;
      end = o.next;
    }
    if (end != best_end) return disagree(P, i);
    if (!has_span) {
      return LintError::check_error("preprocess phrase " + std::to_string(P) +
                                    " consumed tokens without a mergeable answer");
    }
    // The merged run must be exactly [i, best_end), the range that is replaced by one token.
    if (span_start != i || span_end != best_end) {
      return LintError::check_error("preprocess phrase " + std::to_string(P) + " returned a non-contiguous range");
    }
    ws.merges.push_back({i, best_end, std::move(captures)});
    // Jumping past the match keeps the merges non-overlapping and in ascending order, which the
    // rebuild loop needs.
    i = best_end;
  }

  if (!ws.merges.empty()) {
    std::vector<RuleToken>& out = ws.result;
    out.clear();
    std::size_t k = 0;
    // Tokens between merges are moved across unchanged; each merged run becomes one token that
    // carries the captured assignments.
    for (const MergeRequest& m : ws.merges) {
      for (; k < m.start; ++k) out.push_back(std::move(tokens[k]));
      std::optional<RuleToken> merged = merge_rule_tokens(tokens, m.start, m.end);
      if (!merged) return LintError::check_error("failed to merge tokens in preprocess step");
      for (const auto& [sel, text] : m.assignments) assign_token_feature(*merged, sel, std::string_view(text));
      out.push_back(std::move(*merged));
      k = m.end;
    }
    for (; k < n; ++k) out.push_back(std::move(tokens[k]));
    // After the swap, ws.result holds the old, partly moved-from tokens until the next call clears
    // it.
    tokens.swap(out);
  }
  // Conversions run after merging, so they see merged tokens; each token gets at most the one
  // entry that lookup_convert picks.
  for (RuleToken& t : tokens) {
    if (auto c = lookup_convert(rules, t)) {
      const CompiledConvert& conv = rules.converts[*c];
      assign_token_feature(t, conv.target, conv.value);
    }
  }
  return {};
}

// Returns the index of the first close that has no open before it. If opens are still unclosed at
// the end, it returns the open that began the last outermost unclosed group, and nullopt when
// balanced. With ( and ): "( ) (" gives 2, "( ( )" gives 0, ") (" gives 0.
std::optional<std::size_t> bracket_scan(const std::vector<RuleToken>& tokens, std::string_view open,
                                        std::string_view close, bool skip_quotes) {
  const std::size_t n = tokens.size();
  std::size_t depth = 0, first = 0, k = 0;
  while (k < n) {
    // With skip_quotes, a corner-quoted run, including nested quotes, is skipped whole; a 「 with
    // no matching 」 is not skipped and is checked like any other token.
    if (skip_quotes && tokens[k].surface_text() == "「") {
      std::size_t nest = 1, q = k + 1;
      for (; q < n; ++q) {
        const std::string_view s = tokens[q].surface_text();
        if (s == "「") ++nest;
        if (s == "」" && --nest == 0) break;
      }
      if (q < n) {
        k = q + 1;
        continue;
      }
    }
    const std::string_view s = tokens[k].surface_text();
    if (s == open) {
      if (depth == 0) first = k;
      ++depth;
    } else if (s == close) {
      if (depth == 0) return k;
      --depth;
    }
    ++k;
  }
  if (depth > 0) return first;
  return std::nullopt;
}

}  // namespace youjiyougo_prebuilt
