#pragma once
// The sequence every lint and prh route body shares: span, wait for the lint
// state, "started", registration under the request id with a LintCancelGuard,
// the pre-cancelled answer, the check on the blocking pool, and the outcome
// event and reply envelope. A route supplies its names and a blocking task:
//
//   LintRouteLabels labels{{"lint/check", "lint_check"}, request.lint_id, request.texts.size()};
//   auto work = [texts = std::move(request.texts)](const LintState& state, const CancelToken& cancel) {
//     auto facade = state.dravik_linter->acquire(cancel);
//     if (!facade) return LintTaskOutcome(LintTaskError::cancelled());
//     return results_outcome(dravik_lint::check_with_cancel(**facade, texts, std::nullopt, cancel_callback(cancel)));
//   };
//   co_return co_await run_lint_route(ctx, app.lint_state, app.inflight, labels, work);   // labels, work: named locals
//
// Without `lint_id` the reduced form runs: no registration, no guard, no
// pre-cancel, no lint_id field; an empty span name opens no span. Routes that
// differ more (an asynchronous check) use the pieces: enter_lint_span,
// wait_for_lint_state, LintRegistration, lint_outcome_reply, lint_panic_reply.
//
// Thread safety: run on the request's own coroutine; the task runs on the
// blocking pool and must own what it uses.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app_state.h"
#include "common/log/span.h"
#include "dravik_lint/dravik_linter.h"
#include "http/request_context.h"
#include "kovo_regex/regex.h"
#include "inflight_registry.h"
#include "lint_state.h"
#include "run_blocking.h"
#include "span_executor.h"

namespace kovo_server {

inline constexpr std::string_view kLintRouteTarget = "kovo_server::routes::lint";

// The error outcome of a lint blocking task.
struct LintTaskError {
  enum class Kind : std::uint8_t { Cancelled, Failed, StaleRules };
  Kind kind = Kind::Failed;
  // Failed: the reply's message. StaleRules: the current session id (36 chars).
  std::string text;

  static LintTaskError cancelled() { return {Kind::Cancelled, {}}; }
  static LintTaskError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static LintTaskError stale_rules(std::string current_session_id) {
    return {Kind::StaleRules, std::move(current_session_id)};
  }
};

// An extra event field of a route ("matches", "expected_server_session_id").
struct LintEventField {
  std::string_view name;
  std::string value;
};

// A successful task: the reply's "result" as JSON text, already written
// (on the blocking pool), and the completed event's extra field, if any.
struct LintSuccess {
  std::string result_json;
  std::optional<LintEventField> completed_field;
};

using LintTaskOutcome = std::variant<LintSuccess, LintTaskError>;

// The kind's name and its content in parentheses: LanguageNotFound(Ja),
// CheckError("…"), TokenizationFailed(TokenizeError("…")), Cancelled.
std::string lint_error_debug_text(const dravik_lint_core::LintError& error);

// Cancelled for the cancelled kind, else failed with the debug notation.
LintTaskError to_lint_task_error(const dravik_lint_core::LintError& error);

// A lint run's results as the success outcome. Results that cannot be written
// as JSON are a failure with the writer's reason, never "success" with null.
LintTaskOutcome results_outcome(dravik_lint_core::LintResult<dravik_lint::LintResults> results);

// The callback the lint framework polls.
inline dravik_lint_core::CancelCallback cancel_callback(const CancelToken& cancel) {
  return [cancel] { return cancel.is_cancelled(); };
}

// "task <n> panicked with message \"<what>\"" (n counts failed lint tasks).
std::string describe_task_failure(const TaskFailure& failure);

struct LintRouteNames {
  std::string_view route;  // in the event texts: "lint/check"
  std::string_view span;   // "lint_check"; empty: no span of its own
};

// What one request's events and span are labelled with.
struct LintRouteLabels {
  LintRouteNames names;
  // The request id; absent for the reduced form.
  std::optional<std::string> lint_id;
  std::size_t text_count = 0;
  // Added to the started event.
  std::optional<LintEventField> started_field;
};

// {"status":…,"result":…,"message":…} with HTTP 200; absent parts left out.
Response lint_envelope(std::string_view status, const std::string* result_json, const std::string* message);

// Logs the outcome's event and builds its reply.
Response lint_outcome_reply(const LintRouteLabels& labels, LintTaskOutcome outcome);
// ERROR "<route> task panicked" and "error" with "task panicked: <description>".
Response lint_panic_reply(const LintRouteLabels& labels, const std::string& description);
// INFO "<route> started" with lint_id, text_count and the started field.
void log_lint_started(const LintRouteLabels& labels);
// INFO "<route> pre-cancelled before start" and the "cancelled" reply.
Response lint_pre_cancelled_reply(const LintRouteLabels& labels);

// The request id's entry in the registry for the length of the route body.
// The guard warns and cancels when the body is dropped before complete().
class LintRegistration {
 public:
  LintRegistration(const SharedInflightRegistry& registry, const std::string& lint_id)
      : flag_(registry->register_request(lint_id)), guard_(registry, lint_id) {}

