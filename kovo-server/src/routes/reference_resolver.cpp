/*
 * Resolves numbering references for one JSON request on the blocking pool and logs a start event
 * and a completion event. Both events carry the paragraph and anchor counts, and the completion
 * event also carries the elapsed time. Unlike plan-reference-renumbering, the body gets the
 * request's cancel flag, so it can stop early when the client goes away.
 */
#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "http/json_body.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "numbering_matcher/json.h"
#include "routes/numbering.h"
#include "run_blocking.h"

namespace kovo_server {

namespace {
constexpr std::string_view kTarget = "kovo_server::routes::reference_resolver";
}  // namespace

boost::asio::awaitable<Response> resolve_numbering_references_route(RequestContext& ctx) {
  using numbering_matcher::ResolveNumberingReferencesRequest;
  auto body = accept_json<ResolveNumberingReferencesRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  ResolveNumberingReferencesRequest& request = std::get<ResolveNumberingReferencesRequest>(body);
  // Both counts are turned into text before the request is moved into the task, because the
  // completion log still needs them after the move.
  const std::string paragraph_count = std::to_string(request.paragraphs.size());
  const std::string anchor_count = std::to_string(request.anchors.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "resolve-numbering-references started",
            {{"paragraph_count", paragraph_count}, {"anchor_count", anchor_count}});
  const auto began = std::chrono::steady_clock::now();
  // The request moves into the lambda. The body gets a pointer to the cancel flag and polls it
  // while it runs.
  auto work = [request = std::move(request)](const CancelToken& cancel) {
    return numbering_matcher::resolve_numbering_references_body(request, &cancel.flag());
  };
  // The run uses the request's own cancel token, which the pool passes to the lambda.
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  if (task.failed()) {
    co_return api_response(numbering_matcher::task_panicked_reply<numbering_matcher::ResolveNumberingReferencesResponse>(
        task.failure().description));
  }
  // The time is measured only for runs that succeed. A negative count is logged as 0.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  kovo::log::event(kovo::log::Level::Info, kTarget, "resolve-numbering-references completed",
            {{"paragraph_count", paragraph_count},
             {"anchor_count", anchor_count},
             {"elapsed_ms", std::to_string(elapsed.count() < 0 ? 0 : elapsed.count())}});
  co_return api_response(task.value());
}

}  // namespace kovo_server
