// POST "/lint/law-name" and the law-name facade behind it. Building the
// facade decompresses and indexes the whole law-name dictionary, so it is
// not part of the lint state's background build: the first caller of the
// slot (the --enable-law-name warm-up or the first request) builds it, one
// build at a time, and every later caller shares it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/log/log.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"

namespace kovo_server {

namespace {

// Any other abnormal end of the build.
constexpr std::string_view kBuildPanicked = "law-name linter build task panicked";
// What the slot puts before a failed build's own text.
constexpr std::string_view kSlotFailurePrefix = "background init task panicked: ";

}  // namespace

LawNameLinter build_law_name_linter(const vescor::SharedDictionary& dictionary) {
  kovo::log::event(kovo::log::Level::Info, kLintStateTarget, "initializing law-name linter...");
  dravik_lint::LinterConfig config;
  config.law_name = true;
  config.reference_resolver_suppress_generic_ja = true;
  try {
    // Both throw std::runtime_error with the failing step's text
    // ("Failed to share MeCab tokenizer: …", "Failed to create linter: …").
    LintFacade facade = create_dravik_linter(share_tokenizer(dictionary), config);
    return std::make_shared<Guarded<LintFacade>>(kLawNameLabel, std::move(facade));
  } catch (const std::runtime_error&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kBuildPanicked) + ": " + e.what());
  } catch (...) {
    throw std::runtime_error(std::string(kBuildPanicked));
  }
}

namespace law_name_route {

struct LawNameCheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
};

const kovo::json::Record<LawNameCheckRequest>& json_record(kovo::json::Tag<LawNameCheckRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<LawNameCheckRequest> record("LawNameCheckRequest",
                                                              {
                                                                  field<&LawNameCheckRequest::lint_id>("lintId"),
                                                                  field<&LawNameCheckRequest::texts>("texts"),
                                                              });
  return record;
}

namespace {

constexpr LintRouteNames kNames{"lint/law-name", "law_name_check"};

// The facade, or the failure text of its build.
using FacadeWait = std::variant<LawNameLinter, std::string>;

// The slot's value, building it first when it is empty.
boost::asio::awaitable<FacadeWait> get_law_name_linter(std::shared_ptr<const LintState> state, BlockingPool& pool) {
  auto waiting = state->law_name_slot->ready(pool);
  BackgroundInitResult<LawNameLinter> ready = co_await std::move(waiting);
  if (ready.ok()) co_return *ready.value();
  // The reply names the build's own failure ("Failed to create linter: …").
  std::string message = std::move(ready).error().message;
  if (message.starts_with(kSlotFailurePrefix)) message.erase(0, kSlotFailurePrefix.size());
  co_return message;
}

LintTaskOutcome law_name_check_task(const std::vector<std::string>& texts, const CancelToken& cancel,
                                    Guarded<LintFacade>& linter) {
  auto facade = linter.lock_or_recover();
  return results_outcome(dravik_lint::check_with_cancel(*facade, texts, std::nullopt, cancel_callback(cancel)));
}

struct RequestGone {};

// The check's outcome; RequestGone when the client went away meanwhile.
boost::asio::awaitable<std::variant<LintTaskOutcome, RequestGone>> run_law_name_check(
    RequestContext& ctx, std::shared_ptr<const LintState> state, std::vector<std::string> texts, CancelToken cancel) {
  auto getting = get_law_name_linter(state, ctx.blocking_pool());
  FacadeWait got = co_await std::move(getting);
  auto asking = request_cancelled();
  if (co_await std::move(asking) || ctx.client_gone()) co_return RequestGone{};
  if (auto* error = std::get_if<std::string>(&got)) co_return LintTaskOutcome(LintTaskError::failed(*error));
  LawNameLinter linter = std::get<LawNameLinter>(std::move(got));
  // The state is no longer needed: the facade lives in its own handle.
  state.reset();
  auto task = [texts = std::move(texts), linter](const CancelToken& flag) {
    const kovo::regex::StopScope stop(&flag.flag());
    return law_name_check_task(texts, flag, *linter);
  };
  auto done = co_await run_blocking(ctx.blocking_pool(), cancel, task);
  if (done.cancelled()) co_return RequestGone{};
  if (done.failed()) {
    co_return LintTaskOutcome(LintTaskError::failed("task panicked: " + describe_task_failure(done.failure())));
  }
  co_return std::move(done).value();
}

boost::asio::awaitable<Response> law_name_check_body(RequestContext& ctx, AppState app, LintRouteLabels labels,
                                                     std::vector<std::string> texts) {
  auto waiting = wait_for_lint_state(ctx, app.lint_state);
  LintStateWait waited = co_await std::move(waiting);
  if (std::holds_alternative<LintRequestGone>(waited)) co_return Response{};
  // A failed lint-state build is answered as a failed check of this route.
  if (auto* failed = std::get_if<LintStateFailed>(&waited)) {
    co_return lint_outcome_reply(labels, LintTaskError::failed("task panicked: " + failed->description));
  }
  std::shared_ptr<const LintState> state = std::get<0>(std::move(waited));
  log_lint_started(labels);

  LintRegistration registration(app.inflight, *labels.lint_id);
  if (registration.pre_cancelled()) {
    registration.complete();
    co_return lint_pre_cancelled_reply(labels);
  }
  auto checking = run_law_name_check(ctx, std::move(state), std::move(texts), registration.flag());
  auto checked = co_await std::move(checking);
  // The client is gone: nobody reads a reply; the armed guard warns, sets the
  // flag and removes the id.
  if (std::holds_alternative<RequestGone>(checked)) co_return Response{};
  registration.complete();
  co_return lint_outcome_reply(labels, std::get<LintTaskOutcome>(std::move(checked)));
}

boost::asio::awaitable<Response> law_name_check(RequestContext& ctx, AppState app) {
  auto body = co_await accept_json_off_io<LawNameCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  LawNameCheckRequest& request = std::get<LawNameCheckRequest>(body);
  const LintRouteLabels labels{kNames, request.lint_id, request.texts.size(), std::nullopt};
  auto run = [&ctx, app, labels, texts = std::move(request.texts)]() mutable {
    return law_name_check_body(ctx, app, labels, std::move(texts));
  };
  auto traced = enter_lint_span(labels, run);
  co_return co_await std::move(traced);
}

// Nobody awaits it; the slot keeps the facade for the requests.
boost::asio::awaitable<void> warm_up(std::shared_ptr<const LintState> state, BlockingPool& pool) {
  std::optional<std::string> failure;
  {
    auto getting = get_law_name_linter(std::move(state), pool);
    FacadeWait got = co_await std::move(getting);
    if (auto* error = std::get_if<std::string>(&got)) failure = std::move(*error);
  }
  if (failure) {
    // The slot stays empty; the first request builds again.
    kovo::log::event(kovo::log::Level::Error, kLintStateTarget, "law-name linter warm-up failed", {{"error", *failure, true}});
    co_return;
  }
  kovo::log::event(kovo::log::Level::Info, kLintStateTarget, "law-name linter warm-up completed");
}

}  // namespace
}  // namespace law_name_route

void warm_up_law_name_linter(std::shared_ptr<const LintState> state, BlockingPool& pool,
                             boost::asio::any_io_executor executor) {
  boost::asio::co_spawn(executor, law_name_route::warm_up(std::move(state), pool), boost::asio::detached);
}

void register_law_name_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/lint/law-name",
            [state](RequestContext& ctx) { return law_name_route::law_name_check(ctx, state); });
}

}  // namespace kovo_server
