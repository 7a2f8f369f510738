// PrebuiltYoujiyougoLinter: the built-in usage rules, compiled ahead of time
// and embedded in the program, checked line by line. Two variants share one
// decoded rule set: JBN (every message) and KEIHYO (the KEIHYO selection,
// ordered as that selection orders it).
//
// Ownership: the linter holds a shared handle to the process-wide rule sets,
// its own line cache (4096 lines, kept across runs) and two workspaces.
// Thread safety: one run at a time per instance; instances may run on
// different threads at once (the rule sets are read-only).
//
//   auto built = new_prebuilt_youjiyougo_linter(RuleVariant::JBN);
//   if (!built.ok()) return built.error();     // the decoding failure's text
//   store.add_linter(std::move(built).value());
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"
#include "youjiyougo_prebuilt/compiled_rules.h"
#include "youjiyougo_prebuilt/matcher.h"

namespace youjiyougo_prebuilt {

enum class RuleVariant : std::uint8_t { JBN = 0, KEIHYO = 1 };

inline constexpr std::size_t kPrebuiltLineCacheSize = 4096;
// The error of a line whose evaluation went past the matcher's bounds.
inline constexpr std::string_view kEvaluationBoundText = "compiled pattern evaluation exceeds its bounds";

class PrebuiltLineCache;

class PrebuiltYoujiyougoLinter : public dravik_lint_core::Linter {
 public:
  PrebuiltYoujiyougoLinter(std::shared_ptr<const BuiltinRuleSets> rules, RuleVariant variant);
  ~PrebuiltYoujiyougoLinter() override;
  PrebuiltYoujiyougoLinter(const PrebuiltYoujiyougoLinter&) = delete;
  PrebuiltYoujiyougoLinter& operator=(const PrebuiltYoujiyougoLinter&) = delete;

  std::string_view name() const override { return "youjiyougo"; }
  bool wants_check_line() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;

  RuleVariant variant() const { return variant_; }
  const std::shared_ptr<const BuiltinRuleSets>& rule_sets() const { return rules_; }
  std::uint64_t cache_hits() const { return hits_; }
  std::uint64_t cache_misses() const { return misses_; }

  // The rules' findings relative to the line (block 0), without the cache;
  // check_line adds those of the raw-text checks (dravik_lint_core/text_checks.h).
  dravik_lint_core::LintResult<std::vector<dravik_lint_core::LintItem>> evaluate_line(
      const std::vector<dravik_shared::Token>& tokens);

 private:
  std::shared_ptr<const BuiltinRuleSets> rules_;
  RuleVariant variant_;
  MatchWorkspace message_ws_;
  MatchWorkspace preprocess_ws_;
  std::unique_ptr<PrebuiltLineCache> cache_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// Builds a linter over the embedded rule sets (decoded once per process).
dravik_lint_core::LintResult<std::unique_ptr<PrebuiltYoujiyougoLinter>> new_prebuilt_youjiyougo_linter(
    RuleVariant variant);
// The same over a given pair (tests, tools).
std::unique_ptr<PrebuiltYoujiyougoLinter> new_prebuilt_linter_over(std::shared_ptr<const BuiltinRuleSets> rules,
                                                                  RuleVariant variant);

// The rewritten tokens of a line (merge phrases, then conversions).
dravik_lint_core::LintStatus preprocess_line_tokens(const CompiledRuleSet& rules, MatchWorkspace& ws,
                                                    std::vector<RuleToken>& tokens);

// Bracket scan over a line: the token position to report, if any.
std::optional<std::size_t> bracket_scan(const std::vector<RuleToken>& tokens, std::string_view open,
                                        std::string_view close, bool skip_quotes);

struct WalkResult {
  bool matched = false;
  std::size_t end = 0;
  bool has_span = false;
  std::size_t span_start = 0, span_end = 0;
};
// The linear step walk with the simple-node evaluator.
WalkResult linear_walk(const CompiledRuleSet& rules, const LinearPattern& pattern,
                       const std::vector<RuleToken>& tokens, std::size_t start, MatchWorkspace& ws);

}  // namespace youjiyougo_prebuilt
