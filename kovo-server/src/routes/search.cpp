/*
 * Serves POST "/search". The route reads the JSON body and opens a "search" log span. It registers
 * the search id with the shared in-flight registry, which hands back the cancel flag that the rgo
 * folder search polls on the blocking pool. A CancelGuard stays armed while the search runs, so a
 * dropped request is logged as a clean-up. The search's outcome, its SearchError or a task failure
 * is written as one of three JSON bodies, always with HTTP 200.
 */
#include "routes/search.h"

#include <filesystem>
#include <string_view>
#include <utility>

#include "http/json_body.h"
#include "http/responses.h"
#include "inflight_registry.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "run_blocking.h"
#include "span_executor.h"

namespace kovo_server {
namespace search {

std::vector<std::string> default_search_extensions() { return {"docx", "xlsx", "pptx", "txt"}; }

SearchOptionRequest SearchOptionRequest::absent() {
  // Depth 0 and an empty extension list replace the member defaults of 1 and the four kinds.
  // Hidden entries are no longer skipped either.
  SearchOptionRequest empty;
  empty.max_depth = 0;
  empty.extensions.clear();
  empty.skip_hidden = false;
  return empty;
}

// Every key is defaulted. A partial "options" object such as {"caseInsensitive":true} therefore
// keeps max_depth 1, the four default extensions and skip_hidden true, unlike a request with no
// "options" at all.
const kovo::json::Record<SearchOptionRequest>& json_record(kovo::json::Tag<SearchOptionRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<SearchOptionRequest> record(
      "SearchOptionRequest", {
                                 field<&SearchOptionRequest::case_insensitive>("caseInsensitive").defaulted(),
                                 field<&SearchOptionRequest::max_depth>("maxDepth").defaulted(),
                                 field<&SearchOptionRequest::extensions>("extensions").defaulted(),
                                 field<&SearchOptionRequest::modified_after>("modifiedAfter").defaulted(),
                                 field<&SearchOptionRequest::exclude_keywords>("excludeKeywords").defaulted(),
                                 field<&SearchOptionRequest::exclude_folders>("excludeFolders").defaulted(),
                                 field<&SearchOptionRequest::skip_hidden>("skipHidden").defaulted(),
                             });
  return record;
}

// searchId, pattern and paths are required. When "options" is missing, the member initializer
// applies, which is SearchOptionRequest::absent().
const kovo::json::Record<SearchRequest>& json_record(kovo::json::Tag<SearchRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<SearchRequest> record(
      "SearchRequest", {
                           field<&SearchRequest::search_id>("searchId"),
                           field<&SearchRequest::pattern>("pattern"),
                           field<&SearchRequest::paths>("paths"),
                           field<&SearchRequest::options>("options").defaulted(),
                       });
  return record;
}

// Copies each option across one field at a time. Any new member of SearchOptionRequest must be
// added here as well, or rgo never sees it.
rgo::SearchOptions to_search_options(const SearchOptionRequest& request) {
  rgo::SearchOptions options;
  options.case_insensitive = request.case_insensitive;
  options.max_depth = request.max_depth;
  options.extensions = request.extensions;
  options.modified_after = request.modified_after;
  options.exclude_keywords = request.exclude_keywords;
  options.exclude_folders = request.exclude_folders;
  options.skip_hidden = request.skip_hidden;
  return options;
}

namespace {

// Writes a body that has only a status, for example {"status":"cancelled"}.
std::string status_only(std::string_view status) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string(status);
  w.end_object();
  return out;
}

}  // namespace

// An outcome with no matches and no read errors gives just {"status":"success"}. One match that
// has no first match and no time gives
// "results":[{"filePath":...,"firstMatch":null,"modifiedAt":null}].
std::string success_body(const rgo::SearchOutcome& outcome) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("success");
  if (!outcome.matches.empty()) {
    w.key("results");
    w.begin_array();
    for (const rgo::FileMatch& match : outcome.matches) {
      w.begin_object();
      w.key("filePath");
      w.string(rgo::path_to_text(match.path));
      w.key("firstMatch");
      // firstMatch is an object with only a "lines" array, copied in the order rgo gave the lines.
      if (match.first_match) {
        w.begin_object();
        w.key("lines");
        w.begin_array();
        for (const std::string& line : match.first_match->lines) w.string(line);
        w.end_array();
        w.end_object();
      } else {
        w.null();
      }
      w.key("modifiedAt");
      if (match.modified_at) {
        // The modification time is written as an unsigned integer, exactly as rgo supplied it.
        w.unsigned_integer(*match.modified_at);
      } else {
        w.null();
      }
      w.end_object();
    }
    w.end_array();
  }
  if (!outcome.read_errors.empty()) {
    w.key("errors");
    w.begin_array();
    // Each unreadable file is listed with its path and rgo's message, next to the results rather
    // than instead of them.
    for (const rgo::DocumentReadError& error : outcome.read_errors) {
      w.begin_object();
      w.key("path");
      w.string(rgo::path_to_text(error.path));
      w.key("message");
      w.string(rgo::document_read_error_message(error));
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return out;
}

// Error replies still use HTTP 200. The client tells them apart by "status":"error" and reads the
// text in "message".
std::string error_body(std::string_view message) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("error");
  w.key("message");
  w.string(message);
  w.end_object();
  return out;
}

std::string cancelled_body() { return status_only("cancelled"); }

}  // namespace search

