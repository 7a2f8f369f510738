/*
 * Helpers shared by the extractor tests: run extraction with no named entities, keep only the
 * variables of one field in result order, and reduce variables to their raw values for compact
 * table comparisons.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "variable_extractor/extractor.h"

namespace variable_extractor::testing {

// An empty entity list means only the pattern-based passes contribute.
inline VariableExtractionResult run(std::string_view text) { return run_extraction_passes(text, {}); }

// The variables of one field, in result order.
inline std::vector<ExtractedVariable> of_field(const VariableExtractionResult& r, VariableField field) {
  std::vector<ExtractedVariable> out;
  for (const ExtractedVariable& v : r.variables) {
    if (v.field == field) out.push_back(v);
  }
  return out;
}

inline std::vector<std::string> raw_values(const std::vector<ExtractedVariable>& vs) {
  std::vector<std::string> out;
  for (const ExtractedVariable& v : vs) out.push_back(v.raw_value);
  return out;
}

}  // namespace variable_extractor::testing
