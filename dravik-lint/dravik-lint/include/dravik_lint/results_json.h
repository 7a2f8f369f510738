// The JSON form of LintResults, as the lint routes send it in "result".
//
// Every object's keys are written in ascending byte order; all ten categories
// are written, an absent one as null. Pure; thread-safe.
//
//   auto json = dravik_lint::lint_results_to_json(results);
//   if (!json.ok) return error_reply(json.error);   // never "success" with null
//   reply_result(json.text);
#pragma once

#include <string>
#include <string_view>

#include "dravik_lint/dravik_linter.h"

namespace dravik_lint {

inline constexpr std::string_view kResultsNotUtf8 = "lint results hold text that is not valid UTF-8";

struct ResultsJson {
  bool ok = false;
  std::string text;   // the JSON object when ok
  std::string error;  // why it could not be written otherwise
};

// Fails (instead of writing broken JSON) when a text of the results is not
// valid UTF-8.
ResultsJson lint_results_to_json(const LintResults& results);

}  // namespace dravik_lint
