// The lint facade: one Japanese and one English LintStore filled from a
// LinterConfig, the checks that run them over texts, and the results gathered
// check by check, with a memo of the last check.
//
// Ownership: the facade owns its stores, which own their linters and
// tokenizers. Shared results stay alive while the memo or a caller holds them.
// Thread safety: every function taking DravikLinter& needs exclusive use of
// the facade (the caller keeps a lock per facade); different facades may be
// used on different threads at once.
//
//   auto built = dravik_lint::create(std::move(ja), std::move(en), config, factories);
//   if (!built.ok()) return built.error().display_text();
//   auto results = dravik_lint::check(built.value(), texts, std::nullopt);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravik_lint/linter_config.h"
#include "dravik_lint_core/lint_store.h"
#include "dravik_lint_core/linter_outputs.h"
#include "dravik_lint_core/rule_records.h"
#include "dravik_lint_core/token_cache.h"
#include "dravik_shared/tokenizer.h"

namespace dravik_lint {

using dravik_lint_core::Language;
using dravik_lint_core::LintError;
using LinterBuild = dravik_lint_core::LintResult<std::unique_ptr<dravik_lint_core::Linter>>;

// Constructors of the word, voice, term and law-name linters, supplied by the
// libraries that implement them. A configured linter whose constructor is
// missing makes create() fail with a CheckError naming it.
struct LinterFactories {
  std::function<LinterBuild()> new_ng_word_linter;
  std::function<LinterBuild()> new_ngword_en_linter;
  std::function<LinterBuild(bool english)> new_oversight_linter;
  std::function<LinterBuild(std::vector<dravik_lint_core::IgnoreTextRule>)> new_unamiously_linter;
  std::function<LinterBuild(bool suppress_generic)> new_reference_resolver_ja;
  std::function<LinterBuild()> new_reference_resolver_en;
  // Mode 0: every overlapping match; mode 1: leftmost.
  std::function<LinterBuild(std::vector<dravik_lint_core::NotationUnifyRule>, int mode)> new_notation_unify_linter;
  std::function<LinterBuild(bool aggressive)> new_passive_voice_linter;
  std::function<LinterBuild()> new_active_voice_linter;
  std::function<LinterBuild()> build_law_name_checker;
};

struct LintResults {
  std::optional<dravik_lint_core::LintDocument> document;
  std::optional<std::vector<dravik_lint_core::LintItem>> ng_word;
  std::optional<std::vector<dravik_lint_core::VariantFinding>> unamiously;
  std::optional<std::vector<dravik_lint_core::VariantFinding>> oversight;
  std::optional<dravik_lint_core::ReferenceResolverOutput> reference_resolver;
  std::optional<std::vector<dravik_lint_core::LintItem>> youjiyougo;
  std::optional<std::vector<dravik_lint_core::NotationUnifyMatch>> notation_unify;
  std::optional<dravik_lint_core::VoiceLintOutput> passive_voice;
  std::optional<dravik_lint_core::VoiceLintOutput> active_voice;
  std::optional<std::vector<dravik_lint_core::LawNameSuggestion>> law_name;
};

// The last completed check: its texts (kept, so a hit compares them), the
// language argument and the shared results.
struct RunMemo {
  std::vector<std::pair<dravik_lint_core::Fingerprint128, std::uint64_t>> keys;
  std::vector<std::string> texts;
  std::optional<Language> language;
  std::shared_ptr<const LintResults> results;
};

struct DravikLinter {
  dravik_lint_core::LintStore ja_store;
  dravik_lint_core::LintStore en_store;
  std::optional<RunMemo> memo;
  LinterFactories factories;
};

dravik_lint_core::LintResult<DravikLinter> create(
    std::unique_ptr<dravik_shared::Tokenizer> ja_tokenizer,
    std::unique_ptr<dravik_shared::Tokenizer> en_tokenizer, const LinterConfig& config,
    LinterFactories factories = {});

// Replaces (or appends) the Japanese notation-unification linter; the memo is
// dropped. On error the facade is unchanged.
dravik_lint_core::LintStatus build_notation_unify_store(DravikLinter& linter,
                                                        std::vector<dravik_lint_core::NotationUnifyRule> rules);

struct RunEntry {
  Language language;
  dravik_lint_core::LintRunOutput output;
};

dravik_lint_core::LintResult<std::vector<RunEntry>> run_linters_on_paragraphs(
    DravikLinter& linter, const std::vector<std::string>& texts, std::optional<Language> language,
    const dravik_lint_core::CancelCallback& cancel);

dravik_lint_core::LintResult<std::shared_ptr<const LintResults>> check_shared_with_cancel(
    DravikLinter& linter, const std::vector<std::string>& texts, std::optional<Language> language,
    const dravik_lint_core::CancelCallback& cancel);

dravik_lint_core::LintResult<LintResults> check_with_cancel(
    DravikLinter& linter, const std::vector<std::string>& texts, std::optional<Language> language,
    const dravik_lint_core::CancelCallback& cancel);

dravik_lint_core::LintResult<LintResults> check(DravikLinter& linter,
                                                const std::vector<std::string>& texts,
                                                std::optional<Language> language);

// Appends one run's outputs to results, check by check (ng_word and ngword_en
// into the one ng_word list); the first run's document is kept.
void merge_run_entry(LintResults& results, RunEntry entry);

// Drops unamiously findings with a span inside an oversight finding's span.
void drop_unamiously_within_oversight(LintResults& results);

// "None", "Some(Ja)" or "Some(En)".
std::string language_debug_text(std::optional<Language> language);

}  // namespace dravik_lint
