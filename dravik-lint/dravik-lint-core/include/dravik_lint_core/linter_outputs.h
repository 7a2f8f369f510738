// Output records of the word, voice, term, law-name and prh linters, and
// LintOutputs, the record of one run with one member per check. The linters
// that fill it live in their own libraries; this header is the contract
// between them and the facade, so a check and its reader agree on the type at
// compile time.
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

// What one run of a store leaves behind: each check fills its own member. A
// member stays empty when its check did not run or left nothing; an engaged but
// empty list is a check that ran and found nothing (checks that publish at the
// end of the document always engage theirs).
struct LintOutputs {
  std::optional<std::vector<LintItem>> ng_word;
  std::optional<std::vector<LintItem>> ngword_en;
  std::optional<std::vector<VariantFinding>> unamiously;
  std::optional<std::vector<VariantFinding>> oversight;
  std::optional<ReferenceResolverOutput> reference_resolver;
  std::optional<std::vector<LintItem>> youjiyougo;
  std::optional<std::vector<NotationUnifyMatch>> notation_unify;
  std::optional<VoiceLintOutput> passive_voice;
  std::optional<VoiceLintOutput> active_voice;
  std::optional<std::vector<LawNameSuggestion>> law_name;
  std::optional<std::vector<LintItem>> prh;
  friend bool operator==(const LintOutputs&, const LintOutputs&) = default;
};

// The list in `slot`, engaged empty first when the check has not published yet.
template <class T>
std::vector<T>& output_list(std::optional<std::vector<T>>& slot) {
  if (!slot) slot.emplace();
  return *slot;
}

}  // namespace dravik_lint_core
