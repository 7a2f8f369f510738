#pragma once
// POST "/search": searches local folders for Office and text files whose text
// contains a pattern (the rgo library), on the blocking pool, and answers
// {"status", "results", "errors", "message"} with HTTP 200 for every outcome
// once the body has been read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "common/json/record.h"
#include "http/router.h"
#include "rgo/search.h"

namespace kovo_server {
namespace search {

// The four kinds, in the order the add-in lists them when it gives none.
std::vector<std::string> default_search_extensions();

// "options" of the request. The member initializers are the defaults of an
// options object that leaves keys out.
struct SearchOptionRequest {
  bool case_insensitive = false;
  std::uint64_t max_depth = 1;
  std::vector<std::string> extensions = default_search_extensions();
  std::optional<std::int64_t> modified_after;
  std::vector<std::string> exclude_keywords;
  std::vector<std::string> exclude_folders;
  bool skip_hidden = true;

  // A request without "options" searches with every option at its empty
  // value (depth 0, no extensions), which finds nothing.
  static SearchOptionRequest absent();
};

struct SearchRequest {
  std::string search_id;
  std::string pattern;
  std::vector<std::string> paths;
  SearchOptionRequest options = SearchOptionRequest::absent();
};

const kovo::json::Record<SearchOptionRequest>& json_record(kovo::json::Tag<SearchOptionRequest>);
const kovo::json::Record<SearchRequest>& json_record(kovo::json::Tag<SearchRequest>);

rgo::SearchOptions to_search_options(const SearchOptionRequest& request);

// The reply bodies: "success" with the outcome's results and errors (each key
// only when its list is not empty), "error" with a message, or "cancelled".
std::string success_body(const rgo::SearchOutcome& outcome);
std::string error_body(std::string_view message);
std::string cancelled_body();

}  // namespace search

void register_search_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
