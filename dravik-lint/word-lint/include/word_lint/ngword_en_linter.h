// The English placeholder checker "ngword_en": template placeholders left in
// English contract text ([DATE], {Party Name}, <EFFECTIVE DATE>, [●●●]),
// reported at level Warning with the same message as "ng_word".
//
// A bracketed text counts when it is written in capitals (A-Z, ● and white
// space only, the empty text included) or when, upper-cased, it is one of
// the 130 built-in placeholder words.
//
// Output in LintOutputs::ngword_en: std::vector<LintItem>, in the order found.
// Thread safety: one run at a time; the patterns are shared process-wide.
//
//   store.add_linter(word_lint::new_ngword_en_linter());
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"

namespace word_lint {

inline constexpr std::string_view kNgwordEnName = "ngword_en";

class NgWordEnLinter : public dravik_lint_core::Linter {
 public:
  explicit NgWordEnLinter(std::unordered_set<std::string> placeholder_words)
      : words_(std::move(placeholder_words)) {}

  std::string_view name() const override { return kNgwordEnName; }
  void reset() override { items_.clear(); }
  bool wants_check_line() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

  std::size_t placeholder_word_count() const { return words_.size(); }

 private:
  std::unordered_set<std::string> words_;
  std::vector<dravik_lint_core::LintItem> items_;
};

// Over the embedded placeholder list. Never fails: an unreadable list gives
// an empty word set, and only the capitals rule reports.
std::unique_ptr<NgWordEnLinter> new_ngword_en_linter();
std::unique_ptr<NgWordEnLinter> new_ngword_en_linter_from(std::string_view list_json);

}  // namespace word_lint
