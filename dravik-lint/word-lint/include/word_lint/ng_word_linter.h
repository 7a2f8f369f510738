// The mask-symbol checker "ng_word": runs of blank or mask symbols (○, ×, △,
// _ …) left in a line, each reported as a possible missed correction at level
// Error. Symbols that touch an e-mail address are not reported.
//
// Output in LintOutputs::ng_word: std::vector<LintItem>, in the order found.
//
// Ownership: the linter owns its line cache (4096 line texts, least recently
// used dropped first), which survives runs: a cached entry holds line-relative
// findings and serves the same text in any block at any offset.
// Thread safety: one run at a time, as every Linter. The e-mail pattern is
// compiled once per process and shared.
//
//   auto built = word_lint::new_ng_word_linter();
//   if (!built.ok()) return built.error();
//   store.add_linter(std::move(built).value());
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"
#include "common/lru/lru_cache.h"

namespace word_lint {

inline constexpr std::string_view kNgWordName = "ng_word";
inline constexpr std::size_t kNgWordLineCacheCapacity = 4096;

// The digest of a line text that keys the line cache: (lane B, lane A, bytes).
struct TextCacheKey {
  std::uint64_t b = 0;
  std::uint64_t a = 0;
  std::uint64_t length = 0;
  friend bool operator==(const TextCacheKey&, const TextCacheKey&) = default;
};
TextCacheKey text_cache_key(std::string_view text);

struct TextCacheKeyHash {
  std::size_t operator()(const TextCacheKey& k) const { return k.a ^ (k.b * 0x9e3779b97f4a7c15ULL) ^ k.length; }
};

// "<word>: 修正漏れの可能性があります。"
std::string missed_correction_message(std::string_view word);

class NgWordLinter : public dravik_lint_core::Linter {
 public:
  // `mask_symbols`: sorted, distinct code points.
  explicit NgWordLinter(std::vector<char32_t> mask_symbols)
      : mask_(std::move(mask_symbols)), cache_(kNgWordLineCacheCapacity) {}

  std::string_view name() const override { return kNgWordName; }
  void reset() override { items_.clear(); }
  bool wants_check_line() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

  std::size_t cached_lines() const { return cache_.size(); }
  bool is_cached(std::string_view line_text) { return cache_.get(text_cache_key(line_text)) != nullptr; }

 private:
  std::vector<dravik_lint_core::LintItem> scan(std::string_view text) const;
  bool is_mask(char32_t c) const;

  std::vector<char32_t> mask_;
  std::vector<dravik_lint_core::LintItem> items_;
  kovo::LruCache<TextCacheKey, std::vector<dravik_lint_core::LintItem>, TextCacheKeyHash> cache_;
};

// The linter over the embedded mask-symbol list; the JSON error when the list
// does not read as an array of one-character strings.
dravik_lint_core::LintResult<std::unique_ptr<NgWordLinter>> new_ng_word_linter();
// The same over a given list text (tests reach the failure through it).
dravik_lint_core::LintResult<std::unique_ptr<NgWordLinter>> new_ng_word_linter_from(std::string_view list_json);

}  // namespace word_lint
