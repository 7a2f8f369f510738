/*
 * Provides the contact-detail passes: postal addresses from the "value" group of the address
 * pattern, and email addresses and phone numbers through push_pattern_matches. All are recorded at
 * high confidence, with the matched text as both the raw and the normalized value.
 */
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

void postal_address_pass(std::string_view text, VariableCollector& collector) {
  const Pattern& pattern = postal_address_pattern();
  const auto group = static_cast<std::size_t>(pattern.group_index("value"));
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    const kovo::regex::Span span = m.span(group);
    const std::string_view value = text.substr(span.begin, span.size());
    // Handing accept_variable's result back to for_each_match tells it when the collector is full.
    return accept_variable(collector, make_variable(text, VariableField::address, ValueKind::text,
                                                    {span.begin, span.end}, value, std::string(value), std::nullopt,
                                                    std::nullopt, std::nullopt, ConfidenceTier::high,
                                                    "postal-code address pattern"));
  });
}

void contact_patterns_pass(std::string_view text, VariableCollector& collector) {
  push_pattern_matches(text, email_pattern(), std::nullopt, VariableField::email_address, collector);
  // Skips the phone scan once the email scan has filled the collector. For phones, only the
  // "value" group becomes the evidence span.
  if (collector.truncated) return;
  push_pattern_matches(text, phone_pattern(), "value", VariableField::phone_number, collector);
}

}  // namespace variable_extractor
