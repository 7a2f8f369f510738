/*
 * Handles one JSON request for planning a reference renumbering. The body is read into the
 * matcher's request type and moved into a task on the blocking pool. The task's result, or a panic
 * reply built from the failure text, goes back through api_response.
 */
#include <string>
#include <utility>
#include <variant>

#include "http/json_body.h"
#include "http/responses.h"
#include "numbering_matcher/json.h"
#include "routes/numbering.h"
#include "run_blocking.h"

namespace kovo_server {

// The planning logs nothing of its own; its span would name
// "plan_reference_renumbering_route" once the request trace layer exists.
boost::asio::awaitable<Response> plan_reference_renumbering_route(RequestContext& ctx) {
  using numbering_matcher::PlanReferenceRenumberingRequest;
  auto body = accept_json<PlanReferenceRenumberingRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  // The lambda takes the request by move, so the pooled task owns its input. It takes no
  // CancelToken, so planning cannot be stopped once it has started.
  auto work = [request = std::move(std::get<PlanReferenceRenumberingRequest>(body))]() {
    return numbering_matcher::plan_reference_renumbering_body(request);
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // An empty Response is returned because, when the request is cancelled, nobody reads the reply.
  if (task.cancelled()) co_return Response{};
  // A task that threw or aborted still gets a reply of the route's own response type, carrying the
  // failure description.
  if (task.failed()) {
    co_return api_response(numbering_matcher::task_panicked_reply<numbering_matcher::PlanReferenceRenumberingResponse>(
        task.failure().description));
  }
  co_return api_response(task.value());
}

}  // namespace kovo_server
