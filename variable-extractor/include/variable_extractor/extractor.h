// The two entries of the contract-variable extractor.
//
//   auto r = variable_extractor::extract_contract_variables(text);
//   if (auto* result = std::get_if<variable_extractor::VariableExtractionResult>(&r)) use(*result);
//   else reply(variable_extractor::error_code(std::get<variable_extractor::VariableExtractionError>(r)));
//
// Both entries refuse a blank text, one longer than kMaxInputBytes and one
// holding a NUL byte, in that order, then run every extraction pass over the
// text as received (not trimmed). They keep no state: any number of threads
// may call them at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "variable_extractor/result.h"

namespace variable_extractor {

inline constexpr std::size_t kMaxInputBytes = 2'097'152;

enum class VariableExtractionError : uint8_t { EmptyInput, InputTooLarge, ContainsNul };

// The route's code: "empty_input", "input_too_large", "contains_nul".
std::string_view error_code(VariableExtractionError error);

// A named entity that the Japanese pipeline found, with its coarse kind
// ("PERSON", "ORG", "ADDRESS", "EMAIL", "PHONE", ...; absent when the
// pipeline's label has none). Character offsets count Unicode scalar values.
struct GinzaEntity {
  std::string text;
  std::string label;
  std::optional<std::string> ent_id;
  std::size_t start_token = 0;
  std::size_t end_token = 0;
  std::size_t start_char = 0;
  std::size_t end_char = 0;
  std::optional<std::string_view> kind;  // static text
};

// The input checks alone; nothing when the text may be extracted.
std::optional<VariableExtractionError> check_input(std::string_view text);

using ExtractionOutcome = std::variant<VariableExtractionResult, VariableExtractionError>;

ExtractionOutcome extract_contract_variables(std::string_view text);

// Every pass over `text` (already checked), with `entities` as further
// evidence. Never fails.
VariableExtractionResult run_extraction_passes(std::string_view text, const std::vector<GinzaEntity>& entities);

}  // namespace variable_extractor
