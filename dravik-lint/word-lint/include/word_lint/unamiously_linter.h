// The morpheme-pair checker "unamiously": words that the analyser reads as the
// same word (same reading, part of speech, first sub-class, conjugation type
// and form) but that one document writes in several ways (及び and および).
// Nouns and noun-joining prefixes are left out; a built-in pair list maps one
// analysis onto another (the particle オヨビ counts as the conjunction).
// Tokens covered by an ignore rule whose text equals their surface are skipped.
//
// Output in LintOutputs::unamiously: std::vector<dravik_lint_core::VariantFinding>
// (key = the reading, items = one VariantEntry per surface). Always
// stored, possibly empty; no order is fixed.
//
// Thread safety: one run at a time, as every Linter.
//
//   auto built = word_lint::new_unamiously_linter(config.ignore_text_rule);
//   if (!built.ok()) return built.error();
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/linter.h"
#include "dravik_lint_core/linter_outputs.h"
#include "dravik_lint_core/rule_records.h"

namespace word_lint {

inline constexpr std::string_view kUnamiouslyName = "unamiously";

// "*" is an ordinary value, never a wildcard.
struct UnamiousKey {
  std::optional<std::string> reading;
  std::optional<std::string> pos;
  std::optional<std::string> pos1;
  std::optional<std::string> conjugated_type;
  std::optional<std::string> conjugated_form;
  friend bool operator==(const UnamiousKey&, const UnamiousKey&) = default;
  friend auto operator<=>(const UnamiousKey&, const UnamiousKey&) = default;
};

struct UnamiousPair {
  UnamiousKey from;
  UnamiousKey to;
};

class UnamiouslyLinter : public dravik_lint_core::Linter {
 public:
  UnamiouslyLinter(std::vector<UnamiousPair> pairs, std::vector<dravik_lint_core::IgnoreTextRule> ignore)
      : pairs_(std::move(pairs)), ignore_(std::move(ignore)) {}

  std::string_view name() const override { return kUnamiouslyName; }
  void reset() override;
  bool wants_check_document_end() const override { return true; }
  bool wants_check_token() const override { return true; }
  dravik_lint_core::LintStatus check_token(dravik_lint_core::LintContext& ctx,
                                           const dravik_shared::Token& token) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

 private:
  struct FeatureListKey {
    const void* list;
    std::size_t count;
    friend bool operator==(const FeatureListKey&, const FeatureListKey&) = default;
  };
  struct FeatureListKeyHash {
    std::size_t operator()(const FeatureListKey& k) const {
      return std::hash<const void*>()(k.list) ^ (k.count * 0x9e3779b97f4a7c15ULL);
    }
  };
  struct CachedIndex {
    dravik_shared::FeatureList keep_alive;  // the address stays this list's for the run
    std::size_t index;
  };
  // One surface inline; a table once a second surface was seen.
  struct SurfaceStats {
    std::vector<dravik_lint_core::VariantEntry> surfaces;
  };

  bool ignored(std::uint64_t block, std::uint64_t start, std::uint64_t end, std::string_view surface) const;
  std::size_t key_index(const dravik_shared::Token& token);

  std::vector<UnamiousPair> pairs_;
  std::vector<dravik_lint_core::IgnoreTextRule> ignore_;
  std::vector<UnamiousKey> keys_;
  std::map<UnamiousKey, std::size_t> key_index_;
  std::unordered_map<FeatureListKey, CachedIndex, FeatureListKeyHash> feature_cache_;
  std::vector<SurfaceStats> stats_;
};

dravik_lint_core::LintResult<std::unique_ptr<UnamiouslyLinter>> new_unamiously_linter(
    std::vector<dravik_lint_core::IgnoreTextRule> ignore_text_rule);
// The same over a given pair list text (tests reach the failure through it).
dravik_lint_core::LintResult<std::unique_ptr<UnamiouslyLinter>> new_unamiously_linter_from(
    std::string_view pairs_json, std::vector<dravik_lint_core::IgnoreTextRule> ignore_text_rule);

}  // namespace word_lint
