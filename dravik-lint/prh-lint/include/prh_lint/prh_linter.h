// The prh rule checker "PrhLint": each line against a user's rules; every
// variant a rule's patterns find becomes a Warning whose message is the
// rule's expected text ($1, $2 … filled from the match) and whose replaceTo is
// the rule's own message.
//
// A pattern written /…/ is a regular expression (PCRE2 dialect, run with a
// match limit: a search that hits it ends that pattern's search on the line);
// any other pattern is plain text. A rule without patterns matches its
// expected text letter-case and width insensitively. A match equal to the
// expected text is not reported; wordBoundary rules count only matches whose
// ends are token boundaries; regexpMustEmpty "$N" drops matches whose group N
// is not empty.
//
// Output in LintOutputs::prh: std::vector<LintItem>, in pattern order and, within
// a pattern, by position.
//
// Ownership: the linter shares its rule records between their patterns.
// Thread safety: one run at a time; compiled expressions are immutable.
//
//   auto built = prh_lint::build_prh_lint(std::move(rules));
//   if (!built.ok()) return built.error();     // a pattern that does not compile
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter.h"
#include "kovo_ac/automaton.h"
#include "kovo_regex/regex.h"
#include "prh_lint/rules.h"

namespace prh_lint {

inline constexpr std::string_view kPrhLintName = "PrhLint";
inline constexpr std::string_view kRegexMustEmptyError = "regex_must_empty must be in the form of $1";

// Work bounds of one check. Every search first runs under kCheapMatchLimit;
// one that needs more is run again under its pattern's own limit, at most
// kFullSearchesPerLine times per line, so a line costs at most that many
// full searches besides its cheap ones. A search that still hits a limit
// ends its pattern's matches on that line; more than kLimitHitsPerCheck such
// searches in one check fail it with kPrhSearchBudgetError, since text
// that makes patterns backtrack on line after line is no document.
inline constexpr std::uint32_t kCheapMatchLimit = 10'000;
inline constexpr std::uint32_t kFullSearchesPerLine = 4;
inline constexpr std::uint32_t kLimitHitsPerCheck = 64;
inline constexpr std::string_view kPrhSearchBudgetError =
    "prh patterns hit the regex match limit more than 64 times in one check; the text is refused";

// The regular-expression source of one pattern text, and texts of which every
// match contains at least one (one per top-level alternative; empty: none
// known, so the pattern is searched on every line).
struct PatternSource {
  std::string regex;
  std::vector<std::string> required_literals;
};
PatternSource pattern_source(std::string_view pattern_text);
PatternSource expected_source(std::string_view expected);
// Backslash before each of # $ & ( ) * + - . ? [ \ ] ^ { | } ~.
std::string escape_plain(std::string_view text);

struct CompiledRule {
  ProofreadItem item;
  // From regexpMustEmpty: the group number, or a parse failure (reported
  // only when a match of the rule reaches the test).
  std::optional<std::uint64_t> must_empty_group;
  bool must_empty_invalid = false;
};

class PrhLinter : public dravik_lint_core::Linter {
 public:
  struct Pattern {
    kovo::regex::Regex regex;
    std::shared_ptr<const CompiledRule> rule;
  };

  // Required literals: an automaton over the distinct texts, the patterns
  // owning each text, and the patterns that have none (always searched).
  struct Prefilter {
    std::optional<kovo::ac::Automaton> automaton;
    std::vector<std::vector<std::uint32_t>> owners;
    std::vector<std::uint32_t> unfiltered;
  };

  PrhLinter(std::vector<Pattern> patterns, Prefilter prefilter)
      : patterns_(std::move(patterns)), prefilter_(std::move(prefilter)), candidate_(patterns_.size(), 0) {}

  std::string_view name() const override { return kPrhLintName; }
  void reset() override {
    items_.clear();
    limit_hits_ = 0;
  }
  bool wants_check_line() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

  std::size_t pattern_count() const { return patterns_.size(); }

 private:
  dravik_lint_core::LintStatus check_pattern(dravik_lint_core::LintContext& ctx,
                                             const dravik_lint_core::TextLine& line, const Pattern& p,
                                             dravik_lint_core::CharSpanConverter& chars);

  kovo::regex::Status bounded_find(const Pattern& p, std::string_view text, std::size_t pos, kovo::regex::Match& m);

  std::vector<Pattern> patterns_;
  Prefilter prefilter_;
  std::uint32_t full_searches_left_ = 0;  // of the current line
  std::uint32_t limit_hits_ = 0;          // of the current check
  std::vector<dravik_lint_core::LintItem> items_;
  std::vector<std::uint8_t> candidate_;
};

// Compiles every pattern; the first that does not compile fails the build
// with the engine's message (the check error of LintError). With `prefilter`
// false every pattern is searched on every line (same findings, slower; tests
// compare the two).
dravik_lint_core::LintResult<std::unique_ptr<PrhLinter>> build_prh_lint(std::vector<ProofreadItem> rules,
                                                                        bool prefilter = true);

}  // namespace prh_lint
