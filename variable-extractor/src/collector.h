// The accumulator of one extraction run and the one constructor of
// ExtractedVariable. Every pass adds its candidates through accept_variable,
// which drops duplicates and stops at kMaxVariables.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "patterns.h"
#include "variable_extractor/result.h"

namespace variable_extractor {

struct VariableCollector {
  std::vector<ExtractedVariable> variables;
  std::unordered_set<std::string> seen;  // encoded VariableKey
  bool truncated = false;
};

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// REQUIRES: start <= end <= text.size(), both on character boundaries.
ExtractedVariable make_variable(std::string_view text, VariableField field, ValueKind kind, Span span,
                                std::string_view raw_value, std::string normalized_value,
                                std::optional<std::string> unit, std::optional<std::string> role,
                                std::optional<std::string> source_label, ConfidenceTier tier,
                                std::string_view reason);

// Byte offsets of the sentence around [start, end): back to the nearest line
// feed, "." or "。" within 120 bytes, forward to the nearest line feed or "。".
std::pair<std::size_t, std::size_t> sentence_window(std::string_view text, std::size_t start, std::size_t end);
std::string evidence_context(std::string_view text, std::size_t start, std::size_t end);

// False only when the limit has been reached (truncated is then set).
bool accept_variable(VariableCollector& collector, ExtractedVariable variable);
bool push_organization(std::string_view text, std::size_t start, std::string_view value, VariableCollector& collector);
void push_pattern_matches(std::string_view text, const Pattern& pattern, std::optional<std::string_view> group,
                          VariableField field, VariableCollector& collector);
bool variable_order(const ExtractedVariable& a, const ExtractedVariable& b);

}  // namespace variable_extractor
