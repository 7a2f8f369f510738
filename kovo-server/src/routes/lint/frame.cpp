/*
 * Implements the non-template pieces of the lint route frame. It logs route events with up to four
 * fields and turns lint errors into debug text and task errors. It also builds the HTTP 200 JSON
 * envelope for each outcome, opens the span and waits for the lint state. Event messages are the
 * route name plus a suffix, so "lint/check" and " completed" give "lint/check completed". A
 * process-wide counter numbers the panicked tasks across all lint routes.
 */
#include "routes/lint/frame.h"

#include <boost/asio/cancellation_state.hpp>

#include <array>
#include <atomic>

#include "common/json/writer.h"
#include "common/log/log.h"
#include "dravik_lint/results_json.h"
#include "http/responses.h"

namespace kovo_server {

namespace {

using kovo::log::Field;
using kovo::log::Level;

// At most four fields; event() takes an initializer list only.
class EventFields {
 public:
  // A fifth field would be dropped silently. log_route_event adds at most four (lint_id,
  // text_count, extra and error), so nothing is lost there.
  void add(std::string_view name, std::string_view value) {
    if (count_ < fields_.size()) fields_[count_++] = Field{name, value};
  }
  // An initializer list's length is fixed where it is written, so each field count needs its own
  // call; the default case covers four.
  void log(Level level, std::string_view message) const {
    const auto& f = fields_;
    switch (count_) {
      case 0: kovo::log::event(level, kLintRouteTarget, message); break;
      case 1: kovo::log::event(level, kLintRouteTarget, message, {f[0]}); break;
      case 2: kovo::log::event(level, kLintRouteTarget, message, {f[0], f[1]}); break;
      case 3: kovo::log::event(level, kLintRouteTarget, message, {f[0], f[1], f[2]}); break;
      default: kovo::log::event(level, kLintRouteTarget, message, {f[0], f[1], f[2], f[3]}); break;
    }
  }

