/*
 * Connects the law-name checker to the lint pipeline. Each line's tokens go to the checker along
 * with the block index and character offset. At document end, the checker's findings are moved
 * into the context outputs.
 */
#include "law_name_lint/law_name_linter.h"

namespace law_name_lint {

dravik_lint_core::LintStatus LawNameLinter::check_line(dravik_lint_core::LintContext& ctx,
                                                       const dravik_lint_core::TextLine& line) {
  checker_.check_line(line.tokens, ctx.block_index, ctx.char_offset);
  return {};
}

dravik_lint_core::LintStatus LawNameLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  ctx.outputs.law_name = checker_.take_findings();
  return {};
}

dravik_lint_core::LintResult<std::unique_ptr<LawNameLinter>> build_law_name_linter() {
  CheckerResult built = build_law_name_checker();
  // A failed build is passed on with its message only; the detail is dropped.
  if (!built.ok()) return dravik_lint_core::LintError::check_error(built.error().message());
  return std::make_unique<LawNameLinter>(std::move(built).value());
}

}  // namespace law_name_lint