  const CancelToken& flag() const noexcept { return flag_; }
  bool pre_cancelled() const noexcept { return flag_.is_cancelled(); }
  void complete() noexcept { guard_.complete(); }

 private:
  CancelToken flag_;
  LintCancelGuard guard_;
};

// The lint state, or why it is missing.
struct LintStateFailed {
  std::string description;  // the failed build task's description
};
struct LintRequestGone {};  // the client went away while waiting
using LintStateWait = std::variant<std::shared_ptr<const LintState>, LintStateFailed, LintRequestGone>;

// `holder` must outlive the wait.
boost::asio::awaitable<LintStateWait> wait_for_lint_state(RequestContext& ctx, const LintStateHolder& holder);

// Whether this coroutine's request has been cancelled (client gone).
boost::asio::awaitable<bool> request_cancelled();

// The route's span (INFO, target kovo_server::routes::lint, field lint_id
// when the request has one).
kovo::log::Span open_lint_span(const LintRouteLabels& labels);

// Runs the awaitable that `body()` returns with the route's span current
// wherever it resumes; without a span name, as it is.
template <typename Body>
boost::asio::awaitable<Response> enter_lint_span(const LintRouteLabels& labels, Body& body) {
  if (labels.names.span.empty()) co_return co_await body();
  auto inner = body();
  auto traced = within_span(open_lint_span(labels), std::move(inner));
  co_return co_await std::move(traced);
}

namespace detail {

// Every argument is owned by the caller's frame, which awaits this body to its
// end; nothing here is built inside a co_await expression (see run_blocking.h).
template <typename Work>
boost::asio::awaitable<Response> lint_route_body(RequestContext& ctx, const LintStateHolder& holder,
                                                 const SharedInflightRegistry& registry, const LintRouteLabels& labels,
                                                 Work& work) {
  // A dropped request must reach the clean-up below, never an exception
  // thrown by a later await.
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  LintStateWait waited = co_await wait_for_lint_state(ctx, holder);
  if (std::holds_alternative<LintRequestGone>(waited)) co_return Response{};
  if (auto* failed = std::get_if<LintStateFailed>(&waited)) co_return lint_panic_reply(labels, failed->description);
  std::shared_ptr<const LintState> state = std::get<0>(std::move(waited));
  log_lint_started(labels);

  auto task = [state, work = std::move(work)](const CancelToken& cancel) mutable {
    // Searches and word splitting inside one long line give up once the flag
    // is set, between the framework's own cancellation points.
    const kovo::regex::StopScope stop(&cancel.flag());
    return work(*state, cancel);
  };
  if (!labels.lint_id) {
    // Nothing to cancel by: a dropped request leaves the check running to its
    // end, and its outcome is discarded.
    auto done = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), task);
    if (done.cancelled()) co_return Response{};
    if (done.failed()) co_return lint_panic_reply(labels, describe_task_failure(done.failure()));
    co_return lint_outcome_reply(labels, std::move(done).value());
  }

  LintRegistration registration(registry, *labels.lint_id);
  if (registration.pre_cancelled()) {
    registration.complete();
    co_return lint_pre_cancelled_reply(labels);
  }
  // The registry's flag is the task's token: a dropped request sets it, and
  // so does the guard of another request under the same id.
  auto done = co_await run_blocking(ctx.blocking_pool(), registration.flag(), task);
  // The client is gone: nobody reads a reply, the armed guard records it.
  if (done.cancelled()) co_return Response{};
  registration.complete();
  if (done.failed()) co_return lint_panic_reply(labels, describe_task_failure(done.failure()));
  co_return lint_outcome_reply(labels, std::move(done).value());
}

}  // namespace detail

// The whole frame. `work(const LintState&, const CancelToken&)` returns a
// LintTaskOutcome and runs on the blocking pool (it is moved there); an
// exception it throws is answered as a panicked task. The caller must await
// the result before its arguments go away.
template <typename Work>
boost::asio::awaitable<Response> run_lint_route(RequestContext& ctx, const LintStateHolder& holder,
                                                const SharedInflightRegistry& registry, const LintRouteLabels& labels,
                                                Work& work) {
  auto body = [&ctx, &holder, &registry, &labels, &work] {
    return detail::lint_route_body(ctx, holder, registry, labels, work);
  };
  co_return co_await enter_lint_span(labels, body);
}

}  // namespace kovo_server
