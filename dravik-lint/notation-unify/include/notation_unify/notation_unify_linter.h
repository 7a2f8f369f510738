// The notation unification checker "notation_unify": every word-aligned
// occurrence of a rule's "from" text in a line, reported with the rule's "to"
// text, message and id. A leading article heading (第1条 …) is not searched.
//
// Standard matching (Japanese and posted rules) reports every occurrence,
// overlapping and nested ones, ordered by end and longest first at one end;
// leftmost-longest (English rules) reports non-overlapping occurrences, the
// longest at each start. When several rules share a "from" text, the last of
// them is reported.
//
// Output in LintOutputs::notation_unify: std::vector<dravik_lint_core::NotationUnifyMatch>.
// Thread safety: one run at a time; the automaton is read-only after building.
//
//   auto built = notation_unify::new_notation_unify_linter(rules, kovo::ac::MatchKind::Standard);
//   if (!built.ok()) return built.error();   // e.g. a rule with an empty "from"
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/linter.h"
#include "dravik_lint_core/linter_outputs.h"
#include "dravik_lint_core/rule_records.h"
#include "kovo_ac/automaton.h"

namespace notation_unify {

inline constexpr std::string_view kNotationUnifyName = "notation_unify";

struct NotationAutomaton {
  std::vector<dravik_lint_core::NotationUnifyRule> rules;
  std::optional<kovo::ac::Automaton> automaton;  // absent for an empty rule list
  std::vector<std::uint32_t> rule_by_pattern;
  kovo::ac::MatchKind kind = kovo::ac::MatchKind::Standard;
};

// Fails with the builder's text (logged with target notation_unify as
// "Failed to build DAAC for notation_unify: " + text).
dravik_lint_core::LintResult<NotationAutomaton> build_notation_automaton(
    std::vector<dravik_lint_core::NotationUnifyRule> rules, kovo::ac::MatchKind kind);

class NotationUnifyLinter : public dravik_lint_core::Linter {
 public:
  explicit NotationUnifyLinter(NotationAutomaton automaton) : a_(std::move(automaton)) {}

  std::string_view name() const override { return kNotationUnifyName; }
  void reset() override { matches_.clear(); }
  bool wants_check_line() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

 private:
  NotationAutomaton a_;
  std::vector<dravik_lint_core::NotationUnifyMatch> matches_;
};

dravik_lint_core::LintResult<std::unique_ptr<NotationUnifyLinter>> new_notation_unify_linter(
    std::vector<dravik_lint_core::NotationUnifyRule> rules, kovo::ac::MatchKind kind);

}  // namespace notation_unify
