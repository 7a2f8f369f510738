/*
 * Serves POST "/find-numberings" by reading a FindNumberingsRequest and logging its paragraph
 * count. An empty paragraph list is answered at once; otherwise the search runs on the blocking
 * pool with the connection's cancel token. A cancelled task yields an empty Response, a failed one
 * a task-panicked envelope, and a finished one the search's body. Registration binds this handler
 * and two further ones to their paths.
 */
#include "routes/numbering.h"

#include <string>
#include <utility>
#include <variant>

#include "http/json_body.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "numbering_matcher/json.h"
#include "run_blocking.h"

namespace kovo_server {

namespace {
constexpr std::string_view kTarget = "kovo_server::routes::numbering";
}  // namespace

boost::asio::awaitable<Response> find_numberings_route(RequestContext& ctx) {
  auto body = accept_json<numbering_matcher::FindNumberingsRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  numbering_matcher::FindNumberingsRequest& request = std::get<numbering_matcher::FindNumberingsRequest>(body);
  // Taken as a string before the request is moved into the work lambda, so the "completed" event
  // can log the same count afterwards.
  const std::string count = std::to_string(request.paragraphs.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "find-numberings started", {{"count", count}});
  // With no paragraphs there is nothing to search, so the body is built inline and no pool task is
  // queued.
  if (request.paragraphs.empty()) {
    co_return api_response(numbering_matcher::find_numberings_body(request));
  }
  // A named object, not a temporary inside the co_await expression (see run_blocking.h).
  // The connection sets the token when the client goes away; the searches
  // read it, so an abandoned request stops inside its current paragraph.
  auto work = [request = std::move(request)](const CancelToken& cancel) {
    return numbering_matcher::find_numberings_body(request, &cancel.flag());
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // A cancelled request answers a default Response and logs neither failure nor completion.
  if (task.cancelled()) co_return Response{};
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "find-numberings task panicked", {{"error", failure}});
    co_return api_response(numbering_matcher::task_panicked_reply<numbering_matcher::FindNumberingsResponse>(failure));
  }
  kovo::log::event(kovo::log::Level::Info, kTarget, "find-numberings completed", {{"count", count}});
  co_return api_response(task.value());
}

// The AppState is unused: the handlers take all they need from the request context.
void register_numbering_routes(RouteGroup& group, const AppState&) {
  group.add(http::verb::post, "/find-numberings", [](RequestContext& ctx) { return find_numberings_route(ctx); });
  group.add(http::verb::post, "/resolve-numbering-references",
            [](RequestContext& ctx) { return resolve_numbering_references_route(ctx); });
  group.add(http::verb::post, "/plan-reference-renumbering",
            [](RequestContext& ctx) { return plan_reference_renumbering_route(ctx); });
}

}  // namespace kovo_server