 private:
  std::array<Field, 4> fields_{};
  std::size_t count_ = 0;
};

// Fields go in the fixed order lint_id, text_count, extra, error, with absent ones skipped.
// `message` and `count` are locals so the views passed to add() stay valid until log().
void log_route_event(const LintRouteLabels& labels, Level level, std::string_view suffix, bool with_count,
                     const LintEventField* extra, const std::string* error) {
  const std::string message = std::string(labels.names.route) + std::string(suffix);
  const std::string count = std::to_string(labels.text_count);
  EventFields fields;
  if (labels.lint_id) fields.add("lint_id", *labels.lint_id);
  if (with_count) fields.add("text_count", count);
  if (extra) fields.add(extra->name, extra->value);
  if (error) fields.add("error", *error);
  fields.log(level, message);
}

// CacheLockError carries no payload, so its case breaks out and the final return names it alone.
std::string tokenizer_error_debug_text(const dravik_shared::TokenizerError& error) {
  using Kind = dravik_shared::TokenizerError::Kind;
  switch (error.kind()) {
    case Kind::LoadError:
      return "LoadError(" + dravik_lint_core::quote_debug(error.payload()) + ")";
    case Kind::TokenizeError:
      return "TokenizeError(" + dravik_lint_core::quote_debug(error.payload()) + ")";
    case Kind::CacheLockError:
      break;
  }
  return "CacheLockError";
}

// Relaxed ordering is enough here because the counter only has to hand out distinct, increasing
// ids.
std::atomic<std::uint64_t> failed_task_counter{0};

}  // namespace

std::string lint_error_debug_text(const dravik_lint_core::LintError& error) {
  using Kind = dravik_lint_core::LintError::Kind;
  switch (error.kind()) {
    case Kind::LanguageNotFound:
      return "LanguageNotFound(" + std::string(dravik_lint_core::language_text(error.language())) + ")";
    case Kind::TokenizationFailed:
      return "TokenizationFailed(" + tokenizer_error_debug_text(error.tokenizer_error()) + ")";
    case Kind::CheckError:
      return "CheckError(" + dravik_lint_core::quote_debug(error.text()) + ")";
    case Kind::JsonDataError:
      // JsonDataError is written under the name SerdeError.
      return "SerdeError(" + dravik_lint_core::quote_debug(error.text()) + ")";
    case Kind::Cancelled:
      break;
  }
  return "Cancelled";
}

LintTaskError to_lint_task_error(const dravik_lint_core::LintError& error) {
  if (error.kind() == dravik_lint_core::LintError::Kind::Cancelled) return LintTaskError::cancelled();
  return LintTaskError::failed(lint_error_debug_text(error));
}

// The results are turned into JSON here, inside the blocking task, so the reply only wraps text
// that is already written.
LintTaskOutcome results_outcome(dravik_lint_core::LintResult<dravik_lint::LintResults> results) {
  if (!results.ok()) return to_lint_task_error(results.error());
  dravik_lint::ResultsJson json = dravik_lint::lint_results_to_json(results.value());
  if (!json.ok) return LintTaskError::failed(std::move(json.error));
  return LintSuccess{std::move(json.text), std::nullopt};
}

std::string describe_task_failure(const TaskFailure& failure) {
  // Ids start at 1: the first failure reads "task 1 panicked", and an empty description leaves out
  // the " with message" part.
  const std::uint64_t id = failed_task_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  std::string out = "task " + std::to_string(id) + " panicked";
  if (!failure.description.empty()) out += " with message " + dravik_lint_core::quote_debug(failure.description);
  return out;
}

// result_json is inserted raw and must already be valid JSON, while message is escaped as a
// string. A null pointer leaves its key out.
Response lint_envelope(std::string_view status, const std::string* result_json, const std::string* message) {
  std::string body;
  kovo::json::Writer w(body);
  w.begin_object();
  w.key("status");
  w.string(status);
  if (result_json) {
    w.key("result");
    w.raw(*result_json);
  }
  if (message) {
    w.key("message");
    w.string(*message);
  }
  w.end_object();
  return json_response(http::status::ok, std::move(body));
}

void log_lint_started(const LintRouteLabels& labels) {
  log_route_event(labels, Level::Info, " started", true, labels.started_field ? &*labels.started_field : nullptr, nullptr);
}

Response lint_pre_cancelled_reply(const LintRouteLabels& labels) {
  // A pre-cancelled request logs no text_count and replies {"status":"cancelled"} with neither
  // result nor message.
  log_route_event(labels, Level::Info, " pre-cancelled before start", false, nullptr, nullptr);
  return lint_envelope("cancelled", nullptr, nullptr);
}

Response lint_panic_reply(const LintRouteLabels& labels, const std::string& description) {
  log_route_event(labels, Level::Error, " task panicked", false, nullptr, &description);
  const std::string message = "task panicked: " + description;
  return lint_envelope("error", nullptr, &message);
}

// Success adds its completed field to the event if it has one. Cancelled replies "cancelled" with
// nothing more. StaleRules replies {"currentServerSessionId":id} as its result. Failed breaks out
// of the switch and becomes an "error" reply whose message is the task's text.
Response lint_outcome_reply(const LintRouteLabels& labels, LintTaskOutcome outcome) {
  if (auto* success = std::get_if<LintSuccess>(&outcome)) {
    log_route_event(labels, Level::Info, " completed", true,
                    success->completed_field ? &*success->completed_field : nullptr, nullptr);
    return lint_envelope("success", &success->result_json, nullptr);
  }
  LintTaskError& error = std::get<LintTaskError>(outcome);
  switch (error.kind) {
    case LintTaskError::Kind::Cancelled:
      log_route_event(labels, Level::Info, " cancelled mid-flight", false, nullptr, nullptr);
      return lint_envelope("cancelled", nullptr, nullptr);
    case LintTaskError::Kind::StaleRules: {
      // The current session id is also logged as an event field, beside the reply.
      const LintEventField current{"current_server_session_id", error.text};
      log_route_event(labels, Level::Info, " stale_rules (session mismatch)", false, &current, nullptr);
      std::string result;
      kovo::json::Writer w(result);
      w.begin_object();
      w.key("currentServerSessionId");
      w.string(error.text);
      w.end_object();
      return lint_envelope("stale_rules", &result, nullptr);
    }
    case LintTaskError::Kind::Failed:
      break;
  }
  log_route_event(labels, Level::Error, " failed", false, nullptr, &error.text);
  return lint_envelope("error", nullptr, &error.text);
}

kovo::log::Span open_lint_span(const LintRouteLabels& labels) {
  // The lint_id field is added to the span only when the request has an id; the reduced form opens
  // the span without fields.
  if (labels.lint_id) {
    return kovo::log::Span::open(Level::Info, kLintRouteTarget, labels.names.span, {{"lint_id", *labels.lint_id}});
  }
  return kovo::log::Span::open(Level::Info, kLintRouteTarget, labels.names.span, {});
}

boost::asio::awaitable<bool> request_cancelled() {
  // Any cancellation type other than none counts as cancelled.
  boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

boost::asio::awaitable<LintStateWait> wait_for_lint_state(RequestContext& ctx, const LintStateHolder& holder) {
  BackgroundInitResult<LintState> ready = co_await holder.ready(ctx.blocking_pool());
  // Each error is checked, in order, against the client having gone and then against this
  // coroutine's cancellation. Only when neither holds is it treated as a failed build.
  if (ready.ok()) co_return std::move(ready).value();
  // A wait that ended because the request went away is no failed build.
  if (ctx.client_gone() || co_await request_cancelled()) co_return LintRequestGone{};
  // The build's message is carried out, and lint_route_body answers it as a panicked task.
  co_return LintStateFailed{ready.error().message};
}

}  // namespace kovo_server
