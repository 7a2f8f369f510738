#pragma once
// The body of POST "/lint/check": the request id that a later cancellation
// names, and the paragraphs to check. Header-only, so the JSON benchmarks
// decode the very record the route reads.
#include <string>
#include <vector>

#include "common/json/record.h"

namespace kovo_server {

struct LintCheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
};

inline const kovo::json::Record<LintCheckRequest>& json_record(kovo::json::Tag<LintCheckRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<LintCheckRequest> record("LintCheckRequest", {
                                                                                   field<&LintCheckRequest::lint_id>("lintId"),
                                                                                   field<&LintCheckRequest::texts>("texts"),
                                                                               });
  return record;
}

}  // namespace kovo_server
