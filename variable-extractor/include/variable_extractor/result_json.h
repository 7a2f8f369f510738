// JSON form of an extraction result, keys in their fixed order; optional keys
// (unit, role, source_label) are left out when absent, never written as null.
//
//   std::string out;
//   kovo::json::Writer w(out);
//   variable_extractor::write_result(w, result);
#pragma once

#include <string>
#include <vector>

#include "common/json/writer.h"
#include "variable_extractor/result.h"

namespace variable_extractor {

// Writes the key "variables" and its array as the next entry of an open object.
void serialize_extracted_variables(kovo::json::Writer& w, const std::vector<ExtractedVariable>& variables);

// Writes the whole result object.
void write_result(kovo::json::Writer& w, const VariableExtractionResult& result);
std::string result_to_json(const VariableExtractionResult& result);

}  // namespace variable_extractor
