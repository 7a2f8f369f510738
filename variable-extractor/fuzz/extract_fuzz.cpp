// Contract-variable extraction on arbitrary text: every input must give a
// result or an input error, with evidence spans inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "variable_extractor/extractor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto outcome = variable_extractor::extract_contract_variables(text);
  if (const auto* result = std::get_if<variable_extractor::VariableExtractionResult>(&outcome)) {
    for (const auto& v : result->variables) {
      if (v.evidence.start > v.evidence.end || v.evidence.end > text.size()) std::abort();
      if (text.compare(v.evidence.start, v.evidence.end - v.evidence.start, v.evidence.text) != 0) std::abort();
    }
  }
  return 0;
}
