#pragma once
// POST "/extract-variables": the contract variables of a text. The work runs
// on the blocking pool; every request that reaches the handler is answered
// 200 with {"status","result"} or {"status","code"} (no "message").
#include <functional>
#include <string>
#include <variant>

#include "app_state.h"
#include "common/json/record.h"
#include "http/router.h"
#include "variable_extractor/extractor.h"
#include "variable_extractor/ginza_setup.h"

namespace kovo_server {
namespace variable_extraction {

struct VariableExtractionRequest {
  std::string text;
};
const kovo::json::Record<VariableExtractionRequest>& json_record(kovo::json::Tag<VariableExtractionRequest>);

// A result or one of the route's codes ("ginza_unavailable", "empty_input" ...).
using TaskOutcome = std::variant<variable_extractor::VariableExtractionResult, std::string_view>;
using PipelineSource = std::function<variable_extractor::GinzaSetupOutcome()>;

TaskOutcome run_variable_extraction(std::string text, const PipelineSource& pipeline);

std::string success_body(const variable_extractor::VariableExtractionResult& result);
std::string error_body(std::string_view code);

}  // namespace variable_extraction

void register_variable_extractor_routes(RouteGroup& group, const AppState& state);
// The same route over a pipeline source of the caller's (tests).
void register_variable_extractor_routes(RouteGroup& group, variable_extraction::PipelineSource pipeline);

}  // namespace kovo_server
