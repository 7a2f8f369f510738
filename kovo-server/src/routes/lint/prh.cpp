// POST "/prh/initialize" and POST "/prh/check": a user's prh rule file,
// named by its path on this machine, compiled once and installed for every
// caller of the process; the check runs whatever was installed last.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/writer.h"
#include "common/log/log.h"
#include "dravik_lint/result_writer.h"
#include "dravik_lint/results_json.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "kovo_unicode/utf.h"
#include "prh_lint/prh_linter.h"
#include "prh_lint/rules.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"

namespace kovo_server {
namespace prh_route {

struct PrhInitializeRequest {
  std::string path;
};

struct PrhCheckRequest {
  std::optional<std::string> lint_id;
  std::vector<std::string> texts;
};

using kovo::json::field;

const kovo::json::Record<PrhInitializeRequest>& json_record(kovo::json::Tag<PrhInitializeRequest>) {
  static const kovo::json::Record<PrhInitializeRequest> record("PrhInitializeRequest",
                                                               {field<&PrhInitializeRequest::path>("path")});
  return record;
}

const kovo::json::Record<PrhCheckRequest>& json_record(kovo::json::Tag<PrhCheckRequest>) {
  // The id may be null but keeps its place in the array form.
  static const kovo::json::Record<PrhCheckRequest> record("PrhCheckRequest",
                                                          {
                                                              field<&PrhCheckRequest::lint_id>("lintId"),
                                                              field<&PrhCheckRequest::texts>("texts"),
                                                          });
  return record;
}

namespace {

constexpr LintRouteNames kInitializeNames{"prh/initialize", ""};
constexpr LintRouteNames kCheckNames{"prh/check", "prh_check"};
constexpr std::string_view kNotInitialized = "Prh linter not initialized. Call /prh/initialize first.";

// Numbers the ids of requests that came without a usable one.
std::atomic<std::uint64_t> generated_ids{0};

// The request's id when it holds something besides white space (kept as
// sent, untrimmed); else the next "server-prh-<n>".
std::string choose_lint_id(const std::optional<std::string>& sent) {
  if (sent && !kovo::unicode::is_blank(*sent)) return *sent;
  return "server-prh-" + std::to_string(generated_ids.fetch_add(1, std::memory_order_relaxed) + 1);
}

// Nothing on success, else the error text of the reply.
std::optional<std::string> initialize_prh_task(const std::string& path, const LintState& state) {
  // Regular files only, within the size cap: a directory, a FIFO or a device
  // named here is refused unread.
  prh_lint::LoadedRules loaded = prh_lint::load_prh_rules_file(path);
  if (!loaded.ok()) return std::move(loaded.error);
  // Throws "Failed to share MeCab tokenizer: …": the task ends abnormally.
  LintStorePair pair = new_store_pair(state.dictionary());
  auto built = prh_lint::build_prh_lint(std::move(loaded.rules));
  if (!built.ok()) {
    const auto& error = built.error();
    return error.kind() == dravik_lint_core::LintError::Kind::CheckError ? error.text() : error.display_text();
  }
  pair.ja_store.add_linter(std::move(built).value());
  {
    auto holder = lock_prh_linter(state);
    // The old pair is dropped here, under the lock: a running check keeps it
    // until it ends, since it holds the same lock.
    *holder = std::move(pair);
  }
  kovo::log::event(kovo::log::Level::Info, kLintStateTarget, "prh linter initialized from " + path);
  return std::nullopt;
}

void log_initialize_event(kovo::log::Level level, std::string_view suffix, std::initializer_list<kovo::log::Field> fields) {
  kovo::log::event(level, kLintRouteTarget, std::string(kInitializeNames.route) + std::string(suffix), fields);
}

Response initialize_reply(const std::string* message) {
  return lint_envelope(message ? "error" : "success", nullptr, message);
}

boost::asio::awaitable<Response> prh_initialize(RequestContext& ctx, AppState app) {
  auto body = accept_json<PrhInitializeRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  std::string path = std::move(std::get<PrhInitializeRequest>(body).path);

  auto waiting = wait_for_lint_state(ctx, app.lint_state);
  LintStateWait waited = co_await std::move(waiting);
  if (std::holds_alternative<LintRequestGone>(waited)) co_return Response{};
  const LintRouteLabels labels{kInitializeNames, std::nullopt, 0, std::nullopt};
  if (auto* failed = std::get_if<LintStateFailed>(&waited)) co_return lint_panic_reply(labels, failed->description);
  std::shared_ptr<const LintState> state = std::get<0>(std::move(waited));
  log_initialize_event(kovo::log::Level::Info, " started", {{"path", path, true}});

  auto task = [state, path]() { return initialize_prh_task(path, *state); };
  // Not cancelled with its request: a client that goes away still gets its
  // rules installed.
  auto done = co_await run_blocking_to_end(ctx.blocking_pool(), task);
  if (done.cancelled()) co_return Response{};
  if (done.failed()) co_return lint_panic_reply(labels, describe_task_failure(done.failure()));
  if (const std::optional<std::string>& error = done.value()) {
    log_initialize_event(kovo::log::Level::Error, " failed", {{"error", *error, true}});
    co_return initialize_reply(&*error);
  }
  log_initialize_event(kovo::log::Level::Info, " completed", {});
  co_return initialize_reply(nullptr);
}

// {"lints":[…]}: each finding with "level", "message" (the rule's message or
// null), "name", "span" and "word", keys in byte order; nothing when a text
// is not valid UTF-8.
std::optional<std::string> prh_result_json(const std::vector<dravik_lint_core::LintItem>& items) {
  std::string out;
  dravik_lint::ResultWriter r(out);
  kovo::json::Writer& w = r.json();
  w.begin_object();
  w.key("lints");
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    w.key("level");
    w.string(dravik_lint_core::lint_level_text(item.level));
    w.key("message");
    if (item.replaceTo) {
      r.text(*item.replaceTo);
    } else {
      w.null();
    }
    w.key("name");
    r.text(item.name);
    w.key("span");
    r.span(item.span);
    w.key("word");
    r.text(item.word);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (!r.ok()) return std::nullopt;
  return out;
}

LintTaskOutcome prh_check_task(const std::vector<std::string>& texts, const LintState& state,
                               const CancelToken& cancel) {
  auto holder = lock_prh_linter(state);
  if (!holder->has_value()) return LintTaskError::failed(std::string(kNotInitialized));
  auto run = dravik_lint::run_linters_on_paragraphs(**holder, texts, std::nullopt, cancel_callback(cancel));
  if (!run.ok()) return to_lint_task_error(run.error());
  // The Japanese store, which holds the rules, comes first when it ran.
  const std::vector<dravik_lint_core::LintItem>* items = nullptr;
  if (!run.value().empty()) {
    const auto& found = run.value().front().output.outputs.prh;
    if (found) items = &*found;
  }
  static const std::vector<dravik_lint_core::LintItem> kNone;
  std::optional<std::string> json = prh_result_json(items ? *items : kNone);
  if (!json) return LintTaskError::failed(std::string(dravik_lint::kResultsNotUtf8));
  return LintSuccess{std::move(*json), std::nullopt};
}

boost::asio::awaitable<Response> lint_state_failed_reply(const LintRouteLabels& labels, const std::string& description) {
  co_return lint_panic_reply(labels, description);
}

boost::asio::awaitable<Response> prh_check(RequestContext& ctx, AppState app) {
  auto body = co_await accept_json_off_io<PrhCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  PrhCheckRequest& request = std::get<PrhCheckRequest>(body);
  // An id is numbered only once the lint state is there: a request that
  // leaves while it is built, or finds its build failed, draws no number.
  // Nothing is logged during the wait, so waiting ahead of the span changes
  // no line; the frame's own wait then returns at once.
  auto waiting = wait_for_lint_state(ctx, app.lint_state);
  LintStateWait waited = co_await std::move(waiting);
  if (std::holds_alternative<LintRequestGone>(waited)) co_return Response{};
  if (auto* failed = std::get_if<LintStateFailed>(&waited)) {
    // No id was chosen: the id as sent when it is usable, else the empty text.
    const bool usable = request.lint_id && !kovo::unicode::is_blank(*request.lint_id);
    const LintRouteLabels unnumbered{kCheckNames, usable ? *request.lint_id : std::string(), request.texts.size(),
                                   std::nullopt};
    auto reply = [&unnumbered, failed] { return lint_state_failed_reply(unnumbered, failed->description); };
    auto traced = enter_lint_span(unnumbered, reply);
    co_return co_await std::move(traced);
  }
  LintRouteLabels labels{kCheckNames, choose_lint_id(request.lint_id), request.texts.size(), std::nullopt};
  auto work = [texts = std::move(request.texts)](const LintState& state, const CancelToken& cancel) {
    return prh_check_task(texts, state, cancel);
  };
  auto route = run_lint_route(ctx, app.lint_state, app.inflight, std::move(labels), work);
  co_return co_await std::move(route);
}

}  // namespace
}  // namespace prh_route

void register_prh_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/prh/initialize",
            [state](RequestContext& ctx) { return prh_route::prh_initialize(ctx, state); });
  group.add(http::verb::post, "/prh/check", [state](RequestContext& ctx) { return prh_route::prh_check(ctx, state); });
}

}  // namespace kovo_server
