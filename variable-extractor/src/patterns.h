// The fifteen extraction patterns, each compiled once on first use and shared
// read-only by every thread. A pattern that does not compile is a defect of
// the program: the accessor stops the process with the pattern's message.
//
// The patterns run on RE2, whose matching time is linear in the text: a
// request may carry 2 MiB of digits or of one repeated character, and a
// backtracking engine takes time quadratic in such runs. RE2 lacks two things
// the patterns are written with, Unicode white space behind \s and a Unicode
// word boundary behind \b, so each pattern is compiled from an engine form
// that spells them out: the white-space classes are listed, and a word
// boundary is matched by taking the character on its far side into the match
// outside the reported groups (see Pattern).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovo_regex/regex.h"

namespace re2 {
class RE2;
}

namespace variable_extractor {

// How one engine form maps back onto the pattern it stands for.
struct PatternForm {
  std::string_view text;      // the engine form (see expand_pattern_form)
  // The groups that are the written pattern's whole match, one per branch of
  // the form (the first that took part counts); none: the engine's own.
  std::vector<std::string_view> whole;
  bool looks_behind = false;  // the form takes one character before the whole match
  // Groups that are empty and mark where the whole match (and `trimmed`) ends,
  // for a boundary after an alternative; the first that took part counts.
  std::vector<int> end_markers;
  std::vector<std::string_view> trimmed;  // named groups that end where the whole match does
};

// A compiled pattern. Matches report the written pattern's groups: group 0 is
// its whole match and named groups keep their names; the characters an engine
// form takes for a boundary are never part of them.
class Pattern {
 public:
  Pattern(const PatternForm& form, const char* failure);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // -1 when the pattern has no group of that name.
  int group_index(std::string_view name) const;
  // The leftmost match whose whole match starts at or after `start`.
  kovo::regex::Status find(std::string_view text, std::size_t start, kovo::regex::Match& match) const;
  bool search(std::string_view text) const;
  // Each non-overlapping match from the left; stops when `visit` returns false.
  void for_each_match(std::string_view text, const std::function<bool(const kovo::regex::Match&)>& visit) const;

 private:
  std::unique_ptr<re2::RE2> re_;
  std::vector<int> whole_;
  bool looks_behind_ = false;
  std::vector<int> end_markers_;
  std::vector<int> trimmed_;
};

// The engine form's placeholders replaced: "{s}" by the Unicode white-space
// characters, "{h}" by those without CR and LF, "{w}" by the Unicode word
// characters, each as the inside of a bracket expression.
std::string expand_pattern_form(std::string_view form);

const Pattern& labeled_value_pattern();
const Pattern& organization_prefix_pattern();
const Pattern& organization_suffix_pattern();
const Pattern& english_organization_pattern();
const Pattern& postal_address_pattern();
const Pattern& email_pattern();
const Pattern& phone_pattern();
const Pattern& money_pattern();
const Pattern& percentage_pattern();
const Pattern& payment_due_pattern();
const Pattern& term_pattern();
const Pattern& calendar_month_pattern();
const Pattern& duration_label_pattern();
const Pattern& money_label_pattern();
const Pattern& rate_label_pattern();

// The patterns as written, in Perl syntax with Unicode \s and \b: what the
// engine forms must match exactly (the tests compare the two).
namespace pattern_text {
extern const char* const kLabeledValue;
extern const char* const kOrganizationPrefix;
extern const char* const kOrganizationSuffix;
extern const char* const kEnglishOrganization;
extern const char* const kPostalAddress;
extern const char* const kEmail;
extern const char* const kPhone;
extern const char* const kMoney;
extern const char* const kPercentage;
extern const char* const kPaymentDue;
extern const char* const kTerm;
extern const char* const kCalendarMonth;
extern const char* const kDurationLabel;
extern const char* const kMoneyLabel;
extern const char* const kRateLabel;
}  // namespace pattern_text

// Calls `visit` for each non-overlapping match from the left; stops when it
// returns false.
void for_each_match(const Pattern& pattern, std::string_view text,
                    const std::function<bool(const kovo::regex::Match&)>& visit);

}  // namespace variable_extractor
