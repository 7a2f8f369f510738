// Overlaying and copying character formatting; used by style proofreading.
// Pure functions; thread-safe.
//
//   RunProperties shaded;
//   shaded.has_shading = true;
//   RunProperties merged = ooxml_parser::merge_run_properties(run.style, shaded);
#pragma once

#include "ooxml_parser/document.h"

namespace ooxml_parser {

// Each member of `override_props` that is present (false counts) replaces
// the base's; the inputs are not changed.
RunProperties merge_run_properties(const RunProperties& base, const RunProperties& override_props);
RunProperties clone_run_properties(const RunProperties& props);

}  // namespace ooxml_parser
