// The build-time side of the compiled rules: rule text compiled by the rule
// language's own front end, then written as a "YYSF" version 1 blob. Only the
// build tool and the tests link this; the server reads blobs, never writes them.
//
// Thread safety: pure functions.
//
//   auto main = compile_rule_text_to_blob(standard_text, keihyo_text);   // main rules
//   auto pre = compile_preprocess_text_to_blob(base_definitions_text);
//   if (!main.ok()) fail(main.error());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "youjiyougo/environment.h"
#include "youjiyougo_prebuilt/compiled_rules.h"

namespace youjiyougo_prebuilt {

using Blob = std::vector<std::uint8_t>;

// Writes compiled products as one blob. `selection` is the KEIHYO message
// selection (message numbers). Fails on an unresolved node.
Decoded<Blob> write_blob(const youjiyougo::CompileProducts& products,
                         const std::vector<std::uint32_t>& selection);

// Main rules: every message of `rule_text`; the KEIHYO selection names, in
// the order of `keihyo_text`, the messages that the KEIHYO text also holds
// (same name and same message).
Decoded<Blob> compile_rule_text_to_blob(std::string_view rule_text, std::string_view keihyo_text);
// Preprocess rules: the phrases and converts of the base definitions.
Decoded<Blob> compile_preprocess_text_to_blob(std::string_view base_definitions);

}  // namespace youjiyougo_prebuilt
