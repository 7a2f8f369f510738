// The extraction passes, in the order the driver runs them. Each scans its
// pattern over the whole text from the left and returns when the pattern has
// no more matches or the collector has reached its limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector.h"
#include "variable_extractor/extractor.h"

namespace variable_extractor {

void labeled_values_pass(std::string_view text, VariableCollector& collector);
void organization_prefix_pass(std::string_view text, VariableCollector& collector);
void organization_suffix_pass(std::string_view text, VariableCollector& collector);
void english_organization_pass(std::string_view text, VariableCollector& collector);
void postal_address_pass(std::string_view text, VariableCollector& collector);
void contact_patterns_pass(std::string_view text, VariableCollector& collector);
void money_pass(std::string_view text, VariableCollector& collector);
void percentage_pass(std::string_view text, VariableCollector& collector);
void payment_due_pass(std::string_view text, VariableCollector& collector);
void term_pass(std::string_view text, VariableCollector& collector);
void named_entity_pass(std::string_view text, const std::vector<GinzaEntity>& entities, VariableCollector& collector);

// Nearest-keyword choice among context rules.
struct ContextRule {
  std::vector<std::string_view> keywords;
  VariableField field;
  std::string_view reason;
};
const std::vector<ContextRule>& money_context_rules();
const std::vector<ContextRule>& rate_context_rules();

struct RuleChoice {
  const ContextRule* rule = nullptr;
  std::size_t position = 0;
  std::size_t length = 0;
};
enum class RuleForm { Money, Rate };
// `lowered` is `window` with ASCII letters lowered; vs/ve relative to the window.
std::optional<RuleChoice> select_context_rule(std::string_view window, std::string_view lowered, std::size_t vs,
                                              std::size_t ve, const std::vector<ContextRule>& rules, RuleForm form);

std::optional<std::string> label_at_end(const Pattern& pattern, std::string_view prefix);

// Label finders (all offsets are byte offsets into `text`).
std::optional<std::string> find_money_label(std::string_view text, std::size_t value_start);
std::optional<std::string> find_period_label(std::string_view text, std::size_t value_start, std::size_t value_end);
// Last occurrence of `keyword` in `lowered`, with ASCII letter/digit
// boundaries on both sides; the position and the window text as written.
std::optional<std::pair<std::size_t, std::string>> find_keyword_label(std::string_view window, std::string_view lowered,
                                                                      std::string_view keyword);

}  // namespace variable_extractor
