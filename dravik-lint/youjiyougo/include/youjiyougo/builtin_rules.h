// The built-in rule texts, embedded in the program at build time.
//
//   auto linter = build_youjiyougo_dsl_linter(standard_rule_source(), base_definitions_source());
#pragma once

#include <string_view>

namespace youjiyougo {

// The default rule text.
std::string_view standard_rule_source();
// The rule text for documents that follow the KEIHYO notation.
std::string_view keihyo_rule_source();
// Base definitions: part-of-speech classes, merge phrases and relabelling
// converts of the preprocess step.
std::string_view base_definitions_source();

}  // namespace youjiyougo
