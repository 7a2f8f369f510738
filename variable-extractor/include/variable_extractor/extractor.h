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

#include "plimb/ginza.h"
#include "variable_extractor/result.h"

namespace variable_extractor {

inline constexpr std::size_t kMaxInputBytes = 2'097'152;

enum class VariableExtractionError : uint8_t { EmptyInput, InputTooLarge, ContainsNul };

// The route's code: "empty_input", "input_too_large", "contains_nul".
std::string_view error_code(VariableExtractionError error);

// A named entity of the Japanese pipeline, with its coarse kind.
using GinzaEntity = kovo::plimb::GinzaEntity;

// The input checks alone; nothing when the text may be extracted.
std::optional<VariableExtractionError> check_input(std::string_view text);

using ExtractionOutcome = std::variant<VariableExtractionResult, VariableExtractionError>;

ExtractionOutcome extract_contract_variables(std::string_view text);

// The error of the entry with named entities: an input error, or the
// pipeline's failure passed on unchanged.
struct NerExtractionError {
  enum class Kind { Input, Entities };
  Kind kind = Kind::Input;
  VariableExtractionError input = VariableExtractionError::EmptyInput;
  kovo::plimb::GinzaError entities;
};
using NerExtractionOutcome = std::variant<VariableExtractionResult, NerExtractionError>;

// The pipeline is only read: one pipeline may serve concurrent calls.
NerExtractionOutcome extract_contract_variables_with_ner(const kovo::plimb::LanguagePipeline& pipeline,
                                                         std::string_view text);

// Every pass over `text` (already checked), with `entities` as further
// evidence. Never fails.
VariableExtractionResult run_extraction_passes(std::string_view text, const std::vector<GinzaEntity>& entities);

}  // namespace variable_extractor
