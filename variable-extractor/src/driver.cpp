/*
 * Checks the input and then runs a fixed sequence of passes over it into one collector, followed
 * by the named-entity pass when entities are given. Blank input, input over kMaxInputBytes and
 * input containing NUL are rejected before any pass runs. The collected variables are
 * stable-sorted and returned with the SHA-256 of the input and the truncated flag.
 */
#include <algorithm>

#include "kovo_hash/sha256.h"
#include "kovo_unicode/utf.h"
#include "passes.h"

namespace variable_extractor {

namespace {

using Pass = void (*)(std::string_view, VariableCollector&);

// Once the collector is full, the remaining passes are skipped. When two passes produce the same
// field, span and normalized value, the entry from the earlier pass is kept, along with its tier
// and reason.
constexpr Pass kPasses[] = {
    labeled_values_pass, organization_prefix_pass, organization_suffix_pass, english_organization_pass,
    postal_address_pass, contact_patterns_pass,    money_pass,               percentage_pass,
    payment_due_pass,    term_pass,
};

}  // namespace

VariableExtractionResult run_extraction_passes(std::string_view text, const std::vector<GinzaEntity>& entities) {
  VariableCollector collector;
  for (Pass pass : kPasses) {
    if (collector.truncated) break;
    pass(text, collector);
  }
  // The named-entity pass runs last and only when entities were supplied, so
  // extract_contract_variables never runs it.
  if (!collector.truncated && !entities.empty()) named_entity_pass(text, entities, collector);

  // The stable sort keeps pass order among entries that variable_order treats as equal.
  std::stable_sort(collector.variables.begin(), collector.variables.end(), variable_order);
  VariableExtractionResult result;
  // The hash covers the input bytes exactly as given.
  result.input_sha256 = kovo::hash::to_hex(kovo::hash::sha256(text));
  result.truncated = collector.truncated;
  result.variables = std::move(collector.variables);
  return result;
}

std::string_view error_code(VariableExtractionError error) {
  switch (error) {
    case VariableExtractionError::EmptyInput: return "empty_input";
    case VariableExtractionError::InputTooLarge: return "input_too_large";
    case VariableExtractionError::ContainsNul: return "contains_nul";
  }
  // Reached only for a value outside the listed enumerators.
  return "internal_error";
}

std::optional<VariableExtractionError> check_input(std::string_view text) {
  // Blankness is checked first, so an oversized input made only of white space reports EmptyInput.
  if (kovo::unicode::is_blank(text)) return VariableExtractionError::EmptyInput;
  if (text.size() > kMaxInputBytes) return VariableExtractionError::InputTooLarge;
  if (text.find('\0') != std::string_view::npos) return VariableExtractionError::ContainsNul;
  return std::nullopt;
}

ExtractionOutcome extract_contract_variables(std::string_view text) {
  if (const auto error = check_input(text)) return *error;
  return run_extraction_passes(text, {});
}

NerExtractionOutcome extract_contract_variables_with_ner(const kovo::plimb::LanguagePipeline& pipeline,
                                                         std::string_view text) {
  if (const auto error = check_input(text)) return NerExtractionError{NerExtractionError::Kind::Input, *error, {}};
  auto entities = kovo::plimb::extract_entities(pipeline, text);
  if (!entities) {
    // Kind::Entities marks the pipeline's entity error, carried in the third field, as the cause.
    return NerExtractionError{NerExtractionError::Kind::Entities, VariableExtractionError::EmptyInput,
                              std::move(entities).error()};
  }
  return run_extraction_passes(text, *entities);
}

}  // namespace variable_extractor
