// The notation-variant oversight checker "oversight": terms that one document
// writes in more than one listed way (締切り and 締め切り, by-product and
// byproduct, analyse and analyze). Every accepted occurrence of every listed
// word is counted with its position; at the end of the document each entry of
// which two or more words occurred is reported, in list order.
//
// Japanese instance: the Japanese list searched in each line (every
// occurrence, overlapping), case-sensitive. English instance: the hyphenation
// list searched in the ASCII-lowercased line (leftmost-longest) and the
// spelling list matched against each lowercased token (leftmost-longest; a
// token counts for a word it begins with when at most 3 bytes longer).
// Line matches count only when word-aligned; a listed longer variant standing
// at the same place wins over the shorter word inside it; "," "，" "．" between
// two digits are digit separators and not counted.
//
// Output in LintOutputs::oversight: std::vector<dravik_lint_core::VariantFinding>
// (key = the entry's key, items = one VariantEntry per word found:
// the listed word, its spans and count). Always stored, possibly empty.
//
// Ownership: the linter owns its automata and counters.
// Thread safety: one run at a time, as every Linter.
//
//   auto built = word_lint::new_oversight_linter(/*english=*/false);
//   if (!built.ok()) return built.error();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/linter.h"
#include "dravik_lint_core/linter_outputs.h"
#include "kovo_ac/automaton.h"
#include "word_lint/notation_variant_lists.h"

namespace word_lint {

inline constexpr std::string_view kOversightName = "oversight";

struct WordStats {
  std::uint64_t count = 0;
  std::vector<dravik_lint_core::LintSpan> spans;
};

// One list entry with its counters (one per distinct word, in list order).
struct OversightPair {
  std::string_view key;
  std::span<const std::string_view> words;
  std::vector<std::string_view> counted_words;
  std::vector<WordStats> counters;
};

struct OversightDictionary {
  std::vector<OversightPair> entries;
  std::optional<kovo::ac::Automaton> automaton;
  // pattern id -> (entry index, word index) for every place the word is listed.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pattern_table;
  kovo::ac::MatchKind kind = kovo::ac::MatchKind::Standard;
};

// Builds a dictionary over `entries`; the builder's refusal is logged (target
// word_lint::oversight) and returned as the message error with its text.
dravik_lint_core::LintResult<OversightDictionary> build_oversight_dictionary(
    std::span<const NotationVariantEntry> entries, kovo::ac::MatchKind kind);

class OversightLinter : public dravik_lint_core::Linter {
 public:
  OversightLinter(OversightDictionary token_dictionary, OversightDictionary line_dictionary, bool english)
      : token_dict_(std::move(token_dictionary)), line_dict_(std::move(line_dictionary)), english_(english) {}

  std::string_view name() const override { return kOversightName; }
  void reset() override;
  bool wants_check_document_end() const override { return true; }
  bool wants_check_line() const override { return true; }
  bool wants_check_token() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_token(dravik_lint_core::LintContext& ctx,
                                           const dravik_shared::Token& token) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

 private:
  dravik_lint_core::LintStatus count(OversightPair& entry, std::string_view word, dravik_lint_core::LintSpan span);
  bool held_by_longer_variant(const OversightPair& entry, std::string_view word, std::string_view searched,
                              std::size_t s, std::size_t heading,
                              std::span<const dravik_shared::Token> tokens) const;

  OversightDictionary token_dict_;
  OversightDictionary line_dict_;
  bool english_;
  std::string lower_;
};

// Japanese (english = false) or English instance over the built-in lists.
dravik_lint_core::LintResult<std::unique_ptr<OversightLinter>> new_oversight_linter(bool english);

}  // namespace word_lint
