/*
 * Builds a multi-pattern automaton over the distinct "from" texts of the rules and runs it on each
 * line. Each automaton pattern maps back to the last rule that carries its text. check_line
 * searches the text after any numbering marker and keeps only word-aligned matches that convert to
 * character spans. Matches build up in matches_ across lines until check_document_end moves them
 * into the outputs.
 */
#include <string>
#include <unordered_map>

#include "notation_unify/notation_unify_linter.h"
#include "dravik_lint_core/token_boundaries.h"
#include "common/log/log.h"

namespace notation_unify {

using dravik_lint_core::LintStatus;

// The map keys are string_views into a.rules, which is moved in before the loop and not resized
// afterwards, so the views stay valid. With rules {サーバ→サーバー, サーバ→server}, one pattern is created
// and rule_by_pattern[0] ends as 1.
dravik_lint_core::LintResult<NotationAutomaton> build_notation_automaton(
    std::vector<dravik_lint_core::NotationUnifyRule> rules, kovo::ac::MatchKind kind) {
  NotationAutomaton a;
  a.kind = kind;
  a.rules = std::move(rules);
  // With no rules, the automaton stays absent; check_line then returns at once and reports
  // nothing.
  if (a.rules.empty()) return a;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<kovo::ac::Pattern> patterns;
  for (std::size_t r = 0; r < a.rules.size(); ++r) {
    auto [it, added] = ids.emplace(a.rules[r].from, static_cast<std::uint32_t>(patterns.size()));
    if (added) {
      patterns.push_back({a.rules[r].from, it->second});
      a.rule_by_pattern.push_back(0);
    }
    a.rule_by_pattern[it->second] = static_cast<std::uint32_t>(r);
  }
  kovo::ac::BuildResult built = kovo::ac::Automaton::build(patterns, kind);
  if (!built.ok()) {
    kovo::log::event(kovo::log::Level::Error, "notation_unify", "Failed to build DAAC for notation_unify",
                     {{"error", built.error().text()}});
    return dravik_lint_core::LintError::check_error(built.error().text());
  }
  a.automaton.emplace(std::move(built).value());
  return a;
}

LintStatus NotationUnifyLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  if (!a_.automaton || line.tokens.empty()) return {};
  const std::string_view text = line.text;
  // h is the marker's end, clamped to the line length. Match offsets are relative to
  // text.substr(h), so h is added back below to get offsets in the whole line.
  const std::size_t h = line.numbering_marker ? std::min<std::size_t>(line.numbering_marker->second, text.size()) : 0;
  dravik_lint_core::CharSpanConverter chars(text);
  a_.automaton->for_each_match(text.substr(h), [&](const kovo::ac::Match& m) {
    const std::size_t s = h + m.start, e = h + m.end;
    if (!dravik_lint_core::is_word_aligned(line.tokens, s, e)) return;
    auto span = chars.convert({ctx.block_index, s, e}, ctx.char_offset);
    // A match whose byte range the converter cannot map to characters is dropped rather than
    // reported.
    if (!span) return;
    const dravik_lint_core::NotationUnifyRule& rule = a_.rules[a_.rule_by_pattern[m.value]];
    matches_.push_back({rule.id, rule.from, rule.to, rule.message, *span});
  });
  return {};
}

LintStatus NotationUnifyLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  // The clear after the move leaves matches_ in a known empty state, so a second document end
  // without new lines stores an empty list.
  ctx.outputs.notation_unify = std::move(matches_);
  matches_.clear();
  return {};
}

dravik_lint_core::LintResult<std::unique_ptr<NotationUnifyLinter>> new_notation_unify_linter(
    std::vector<dravik_lint_core::NotationUnifyRule> rules, kovo::ac::MatchKind kind) {
  auto built = build_notation_automaton(std::move(rules), kind);
  if (!built.ok()) return std::move(built).error();
  return std::make_unique<NotationUnifyLinter>(std::move(built).value());
}

}  // namespace notation_unify
