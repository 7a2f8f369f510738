// Output records of the word, voice, term and law-name linters, as the lint
// facade reads them from a run's outputs map by linter name. The linters that
// produce them live in their own libraries; this header is the contract
// between them and the facade.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravik_lint_core/lint_item.h"

namespace dravik_lint_core {

struct VariantEntry {
  std::string text;
  std::vector<LintSpan> spans;
  std::uint64_t count = 0;
  friend bool operator==(const VariantEntry&, const VariantEntry&) = default;
};

// Written to JSON as "key" and "inconsisitencies" (sic: the wire name).
struct VariantFinding {
  std::string key;
  std::vector<VariantEntry> inconsisitencies;
  friend bool operator==(const VariantFinding&, const VariantFinding&) = default;
};

using VoiceLintOutput = std::vector<LintItem>;

struct TermOccurrence {
  std::string text;
  LintSpan span;
  friend bool operator==(const TermOccurrence&, const TermOccurrence&) = default;
};

struct TermDefinition {
  std::string referrer;
  std::string referee;
  TermOccurrence referrer_occurrence;
  TermOccurrence referee_occurrence;
  friend bool operator==(const TermDefinition&, const TermDefinition&) = default;
};

struct ReferenceResolverOutput {
  std::vector<TermDefinition> definitions;
  std::vector<TermOccurrence> undefined_referrers;
  friend bool operator==(const ReferenceResolverOutput&, const ReferenceResolverOutput&) = default;
};

struct NotationUnifyMatch {
  std::optional<std::string> id;
  std::string from;
  std::string to;
  std::string message;
  LintSpan span;
  friend bool operator==(const NotationUnifyMatch&, const NotationUnifyMatch&) = default;
};

struct LawNameFinding {
  std::string original;
  std::string suggestion;
  LintSpan span;
  friend bool operator==(const LawNameFinding&, const LawNameFinding&) = default;
};

}  // namespace dravik_lint_core
