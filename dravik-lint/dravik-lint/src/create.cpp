/*
 * Builds the lint facade from a LinterConfig. It creates one store per language and adds linters
 * row by row in a fixed order; each linter comes from the factory table, except youjiyougo, which
 * comes from the built-in DSL builder. A configured linter with no constructor, or a constructor
 * that fails, ends construction with that error. build_notation_unify_store reuses the stored
 * factory table to hand another Japanese notation-unification linter to the Japanese store, then
 * drops the memo.
 */
#include <string>

#include "common/log/log.h"
#include "dravik_lint/dravik_linter.h"
#include "dravik_lint_core/rule_records.h"
#include "facade_span.h"
#include "youjiyougo/dsl_linter.h"

namespace dravik_lint {

using dravik_lint_core::LintResult;
using dravik_lint_core::LintStatus;
using dravik_lint_core::LintStore;

namespace {

template <class F, class... Args>
LinterBuild call_factory(const F& factory, std::string_view name, Args&&... args) {
  // An empty std::function is never called; instead the name goes into a CheckError such as
  // "Linter not available in this build: ng_word".
  if (!factory) {
    return LintError::check_error("Linter not available in this build: " + std::string(name));
  }
  return factory(std::forward<Args>(args)...);
}

}  // namespace

LintResult<DravikLinter> create(std::unique_ptr<dravik_shared::Tokenizer> ja_tokenizer,
                                std::unique_ptr<dravik_shared::Tokenizer> en_tokenizer,
                                const LinterConfig& config, LinterFactories factories) {
  FacadeSpan span("create", "config", [&] { return debug_text(config); });
  kovo::log::event(kovo::log::Level::Info, kLogTarget, "Creating linter");
  // The factories are moved into the facade so that build_notation_unify_store can reuse them
  // later. f therefore refers to the facade's copy, not to the moved-from parameter.
  DravikLinter linter{LintStore(std::move(ja_tokenizer), Language::Ja, config.output_document),
                      LintStore(std::move(en_tokenizer), Language::En, config.output_document),
                      std::nullopt, std::move(factories)};
  const LinterFactories& f = linter.factories;
  // Each row is built and added before the next is looked at; the first
  // failure ends construction and releases everything built so far.
  auto add = [](LintStore& store, LinterBuild built) -> LintStatus {
    if (!built.ok()) return std::move(built).error();
    store.add_linter(std::move(built).value());
    return {};
  };
// On failure the macro returns from create itself, so the partly filled facade is destroyed along
// with every linter already added.
#define KOVO_ADD(cond, store, build)                  \
  if (cond) {                                         \
    LintStatus s = add(linter.store, build);          \
    if (!s.ok()) return std::move(s).error();         \
  }
  // The same ng_word constructor is called once per store, and ngword_en is added only to the
  // English store after it. Row order is the order in which each store receives its linters.
  KOVO_ADD(config.ng_word, ja_store, call_factory(f.new_ng_word_linter, "ng_word"));
  KOVO_ADD(config.ng_word, en_store, call_factory(f.new_ng_word_linter, "ng_word"));
  KOVO_ADD(config.ng_word, en_store, call_factory(f.new_ngword_en_linter, "ngword_en"));
  KOVO_ADD(config.oversight_ja, ja_store, call_factory(f.new_oversight_linter, "oversight", false));
  KOVO_ADD(config.unamiously, ja_store,
           call_factory(f.new_unamiously_linter, "unamiously", config.ignore_text_rule));
  KOVO_ADD(config.reference_resolver_ja, ja_store,
           call_factory(f.new_reference_resolver_ja, "reference_resolver",
                        config.reference_resolver_suppress_generic_ja));
  KOVO_ADD(config.oversight_en, en_store, call_factory(f.new_oversight_linter, "oversight", true));
  KOVO_ADD(config.reference_resolver_en, en_store,
           call_factory(f.new_reference_resolver_en, "reference_resolver"));
  // youjiyougo does not go through the factory table, so a missing factory can never fail here;
  // only the builder's own error can.
  if (config.youjiyougo) {
    auto built = youjiyougo::build_builtin_youjiyougo_dsl_linter(config.youjiyougo_keihyo);
    if (!built.ok()) return std::move(built).error();
    linter.ja_store.add_linter(std::move(built).value());
  }
  KOVO_ADD(config.notation_unify_ja, ja_store,
           call_factory(f.new_notation_unify_linter, "notation_unify", config.notation_unify_rules_ja, 0));
  KOVO_ADD(config.notation_unify_en, en_store,
           call_factory(f.new_notation_unify_linter, "notation_unify", config.notation_unify_rules_en, 1));
  KOVO_ADD(config.passive_voice, ja_store,
           call_factory(f.new_passive_voice_linter, "passive_voice", config.passive_voice_aggressive));
  KOVO_ADD(config.active_voice, ja_store, call_factory(f.new_active_voice_linter, "active_voice"));
  KOVO_ADD(config.law_name, ja_store, call_factory(f.build_law_name_checker, "law_name"));
#undef KOVO_ADD
  return linter;
}

// Always mode 0 into the Japanese store. The memo is cleared only on success, because memoized
// results were produced without this linter.
LintStatus build_notation_unify_store(DravikLinter& linter, std::vector<dravik_lint_core::NotationUnifyRule> rules) {
  LinterBuild built =
      call_factory(linter.factories.new_notation_unify_linter, "notation_unify", std::move(rules), 0);
  if (!built.ok()) return std::move(built).error();
  linter.ja_store.add_linter(std::move(built).value());
  linter.memo.reset();
  return {};
}

}  // namespace dravik_lint
