// The English defined-term resolver "reference_resolver": definitions such as
// "Agreement" means …, the Services shall be defined as …, hereinafter referred
// to as the "Seller", collectively, the "Parties", …, known as "Project X",
// and (the "Buyer" or "Purchaser"); and, from each definition on, the uses of
// its term independent of letter case and number (Service: services,
// SERVICES), matched on the tokens' singular base forms (feature 6).
//
// Output in LintOutputs::reference_resolver: ReferenceResolverOutput (types.h), with
// empty referees and no undefined referrers.
// Thread safety: one run at a time; the stop words and the singular cache
// (1000 words, behind a lock) are shared process-wide.
//
//   store.add_linter(reference_resolver::new_reference_resolver_en());
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dravik_lint_core/linter.h"
#include "reference_resolver/types.h"

namespace reference_resolver {

// Lower-cased word -> its singular, through the process-wide cache.
std::string cached_singular(const std::string& lower_word);

class EnReferenceResolver : public dravik_lint_core::Linter {
 public:
  std::string_view name() const override { return kReferenceResolverName; }
  void reset() override;
  bool wants_check_line() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

 private:
  void index_new_terms();

  std::vector<Definition> definitions_;
  std::vector<SpannedText> undefined_;
  std::vector<Occurrence> pending_;
  std::vector<std::size_t> word_counts_;
  std::map<std::string, std::vector<std::string>, std::less<>> term_forms_;
  std::size_t indexed_count_ = 0;
  std::map<std::string, std::size_t, std::less<>> term_index_;
};

std::unique_ptr<EnReferenceResolver> new_reference_resolver_en();

}  // namespace reference_resolver
