/*
 * Runs the facade's checks over a list of texts. It detects each text's language, runs the
 * Japanese store, the English store, or both over all the texts, and merges each run's outputs
 * into one LintResults. It then drops unamiously findings that lie inside oversight findings and
 * memoizes the shared result. check and check_with_cancel both go through
 * check_shared_with_cancel, which returns the memoized results when the texts and the language
 * argument match the last completed check. The cancel callback is polled before any store runs and
 * again between the two store runs, and each store also receives it.
 */
#include <algorithm>
#include <iterator>
#include <tuple>

#include "common/log/log.h"
#include "dravik_lint/dravik_linter.h"
#include "dravik_lint_core/segmentation.h"
#include "facade_span.h"

namespace dravik_lint {

using dravik_lint_core::CancelCallback;
using dravik_lint_core::LanguageBits;
using dravik_lint_core::LintResult;
using dravik_lint_core::LintSpan;
using dravik_lint_core::VariantFinding;

std::string language_debug_text(std::optional<Language> language) {
  if (!language) return "None";
  return "Some(" + std::string(dravik_lint_core::language_text(*language)) + ")";
}

LintResult<std::vector<RunEntry>> run_linters_on_paragraphs(DravikLinter& linter,
                                                            const std::vector<std::string>& texts,
                                                            std::optional<Language> language,
                                                            const CancelCallback& cancel) {
  std::vector<LanguageBits> bits;
  bits.reserve(texts.size());
  for (const std::string& t : texts) bits.push_back(dravik_lint_core::detect_language_cached(t));
  // An empty callback never cancels. Language detection runs for every text before the first poll.
  auto cancelled = [&] { return cancel && cancel(); };
  if (cancelled()) return LintError::cancelled();

  std::vector<RunEntry> entries;
  // With a language given, only that store runs, over every text, with false as its third
  // argument. The detected bits are still passed along to it.
  if (language) {
    auto& store = *language == Language::Ja ? linter.ja_store : linter.en_store;
    auto r = store.run(texts, bits, false, cancel);
    if (!r.ok()) return std::move(r).error();
    entries.push_back({*language, std::move(r).value()});
    return entries;
  }
  bool any_ja = false, any_en = false;
  // This code reads bit 1 as Japanese and bit 2 as English, so a text whose bits are 3 sets both
  // flags at once and ends the scan.
  for (LanguageBits b : bits) {
    any_ja = any_ja || (b & 1);
    any_en = any_en || (b & 2);
    if (any_ja && any_en) break;
  }
  // Each store gets true as its third argument when the other language was also detected. If no
  // text sets either bit, neither store runs and an empty list is returned. When both run, the
  // Japanese entry comes first.
  if (any_ja) {
    auto r = linter.ja_store.run(texts, bits, any_en, cancel);
    if (!r.ok()) return std::move(r).error();
    entries.push_back({Language::Ja, std::move(r).value()});
  }
  if (cancelled()) return LintError::cancelled();
  if (any_en) {
    auto r = linter.en_store.run(texts, bits, any_ja, cancel);
    if (!r.ok()) return std::move(r).error();
    entries.push_back({Language::En, std::move(r).value()});
  }
  return entries;
}

namespace {

// Appends one run's list to the gathered one; an empty list adds nothing, so
// a check that found nothing anywhere stays absent from the results.
template <class T>
void append_list(std::optional<std::vector<T>>& into, std::optional<std::vector<T>>& from) {
  // from is left in a moved-from state; merge_run_entry owns the entry it drains, so no caller's
  // data is touched.
  if (!from || from->empty()) return;
  if (!into) {
    into = std::move(*from);
  } else {
    std::move(from->begin(), from->end(), std::back_inserter(*into));
  }
}

void append_references(std::optional<dravik_lint_core::ReferenceResolverOutput>& into,
                       std::optional<dravik_lint_core::ReferenceResolverOutput>& from) {
  // A resolver output with neither definitions nor undefined referrers counts as empty and, like
  // an empty list, adds nothing.
  if (!from || (from->definitions.empty() && from->undefined_referrers.empty())) return;
  if (!into) {
    into = std::move(*from);
    return;
  }
  std::move(from->definitions.begin(), from->definitions.end(), std::back_inserter(into->definitions));
  std::move(from->undefined_referrers.begin(), from->undefined_referrers.end(),
            std::back_inserter(into->undefined_referrers));
}

}  // namespace

// Entries are merged in list order, so when both stores ran, Japanese findings precede English
// ones within each category.
void merge_run_entry(LintResults& results, RunEntry entry) {
  dravik_lint_core::LintOutputs& out = entry.output.outputs;
  append_references(results.reference_resolver, out.reference_resolver);
  // The Japanese and English word checks share one result list.
  append_list(results.ng_word, out.ng_word);
  // English word findings land after the Japanese ones in the same ng_word list.
  append_list(results.ng_word, out.ngword_en);
  append_list(results.unamiously, out.unamiously);
  append_list(results.oversight, out.oversight);
  append_list(results.youjiyougo, out.youjiyougo);
  append_list(results.notation_unify, out.notation_unify);
  append_list(results.passive_voice, out.passive_voice);
  append_list(results.active_voice, out.active_voice);
  append_list(results.law_name, out.law_name);
  // out.prh is not part of the results: the prh rules run in a store of their
  // own whose route reads that member directly.
  if (!results.document && entry.output.document) results.document = std::move(entry.output.document);
}

namespace {

// Flattens every item's spans and sorts them by block, then start, then end, so that two findings
// can be compared in one forward walk.
std::vector<LintSpan> sorted_spans(const VariantFinding& f) {
  std::vector<LintSpan> spans;
  for (const auto& e : f.items) spans.insert(spans.end(), e.spans.begin(), e.spans.end());
  std::sort(spans.begin(), spans.end(), [](const LintSpan& a, const LintSpan& b) {
    return std::tie(a.block, a.start, a.end) < std::tie(b.block, b.start, b.end);
  });
  return spans;
}

}  // namespace

void drop_unamiously_within_oversight(LintResults& results) {
  if (!results.oversight || !results.unamiously) return;
  std::vector<std::vector<LintSpan>> oversight;
  for (const auto& f : *results.oversight) oversight.push_back(sorted_spans(f));
  std::vector<VariantFinding> kept;
  for (auto& finding : *results.unamiously) {
    const std::vector<LintSpan> s = sorted_spans(finding);
    bool inside = false;
    for (const auto& l : oversight) {
      // The walk advances through both sorted lists. It moves past an oversight span that lies in
      // an earlier block, or that starts and ends before the unamiously span. Otherwise it moves
      // to the next unamiously span. For example, d = {0, 0-2} and g = {0, 3-5} advances j, while
      // d = {0, 2-8} and g = {0, 3-5} marks the finding as inside.
      std::size_t j = 0, k = 0;
      while (!inside && j < l.size() && k < s.size()) {
        const LintSpan& d = l[j];
        const LintSpan& g = s[k];
        if (d.block == g.block && d.start <= g.start && d.end >= g.end) {
          inside = true;
        } else if (d.block < g.block || (d.start < g.start && d.end < g.end)) {
          ++j;
        } else {
          ++k;
        }
      }
      if (inside) break;
    }
    // Kept findings stay in their original order; a dropped finding is discarded entirely, not
    // only its inner span.
    if (!inside) kept.push_back(std::move(finding));
  }
  results.unamiously = std::move(kept);
}

LintResult<std::shared_ptr<const LintResults>> check_shared_with_cancel(
    DravikLinter& linter, const std::vector<std::string>& texts, std::optional<Language> language,
    const CancelCallback& cancel) {
  FacadeSpan span("check_shared_with_cancel", "lang", [&] { return language_debug_text(language); });
  kovo::log::event(kovo::log::Level::Info, kLogTarget, "Start checking");
  // This poll runs before the memo lookup, so a cancelled call fails even when the memo would have
  // answered.
  if (cancel && cancel()) return LintError::cancelled();
  std::vector<std::pair<dravik_lint_core::Fingerprint128, std::uint64_t>> keys;
  keys.reserve(texts.size());
  // Each key pairs the fingerprint with the byte length, which keeps apart texts like "a" and
  // "a\0" that share a fingerprint.
  for (const std::string& t : texts) keys.emplace_back(dravik_lint_core::fingerprint128(t), t.size());
  // A hit must also hold the same texts: equal fingerprints alone never decide.
  if (linter.memo && linter.memo->language == language && linter.memo->keys == keys &&
      linter.memo->texts == texts) {
    // A hit hands back the same shared object, and no store runs.
    return linter.memo->results;
  }
  // Any failure, cancellation included, returns before the memo is touched, so the previous memo
  // survives.
  auto entries = run_linters_on_paragraphs(linter, texts, language, cancel);
  if (!entries.ok()) return std::move(entries).error();
  LintResults results;
  for (RunEntry& entry : entries.value()) merge_run_entry(results, std::move(entry));
  drop_unamiously_within_oversight(results);
  auto shared = std::make_shared<const LintResults>(std::move(results));
  // The memo is replaced only after a complete run. The texts are copied so that the next call can
  // compare them in full.
  linter.memo = RunMemo{std::move(keys), texts, language, shared};
  return std::shared_ptr<const LintResults>(shared);
}

LintResult<LintResults> check_with_cancel(DravikLinter& linter, const std::vector<std::string>& texts,
                                          std::optional<Language> language,
                                          const CancelCallback& cancel) {
  FacadeSpan span("check_with_cancel", "lang", [&] { return language_debug_text(language); });
  auto shared = check_shared_with_cancel(linter, texts, language, cancel);
  if (!shared.ok()) return std::move(shared).error();
  // Returns a copy of the shared results, so a caller that edits it cannot change what the memo
  // returns later.
  return LintResults(*shared.value());
}

LintResult<LintResults> check(DravikLinter& linter, const std::vector<std::string>& texts,
                              std::optional<Language> language) {
  FacadeSpan span("check", "lang", [&] { return language_debug_text(language); });
  // A callback that always returns false, so this path is never cancelled.
  return check_with_cancel(linter, texts, language, [] { return false; });
}

}  // namespace dravik_lint
