// The Japanese defined-term resolver "reference_resolver". The line hook finds
// the line's definitions (ja_patterns.h), registers them, collects uses of
// generic contract words (本契約, 当社, 甲 …) as undefined candidates and keeps a
// compact record of the line; the document-end hook builds one automaton over
// every referrer and referee text, replays the kept lines and sorts each match
// into the occurrences of the definition in scope there, or into the
// undefined list when it comes before the definition.
//
// Output in LintOutputs::reference_resolver: ReferenceResolverOutput (types.h).
// Ownership: the resolver copies each line's text for the replay.
// Thread safety: one run at a time, as every Linter.
//
//   store.add_linter(reference_resolver::new_reference_resolver_ja(suppress_generic));
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik_lint_core/linter.h"
#include "kovo_ac/automaton.h"
#include "reference_resolver/ja_patterns.h"
#include "reference_resolver/types.h"

namespace reference_resolver {

class JaReferenceResolver : public dravik_lint_core::Linter {
 public:
  explicit JaReferenceResolver(bool suppress_generic) : suppress_generic_(suppress_generic) { reset(); }

  std::string_view name() const override { return kReferenceResolverName; }
  void reset() override;
  bool wants_check_line() const override { return true; }
  bool wants_check_text_block_end() const override { return true; }
  bool wants_check_document_end() const override { return true; }
  dravik_lint_core::LintStatus check_line(dravik_lint_core::LintContext& ctx,
                                          const dravik_lint_core::TextLine& line) override;
  dravik_lint_core::LintStatus check_text_block_end(dravik_lint_core::LintContext& ctx) override;
  dravik_lint_core::LintStatus check_document_end(dravik_lint_core::LintContext& ctx) override;

 private:
  struct TokenBounds {
    std::uint64_t byte_start;
    std::uint64_t byte_end;
    std::uint64_t char_offset;
    std::uint64_t char_count;
    bool party_run;
  };
  struct ResolverLine {
    std::string text;
    std::vector<TokenBounds> tokens;
    std::vector<Occurrence> occurrences;
    std::uint64_t block;
    std::uint64_t line_offset;
    std::size_t scope;
  };
  enum class Kind : std::uint8_t { Referrer, Referee };

  void collect_candidates(const dravik_lint_core::TextLine& line, std::uint64_t block, std::uint64_t offset);
  void add_candidate(std::string text, std::uint64_t block, std::uint64_t start, std::uint64_t end);
  bool trackable(const std::string& text) const;
  dravik_lint_core::LintStatus build_automaton();
  void replay(ResolverLine& line);

  bool suppress_generic_;
  std::vector<Definition> definitions_;
  std::vector<SpannedText> undefined_;
  std::vector<Occurrence> pending_;
  std::vector<ResolverLine> lines_;
  std::vector<std::vector<std::size_t>> scopes_;
  JaBlockState block_state_;
  std::optional<kovo::ac::Automaton> automaton_;
  std::vector<std::vector<std::pair<std::size_t, Kind>>> pattern_table_;
  std::map<std::string, std::size_t, std::less<>> term_index_;
  std::set<std::string, std::less<>> referee_texts_;
  bool dirty_ = true;
};

std::unique_ptr<JaReferenceResolver> new_reference_resolver_ja(bool suppress_generic);

}  // namespace reference_resolver
