// The fifteen extraction patterns, each compiled once on first use and shared
// read-only by every thread. A pattern that does not compile is a defect of
// the program: the accessor stops the process with the pattern's message.
#pragma once

#include "kovo_regex/regex.h"

namespace variable_extractor {

const kovo::regex::Regex& labeled_value_pattern();
const kovo::regex::Regex& organization_prefix_pattern();
const kovo::regex::Regex& organization_suffix_pattern();
const kovo::regex::Regex& english_organization_pattern();
const kovo::regex::Regex& postal_address_pattern();
const kovo::regex::Regex& email_pattern();
const kovo::regex::Regex& phone_pattern();
const kovo::regex::Regex& money_pattern();
const kovo::regex::Regex& percentage_pattern();
const kovo::regex::Regex& payment_due_pattern();
const kovo::regex::Regex& term_pattern();
const kovo::regex::Regex& calendar_month_pattern();
const kovo::regex::Regex& duration_label_pattern();
const kovo::regex::Regex& money_label_pattern();
const kovo::regex::Regex& rate_label_pattern();

// The pattern texts, exactly as compiled (for the length checks of the tests).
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
// returns false. A scan abandoned by the engine's work limit ends quietly.
void for_each_match(const kovo::regex::Regex& pattern, std::string_view text,
                    const std::function<bool(const kovo::regex::Match&)>& visit);

}  // namespace variable_extractor
