/*
 * Fills a LinterFactories table with one constructor per linter kind. Each constructor calls its
 * module's builder and hands back a LinterBuild, which holds either a base Linter pointer or the
 * builder's error. The facade calls these entries when it builds its stores. Builders that return
 * a typed result go through upcast. Builders already returning a LinterBuild, and linters built
 * directly with make_unique, are returned as they are.
 */
#include "dravik_lint/linter_factories.h"

#include <memory>
#include <utility>

#include "dravik_lint_core/rule_records.h"
#include "kovo_ac/automaton.h"
#include "law_name_lint/law_name_linter.h"
#include "notation_unify/notation_unify_linter.h"
#include "reference_resolver/en_resolver.h"
#include "reference_resolver/ja_resolver.h"
#include "voice_lint/voice_linters.h"
#include "word_lint/ng_word_linter.h"
#include "word_lint/ngword_en_linter.h"
#include "word_lint/oversight_linter.h"
#include "word_lint/unamiously_linter.h"

namespace dravik_lint {

namespace {

// Turns a result holding a concrete linter pointer into a LinterBuild. A failed result passes its
// error through unchanged. A successful one has its pointer moved into a base-class pointer.
template <class T>
LinterBuild upcast(dravik_lint_core::LintResult<std::unique_ptr<T>> built) {
  // The error branch must come first, because value() is only taken from a result that is ok.
  if (!built.ok()) return std::move(built).error();
  return std::unique_ptr<dravik_lint_core::Linter>(std::move(built).value());
}

}  // namespace

LinterFactories all_linter_factories() {
  LinterFactories f;
  f.new_ng_word_linter = [] { return upcast(word_lint::new_ng_word_linter()); };
  f.new_ngword_en_linter = []() -> LinterBuild { return word_lint::new_ngword_en_linter(); };
  f.new_oversight_linter = [](bool english) { return upcast(word_lint::new_oversight_linter(english)); };
  f.new_unamiously_linter = [](std::vector<dravik_lint_core::IgnoreTextRule> ignore) {
    return upcast(word_lint::new_unamiously_linter(std::move(ignore)));
  };
  f.new_reference_resolver_ja = [](bool suppress_generic) -> LinterBuild {
    return reference_resolver::new_reference_resolver_ja(suppress_generic);
  };
  f.new_reference_resolver_en = []() -> LinterBuild { return reference_resolver::new_reference_resolver_en(); };
  f.new_notation_unify_linter = [](std::vector<dravik_lint_core::NotationUnifyRule> rules, int mode) {
    // Mode 0 selects standard matching. Any other value selects leftmost-longest matching, so mode
    // 1 and mode 7 behave the same.
    const auto kind = mode == 0 ? kovo::ac::MatchKind::Standard : kovo::ac::MatchKind::LeftmostLongest;
    return upcast(notation_unify::new_notation_unify_linter(std::move(rules), kind));
  };
  // These two linters are built in place and have no failing path here, so their LinterBuild is
  // always ok.
  f.new_passive_voice_linter = [](bool aggressive) -> LinterBuild {
    return std::make_unique<voice_lint::PassiveVoiceLinter>(aggressive);
  };
  f.new_active_voice_linter = []() -> LinterBuild { return std::make_unique<voice_lint::ActiveVoiceLinter>(); };
  // This entry fills the build_law_name_checker slot. When law_name is on and this slot is empty,
  // create fails, as the facade tests show.
  f.build_law_name_checker = [] { return upcast(law_name_lint::build_law_name_linter()); };
  return f;
}

}  // namespace dravik_lint
