// POST "/lint/notation-unify" and POST "/lint/notation-unify/rules": the
// add-in registers its notation rules, keeps the server session id of the
// reply and sends it back with every check; a check whose id names another
// session (a restarted server) is answered "stale_rules" with the current id
// instead of running against rules the add-in never registered here.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json/writer.h"
#include "common/log/log.h"
#include "common/random/random.h"
#include "dravik_lint/result_writer.h"
#include "dravik_lint/results_json.h"
#include "dravik_lint_core/rule_records.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"

namespace kovo_server {
namespace notation_route {

// The session id a check names; read from a UUID text in any of the usual
// forms (see kovo::random::parse_uuid).
struct ExpectedSessionId {
  Uuid bytes{};
};

// Decoded from the check body. When expectedServerSessionId is absent, no staleness test is made
// and the check runs against whatever rules are installed.
struct NotationUnifyCheckRequest {
  std::string lint_id;
  std::optional<ExpectedSessionId> expected_server_session_id;
  std::vector<std::string> texts;
};

// The id is optional. A rule without one is still built but is left out of the registered ids in
// the reply.
struct NotationUnifyRulePayload {
  std::optional<std::string> id;
  std::string from;
  std::string to;
  std::string message;
};

// Because the field is defaulted, a body without "rules" decodes to an empty list, and that empty
// list is still passed to the store build.
struct NotationUnifyRulesRequest {
  std::vector<NotationUnifyRulePayload> rules;
};

}  // namespace notation_route
}  // namespace kovo_server

namespace kovo::json {

template <>
struct Codec<kovo_server::notation_route::ExpectedSessionId> {
  // Only a JSON string is accepted. A string that parse_uuid rejects fails the decode, and the
  // parser's own error text is appended to the message.
  static bool decode(Reader& r, kovo_server::notation_route::ExpectedSessionId& out) {
    std::string text;
    if (!r.read_string(text, "a formatted UUID string")) return false;
    auto parsed = kovo::random::parse_uuid(text);
    if (!parsed) return r.fail_custom("UUID parsing failed: " + parsed.error());
    out.bytes = *parsed;
    return true;
  }
  // Writes the same form that format_uuid gives the session ids in replies, so an id the add-in
  // sent back encodes as the server wrote it.
  static void encode(Writer& w, const kovo_server::notation_route::ExpectedSessionId& v) {
    w.string(kovo_server::format_uuid(v.bytes));
  }
};

}  // namespace kovo::json

