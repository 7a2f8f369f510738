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

// One group of competing spellings, written to JSON as {"items", "key"};
// a category's list of groups goes under "inconsisitencies" (sic: the wire
// name).
struct VariantFinding {
  std::string key;
  std::vector<VariantEntry> items;
  friend bool operator==(const VariantFinding&, const VariantFinding&) = default;
};

using VoiceLintOutput = std::vector<LintItem>;

struct TermOccurrence {
  std::string text;
  LintSpan span;
  friend bool operator==(const TermOccurrence&, const TermOccurrence&) = default;
};

// A defined term (referrer) and what it stands for (referee), with every
// place each of them occurs.
struct ReferenceDefinition {
  TermOccurrence referrer;
  TermOccurrence referee;
  std::vector<LintSpan> referrer_occurrence;
  std::vector<LintSpan> referee_occurrence;
  friend bool operator==(const ReferenceDefinition&, const ReferenceDefinition&) = default;
};

struct ReferenceResolverOutput {
  std::vector<ReferenceDefinition> definitions;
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

struct LawNameSuggestion {
  std::string original;
  std::string suggestion;
  std::string message;  // original + ": 法令名「" + suggestion + "」の誤記の可能性があります。"
  LintSpan span;        // characters within the block
  friend bool operator==(const LawNameSuggestion&, const LawNameSuggestion&) = default;
};

}  // namespace dravik_lint_core