namespace {

constexpr std::string_view kTarget = "kovo_server::routes::search";

// The guard logs this event, keyed by the search id, when it is destroyed while still armed.
constexpr GuardEvent kSearchGuardEvent{kTarget, "search cancelled and cleaned up (client likely disconnected)",
                                       "search_id"};

// Receives the request by value, so the coroutine frame owns the search id, pattern and paths for
// its whole run.
boost::asio::awaitable<Response> search_body(RequestContext& ctx, SharedInflightRegistry registry,
                                             search::SearchRequest request) {
  kovo::log::event(kovo::log::Level::Info, kTarget, "search started", {{"search_id", request.search_id}});

  // The registry's flag is the one the search polls: a dropped request sets
  // it through the guard, and so does a second request with the same id.
  CancelToken flag = registry->register_request(request.search_id);
  // The guard must be created right after registration. Otherwise a coroutine destroyed in between
  // would leave the id registered with no clean-up.
  CancelGuard guard(registry, request.search_id, kSearchGuardEvent);
  // If the flag is already set when registration returns, the search never starts. complete()
  // disarms the guard, so this case is logged as pre-cancelled rather than as a clean-up.
  if (flag.is_cancelled()) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "search pre-cancelled before start", {{"search_id", request.search_id}});
    guard.complete();
    co_return json_response(http::status::ok, search::cancelled_body());
  }

  // The pattern, the paths (now filesystem paths) and the converted options move into the task, so
  // the blocking thread uses no memory from the request.
  auto work = [pattern = std::move(request.pattern),
               paths = std::vector<std::filesystem::path>(request.paths.begin(), request.paths.end()),
               options = search::to_search_options(request.options)](const CancelToken& cancel) {
    return rgo::search_folders(pattern, paths, options, cancel.flag());
  };
  // The registry flag is passed here instead of the request's own token. A second request with the
  // same id can then stop this search as well.
  auto task = co_await run_blocking(ctx.blocking_pool(), flag, work);
  // The client went away: the search has seen the flag, nobody reads a
  // reply, and the guard (still armed) records the clean-up.
  if (task.cancelled()) co_return Response{};
  // Once the task has returned, the guard is disarmed, so every path below logs its own event and
  // the clean-up event does not fire.
  guard.complete();

  const std::string& id = request.search_id;
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "search task panicked", {{"search_id", id}, {"error", failure}});
    // A task failure is reported as an "error" body with a "task panicked: " prefix, not as an
    // HTTP error status.
    co_return json_response(http::status::ok, search::error_body("task panicked: " + failure));
  }
  rgo::SearchResult& result = task.value();
  if (auto* outcome = std::get_if<rgo::SearchOutcome>(&result)) {
    const std::string hits = std::to_string(outcome->matches.size());
    const std::string errors = std::to_string(outcome->read_errors.size());
    kovo::log::event(kovo::log::Level::Info, kTarget, "search completed", {{"search_id", id}, {"hits", hits}, {"errors", errors}});
    co_return json_response(http::status::ok, search::success_body(*outcome));
  }
  const rgo::SearchError& error = std::get<rgo::SearchError>(result);
  // When rgo itself stops because the flag is set, the client is still connected, for example
  // after a second request with the same id. It gets a "cancelled" body.
  if (error.kind == rgo::SearchErrorKind::Cancelled) {
    kovo::log::event(kovo::log::Level::Info, kTarget, "search cancelled mid-flight", {{"search_id", id}});
    co_return json_response(http::status::ok, search::cancelled_body());
  }
  // Every other SearchError kind becomes an "error" body carrying rgo's message, and is logged at
  // error level.
  const std::string message = rgo::search_error_message(error);
  kovo::log::event(kovo::log::Level::Error, kTarget, "search failed", {{"search_id", id}, {"error", message}});
  co_return json_response(http::status::ok, search::error_body(message));
}

boost::asio::awaitable<Response> search_route(RequestContext& ctx, SharedInflightRegistry registry) {
  auto body = accept_json<search::SearchRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  search::SearchRequest& request = std::get<search::SearchRequest>(body);
  // The span is a local of this coroutine, so it stays open until search_body has finished.
  // within_span runs the whole body inside it.
  const kovo::log::Span span =
      kovo::log::Span::open(kovo::log::Level::Info, kTarget, "search", {{"search_id", request.search_id}});
  auto work = search_body(ctx, std::move(registry), std::move(request));
  auto traced = within_span(span, std::move(work));
  co_return co_await std::move(traced);
}

}  // namespace

// The lambda copies the shared registry handle, so every request of this route shares one
// in-flight registry with whatever else holds state.inflight.
void register_search_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/search",
            [registry = state.inflight](RequestContext& ctx) { return search_route(ctx, registry); });
}

}  // namespace kovo_server
