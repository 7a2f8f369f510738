// The law-name checker as a linter of the lint framework ("law_name").
//
// It answers only check_line and check_document_end: each line's findings are
// gathered, and at the end of the document the list (std::vector of
// LawNameSuggestion) is stored in LintOutputs::law_name of the run,
// replacing anything stored there before.
//
// Ownership: the linter owns its LawNameChecker. Building one is expensive
// (the index is decompressed and decoded), so a service builds the store that
// holds it once and keeps it.
// Thread safety: as every Linter, one run at a time.
//
//   auto built = law_name_lint::build_law_name_linter();
//   if (!built.ok()) return built.error();
//   store.add_linter(std::move(built).value());
#pragma once

#include <memory>
#include <string_view>

#include "dravik_lint_core/linter.h"
#include "law_name_lint/checker.h"

namespace law_name_lint {

inline constexpr std::string_view kLawNameLinterName = "law_name";

class LawNameLinter : public dravik_lint_core::Linter {
 public:
  explicit LawNameLinter(LawNameChecker checker) : checker_(std::move(checker)) {}

  std::string_view name() const override { return kLawNameLinterName; }
  void reset() override { checker_.reset(); }
  bool wants_check_line() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

  const LawNameChecker& checker() const { return checker_; }

 private:
  LawNameChecker checker_;
};

// Builds the linter over the data carried in the program; a construction
// failure is the framework's message error with the checker's text.
dravik_lint_core::LintResult<std::unique_ptr<LawNameLinter>> build_law_name_linter();

}  // namespace law_name_lint
