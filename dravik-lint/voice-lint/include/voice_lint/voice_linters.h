// The voice checkers over a line's Japanese tokens, both at level Info:
//   "passive_voice"  a verb with the passive auxiliary れる/られる (規定される),
//                    with the active form as suggestion; a plain verb counts
//                    only after により/によって in the same sentence, or always
//                    when the checker is aggressive;
//   "active_voice"   a サ変 noun + する with an object marked by を earlier in
//                    the sentence (契約を締結する), with the passive form as
//                    suggestion.
// Each finding goes into the checker's own member of the run's outputs at
// once; a run without findings leaves that member empty.
//
// Thread safety: no state besides the aggressive flag; one run at a time.
//
//   store.add_linter(std::make_unique<voice_lint::PassiveVoiceLinter>(aggressive));
//   store.add_linter(std::make_unique<voice_lint::ActiveVoiceLinter>());
#pragma once

#include <string_view>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"
#include "dravik_lint_core/linter_outputs.h"

namespace voice_lint {

inline constexpr std::string_view kPassiveVoiceName = "passive_voice";
inline constexpr std::string_view kActiveVoiceName = "active_voice";

class PassiveVoiceLinter : public dravik_lint_core::Linter {
 public:
  explicit PassiveVoiceLinter(bool aggressive) : aggressive_(aggressive) {}
  std::string_view name() const override { return kPassiveVoiceName; }
  bool wants_check_line() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;

 private:
  bool aggressive_;
};

class ActiveVoiceLinter : public dravik_lint_core::Linter {
 public:
  std::string_view name() const override { return kActiveVoiceName; }
  bool wants_check_line() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
};

}  // namespace voice_lint
