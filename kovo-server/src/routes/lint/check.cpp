// POST "/lint/check": the word checks and the defined-term resolution of the
// dravik linter facade over the request's texts.
#include <optional>
#include <utility>

#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "routes/lint/check_request.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"

namespace kovo_server {

namespace {

// The body is decoded off the I/O thread. A refusal arrives already as a complete Response and is
// returned unchanged.
boost::asio::awaitable<Response> lint_check(RequestContext& ctx, AppState app) {
  auto body = co_await accept_json_off_io<LintCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  LintCheckRequest& request = std::get<LintCheckRequest>(body);
  // There is no extra started field here, so the started event carries only lint_id and
  // text_count.
  const LintRouteLabels labels{{"lint/check", "lint_check"}, request.lint_id, request.texts.size(), std::nullopt};
  // The texts are moved into the task, which runs on the blocking pool. If acquiring the facade
  // yields nothing once cancellation is set, the request is answered as cancelled rather than
  // failed.
  auto work = [texts = std::move(request.texts)](const LintState& state, const CancelToken& cancel) {
    auto facade = state.dravik_linter->acquire(cancel);
    if (!facade) return LintTaskOutcome(LintTaskError::cancelled());
    return results_outcome(dravik_lint::check_with_cancel(**facade, texts, std::nullopt, cancel_callback(cancel)));
  };
  // `app` is a by-value copy in this coroutine's frame, so the state holder and the registry
  // outlive the awaited frame.
  co_return co_await run_lint_route(ctx, app.lint_state, app.inflight, labels, work);
}

}  // namespace

void register_lint_check_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/lint/check", [state](RequestContext& ctx) { return lint_check(ctx, state); });
}

}  // namespace kovo_server
