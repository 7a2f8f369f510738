// POST "/lint/passive-voice": passive constructions, found by a facade of its
// own that the first request builds. The request carries no id, so the check
// cannot be cancelled: a dropped request leaves it running to its end.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json/record.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"

namespace kovo_server {

namespace {

struct PassiveVoiceCheckRequest {
  std::vector<std::string> texts;
};

const kovo::json::Record<PassiveVoiceCheckRequest>& json_record(kovo::json::Tag<PassiveVoiceCheckRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<PassiveVoiceCheckRequest> record(
      "PassiveVoiceCheckRequest", {field<&PassiveVoiceCheckRequest::texts>("texts")});
  return record;
}

boost::asio::awaitable<Response> passive_voice_check(RequestContext& ctx, AppState app) {
  auto body = co_await accept_json_off_io<PassiveVoiceCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  PassiveVoiceCheckRequest& request = std::get<PassiveVoiceCheckRequest>(body);
  const LintRouteLabels labels{{"lint/passive-voice", ""}, std::nullopt, request.texts.size(), std::nullopt};
  auto work = [texts = std::move(request.texts)](const LintState& state, const CancelToken&) {
    std::shared_ptr<Guarded<LintFacade>> linter = passive_voice_linter(state);
    auto facade = linter->lock_or_recover();
    return results_outcome(dravik_lint::check(*facade, texts, std::nullopt));
  };
  co_return co_await run_lint_route(ctx, app.lint_state, app.inflight, labels, work);
}

}  // namespace

void register_passive_voice_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/lint/passive-voice",
            [state](RequestContext& ctx) { return passive_voice_check(ctx, state); });
}

}  // namespace kovo_server