namespace kovo_server {
namespace notation_route {

using kovo::json::field;

const kovo::json::Record<NotationUnifyCheckRequest>& json_record(kovo::json::Tag<NotationUnifyCheckRequest>) {
  // The session id is optional but keeps its place in the array form.
  static const kovo::json::Record<NotationUnifyCheckRequest> record(
      "NotationUnifyCheckRequest",
      {
          field<&NotationUnifyCheckRequest::lint_id>("lintId"),
          field<&NotationUnifyCheckRequest::expected_server_session_id>("expectedServerSessionId"),
          field<&NotationUnifyCheckRequest::texts>("texts"),
      });
  return record;
}

// Only "message" is defaulted, so "from" and "to" must both be present. "id" may be null or absent
// because its member is optional.
const kovo::json::Record<NotationUnifyRulePayload>& json_record(kovo::json::Tag<NotationUnifyRulePayload>) {
  static const kovo::json::Record<NotationUnifyRulePayload> record(
      "NotationUnifyRulePayload", {
                                      field<&NotationUnifyRulePayload::id>("id"),
                                      field<&NotationUnifyRulePayload::from>("from"),
                                      field<&NotationUnifyRulePayload::to>("to"),
                                      field<&NotationUnifyRulePayload::message>("message").defaulted(),
                                  });
  return record;
}

const kovo::json::Record<NotationUnifyRulesRequest>& json_record(kovo::json::Tag<NotationUnifyRulesRequest>) {
  static const kovo::json::Record<NotationUnifyRulesRequest> record(
      "NotationUnifyRulesRequest", {
                                       field<&NotationUnifyRulesRequest::rules>("rules").defaulted(),
                                   });
  return record;
}

namespace {

constexpr LintRouteNames kCheckNames{"lint/notation-unify", "notation_unify_check"};
constexpr LintRouteNames kRulesNames{"lint/notation-unify/rules", "notation_unify_register"};
// Prefixes the rules route's log event names in log_rules_event. It must stay the same as the
// route text in kRulesNames.
constexpr std::string_view kRulesRoute = "lint/notation-unify/rules";

// {"notation_unify":{"matches":[…],"serverSessionId":"…"}}, keys in byte
// order; nothing when a text is not valid UTF-8.
std::optional<std::string> check_result_json(const std::vector<dravik_lint_core::NotationUnifyMatch>& matches,
                                             const std::string& session_id) {
  std::string out;
  // The writer records any text that fails its check. Once one fails, ok() turns false and the
  // whole document is dropped rather than sent partly written.
  dravik_lint::ResultWriter r(out);
  kovo::json::Writer& w = r.json();
  w.begin_object();
  w.key("notation_unify");
  w.begin_object();
  w.key("matches");
  w.begin_array();
  // Keys are written in byte order (from, id, message, span, to). A new key must be placed at its
  // sorted position to keep that order.
  for (const auto& m : matches) {
    w.begin_object();
    w.key("from");
    r.text(m.from);
    w.key("id");
    // A match whose rule had no id is written with "id": null rather than without the key.
    if (m.id) {
      r.text(*m.id);
    } else {
      w.null();
    }
    w.key("message");
    r.text(m.message);
    w.key("span");
    r.span(m.span);
    w.key("to");
    r.text(m.to);
    w.end_object();
  }
  w.end_array();
  // Comes after "matches" to keep the outer object's keys in byte order.
  w.key("serverSessionId");
  w.string(session_id);
  w.end_object();
  w.end_object();
  if (!r.ok()) return std::nullopt;
  return out;
}

LintTaskOutcome notation_unify_check_task(const LintState& state, const std::vector<std::string>& texts,
                                          const std::optional<Uuid>& expected, const CancelToken& cancel) {
  // The lock is held for the whole check, so a rule registration that takes the same lock waits
  // until this check ends, and the reverse.
  auto locked = lock_notation_unify_state(state);
  // Formatted before the staleness test, because both the stale reply and the success reply carry
  // the current id.
  const std::string session_id = format_uuid(locked->server_session_id);
  // A stale id costs one comparison: the rules it was registered with are
  // not the ones held here, so nothing is checked.
  if (expected && *expected != locked->server_session_id) return LintTaskError::stale_rules(session_id);
  // Runs against the facade while still holding the lock, so the rules cannot change partway
  // through the texts.
  auto results = dravik_lint::check_with_cancel(locked->facade, texts, std::nullopt, cancel_callback(cancel));
  if (!results.ok()) return to_lint_task_error(results.error());
  static const std::vector<dravik_lint_core::NotationUnifyMatch> kNone;
  // When the results carry no notation_unify part, the reply still has an empty "matches" array.
  const auto& matches = results.value().notation_unify ? *results.value().notation_unify : kNone;
  std::optional<std::string> json = check_result_json(matches, session_id);
  if (!json) return LintTaskError::failed(std::string(dravik_lint::kResultsNotUtf8));
  // The event field logs the match count, for example "3" for three matches across all texts.
  return LintSuccess{std::move(*json), LintEventField{"matches", std::to_string(matches.size())}};
}

boost::asio::awaitable<Response> notation_unify_check(RequestContext& ctx, AppState app) {
  auto body = co_await accept_json_off_io<NotationUnifyCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  NotationUnifyCheckRequest& request = std::get<NotationUnifyCheckRequest>(body);

  std::optional<Uuid> expected;
  // Only the raw bytes are kept. The comparison in the task is made on bytes, not on the text the
  // client sent.
  if (request.expected_server_session_id) expected = request.expected_server_session_id->bytes;
  // The event field reads "Some(<id>)" when an id was sent and "None" when it was not.
  LintRouteLabels labels{kCheckNames, request.lint_id, request.texts.size(),
                     LintEventField{"expected_server_session_id",
                                    expected ? "Some(" + format_uuid(*expected) + ")" : std::string("None")}};
  auto work = [texts = std::move(request.texts), expected](const LintState& state, const CancelToken& cancel) {
    return notation_unify_check_task(state, texts, expected, cancel);
  };
  // run_lint_route waits for the lint state and then runs the work with the request's cancel
  // token.
  auto route = run_lint_route(ctx, app.lint_state, app.inflight, std::move(labels), work);
  co_return co_await std::move(route);
}

// The rules route's own reply record: status, then the session id and the
// registered ids on success, or the message on failure.
Response rules_reply(const std::string* session_id, const std::vector<std::string>* ids, const std::string* message) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  // Example: a success call gives
  // {"status":"success","serverSessionId":…,"registeredRuleIds":[…]}, and a failure call gives
  // {"status":"error","message":…}.
  w.string(message ? "error" : "success");
  if (session_id) {
    w.key("serverSessionId");
    w.string(*session_id);
  }
  if (ids) {
    w.key("registeredRuleIds");
    w.begin_array();
    for (const std::string& id : *ids) w.string(id);
    w.end_array();
  }
  if (message) {
    w.key("message");
    w.string(*message);
  }
  w.end_object();
  // Always 200 OK. The outcome is carried only in the "status" field.
  return json_response(http::status::ok, std::move(out));
}

struct RegisteredRules {
  std::string session_id;
  std::vector<std::string> ids;
};

// The registered ids, or the text of the linter build's failure.
using RegisterOutcome = std::variant<RegisteredRules, std::string>;

RegisterOutcome notation_unify_register_task(const LintState& state,
                                             std::vector<dravik_lint_core::NotationUnifyRule> rules) {
  // The lock is held across the whole store build, so no check can run while the store is being
  // replaced.
  auto locked = lock_notation_unify_state(state);
  RegisteredRules registered;
  std::unordered_set<std::string_view> seen;
  for (const auto& rule : rules) {
    // Reports each id once, in first-seen order. Example: ids a, none, b, a give ["a","b"], while
    // all four rules still go to the build.
    if (rule.id && seen.insert(*rule.id).second) registered.ids.push_back(*rule.id);
  }
  // `seen` points into `rules`, which the build takes over.
  seen.clear();
  dravik_lint_core::LintStatus built = dravik_lint::build_notation_unify_store(locked->facade, std::move(rules));
  if (!built.ok()) {
    const auto& error = built.error();
    // A CheckError reply carries the bare text. Every other error kind carries its display form.
    return error.kind() == dravik_lint_core::LintError::Kind::CheckError ? error.text() : error.display_text();
  }
  // Set only after a successful build, so a failure reply carries no session id.
  registered.session_id = format_uuid(locked->server_session_id);
  return registered;
}

void log_rules_event(kovo::log::Level level, std::string_view suffix, std::string_view field_name,
                     std::string_view value) {
  // The event name joins the route and the suffix, for example "lint/notation-unify/rules
  // started".
  kovo::log::event(level, kLintRouteTarget, std::string(kRulesRoute) + std::string(suffix), {{field_name, value}});
}

boost::asio::awaitable<Response> notation_unify_register_body(RequestContext& ctx, LintStateHolder holder,
                                                              std::vector<dravik_lint_core::NotationUnifyRule> rules) {
  auto waiting = wait_for_lint_state(ctx, std::move(holder));
  LintStateWait waited = co_await std::move(waiting);
  // The client left while the lint state was being built. Nothing reads the reply, so no task is
  // started.
  if (std::holds_alternative<LintRequestGone>(waited)) co_return Response{};
  // A registration has no lint id and no texts, so its labels carry none and a count of 0.
  const LintRouteLabels labels{kRulesNames, std::nullopt, 0, std::nullopt};
  if (auto* failed = std::get_if<LintStateFailed>(&waited)) co_return lint_panic_reply(labels, failed->description);
  std::shared_ptr<const LintState> state = std::get<0>(std::move(waited));
  log_rules_event(kovo::log::Level::Info, " started", "rule_count", std::to_string(rules.size()));

  // The shared state pointer is captured so the state outlives this coroutine for as long as the
  // blocking task runs.
  auto task = [state, rules = std::move(rules)]() mutable {
    return notation_unify_register_task(*state, std::move(rules));
  };
  // A registration is not cancelled with its request: when the client goes
  // away the task still installs the rules; only the reply is lost.
  auto done = co_await run_blocking_to_end(ctx.blocking_pool(), task);
  // Yields an empty response when the wait reports cancellation. Per the comment above, the task
  // itself still runs to its end.
  if (done.cancelled()) co_return Response{};
  // The task ended abnormally, for example by throwing, and is answered as a panic.
  if (done.failed()) co_return lint_panic_reply(labels, describe_task_failure(done.failure()));
  RegisterOutcome& outcome = done.value();
  if (auto* error = std::get_if<std::string>(&outcome)) {
    log_rules_event(kovo::log::Level::Error, " failed", "error", *error);
    co_return rules_reply(nullptr, nullptr, error);
  }
  RegisteredRules& registered = std::get<RegisteredRules>(outcome);
  log_rules_event(kovo::log::Level::Info, " completed", "rule_count", std::to_string(registered.ids.size()));
  co_return rules_reply(&registered.session_id, &registered.ids, nullptr);
}

boost::asio::awaitable<Response> notation_unify_register(RequestContext& ctx, AppState app) {
  // Decodes with accept_json, not the off-io variant the check route uses.
  auto body = accept_json<NotationUnifyRulesRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  NotationUnifyRulesRequest& request = std::get<NotationUnifyRulesRequest>(body);
  std::vector<dravik_lint_core::NotationUnifyRule> rules;
  rules.reserve(request.rules.size());
  for (NotationUnifyRulePayload& payload : request.rules) {
    // Each payload becomes a rule by aggregate order: id, from, to, message. Moving them out
    // leaves the request's strings emptied.
    rules.push_back({std::move(payload.id), std::move(payload.from), std::move(payload.to), std::move(payload.message)});
  }
  const LintRouteLabels labels{kRulesNames, std::nullopt, 0, std::nullopt};
  // ctx is captured by reference. That works only because the returned coroutine is awaited before
  // this handler returns.
  auto run = [&ctx, holder = app.lint_state, rules = std::move(rules)]() mutable {
    return notation_unify_register_body(ctx, holder, std::move(rules));
  };
  auto traced = enter_lint_span(labels, run);
  co_return co_await std::move(traced);
}

}  // namespace
}  // namespace notation_route

// Each handler captures its own copy of the state, so both routes share one notation-unify state
// through it.
void register_notation_unify_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/lint/notation-unify",
            [state](RequestContext& ctx) { return notation_route::notation_unify_check(ctx, state); });
  group.add(http::verb::post, "/lint/notation-unify/rules",
            [state](RequestContext& ctx) { return notation_route::notation_unify_register(ctx, state); });
}

}  // namespace kovo_server
