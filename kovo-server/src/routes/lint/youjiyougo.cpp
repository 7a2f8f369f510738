// POST "/lint/youjiyougo": the built-in usage rules, the KEIHYO set for texts
// flagged as table texts and the JBN set for all others, merged into one list
// positioned against the request's texts.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/json/record.h"
#include "http/json_body.h"
#include "http/json_body_off_io.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"
#include "routes/lint/youjiyougo_check.h"

namespace kovo_server {

namespace {

using dravik_lint::LintResults;
using dravik_lint_core::LintItem;

// Body of the route. When is_table is present it must hold one flag per text, and a true flag
// sends that text to the KEIHYO store.
struct YoujiYougoCheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
  std::optional<std::vector<bool>> is_table;
};

// Only isTable is marked defaulted, so the body may leave it out and it stays empty; lintId and
// texts are not marked defaulted.
const kovo::json::Record<YoujiYougoCheckRequest>& json_record(kovo::json::Tag<YoujiYougoCheckRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<YoujiYougoCheckRequest> record(
      "YoujiYougoCheckRequest", {
                                    field<&YoujiYougoCheckRequest::lint_id>("lintId"),
                                    field<&YoujiYougoCheckRequest::texts>("texts"),
                                    field<&YoujiYougoCheckRequest::is_table>("isTable").defaulted(),
                                });
  return record;
}

using StoreOutcome = std::variant<LintResults, LintTaskError>;

// The store's lock is held for the whole run and is released when `locked` goes out of scope on
// return. A caller that runs two stores in sequence therefore never holds both locks at once. A
// failed run becomes a LintTaskError.
StoreOutcome run_store(Guarded<YoujiyougoStore>& store, const std::vector<std::string>& texts,
                       const CancelToken& cancel) {
  auto locked = store.lock_or_recover();
  auto run = run_youjiyougo_store(*locked, texts, cancel);
  if (!run.ok()) return to_lint_task_error(run.error());
  return std::move(run).value();
}

// Maps each finding's block from its index in a picked sub-list back to the index of that text in
// the request. For example, with positions {0, 2}, a finding in block 1 moves to block 2. at()
// throws std::out_of_range for a block past the end of positions.
void reposition(std::vector<LintItem>& items, const std::vector<std::size_t>& positions) {
  for (LintItem& item : items) item.span.block = positions.at(static_cast<std::size_t>(item.span.block));
}

boost::asio::awaitable<Response> youjiyougo_check(RequestContext& ctx, AppState app) {
  auto body = co_await accept_json_off_io<YoujiYougoCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  YoujiYougoCheckRequest& request = std::get<YoujiYougoCheckRequest>(body);
  const LintRouteLabels labels{{"lint/youjiyougo", "youjiyougo_check"}, request.lint_id, request.texts.size(), std::nullopt};
  // The texts and flags are moved into the work, so it owns them apart from the request body it
  // was parsed from.
  auto work = [texts = std::move(request.texts), flags = std::move(request.is_table)](const LintState& state,
                                                                                     const CancelToken& cancel) {
    auto checked = check_youjiyougo(state, texts, flags, cancel);
    if (auto* error = std::get_if<LintTaskError>(&checked)) return LintTaskOutcome(std::move(*error));
    return results_outcome(std::get<LintResults>(std::move(checked)));
  };
  co_return co_await run_lint_route(ctx, app.lint_state, app.inflight, labels, work);
}

}  // namespace

std::string is_table_length_message(std::size_t flags, std::size_t texts) {
  return "is_table の長さ (" + std::to_string(flags) + ") が texts の長さ (" + std::to_string(texts) +
         ") と一致しません";
}

std::variant<LintResults, LintTaskError> check_youjiyougo(const LintState& state, const std::vector<std::string>& texts,
                                                          const std::optional<std::vector<bool>>& is_table,
                                                          const CancelToken& cancel) {
  // Without flags the whole list goes to the JBN store, and its blocks already index `texts`.
  if (!is_table) return run_store(*state.youjiyougo_jbn, texts, cancel);
  // A length mismatch fails before either store runs.
  if (is_table->size() != texts.size()) {
    return LintTaskError::failed(is_table_length_message(is_table->size(), texts.size()));
  }
  std::vector<std::size_t> plain_positions;
  std::vector<std::size_t> table_positions;
  // Splits the indices by flag. For example, flags {false, true, false} give plain {0, 2} and
  // table {1}.
  for (std::size_t i = 0; i < texts.size(); ++i) ((*is_table)[i] ? table_positions : plain_positions).push_back(i);
  // When every text has the same flag, one store runs on the original list, so no picking or
  // repositioning is needed.
  if (table_positions.empty()) return run_store(*state.youjiyougo_jbn, texts, cancel);
  if (plain_positions.empty()) return run_store(*state.youjiyougo_keihyo, texts, cancel);

  auto pick = [&texts](const std::vector<std::size_t>& positions) {
    std::vector<std::string> picked;
    picked.reserve(positions.size());
    for (std::size_t i : positions) picked.push_back(texts[i]);
    return picked;
  };
  // One store at a time: the JBN lock is released before the KEIHYO lock is taken.
  StoreOutcome plain = run_store(*state.youjiyougo_jbn, pick(plain_positions), cancel);
  if (auto* error = std::get_if<LintTaskError>(&plain)) return std::move(*error);
  StoreOutcome table = run_store(*state.youjiyougo_keihyo, pick(table_positions), cancel);
  if (auto* error = std::get_if<LintTaskError>(&table)) return std::move(*error);

  // The merged result starts from the JBN result, so its other fields are kept and only youjiyougo
  // is replaced.
  LintResults merged = std::get<LintResults>(std::move(plain));
  std::vector<LintItem> items = merged.youjiyougo.value_or(std::vector<LintItem>{});
  reposition(items, plain_positions);
  std::vector<LintItem> table_items = std::get<LintResults>(std::move(table)).youjiyougo.value_or(std::vector<LintItem>{});
  reposition(table_items, table_positions);
  std::move(table_items.begin(), table_items.end(), std::back_inserter(items));
  // The JBN findings are appended first, and the stable sort keeps them ahead of KEIHYO findings
  // with the same block, start and end. Each store's own order is also kept among equal keys.
  std::stable_sort(items.begin(), items.end(), [](const LintItem& x, const LintItem& y) {
    return std::tie(x.span.block, x.span.start, x.span.end) < std::tie(y.span.block, y.span.start, y.span.end);
  });
  // When there are no findings at all, the field is left empty rather than holding an empty list.
  if (items.empty()) {
    merged.youjiyougo.reset();
  } else {
    merged.youjiyougo = std::move(items);
  }
  return merged;
}

// The state is captured by value, and youjiyougo_check takes its own copy for each request.
void register_youjiyougo_routes(RouteGroup& group, const AppState& state) {
  group.add(http::verb::post, "/lint/youjiyougo", [state](RequestContext& ctx) { return youjiyougo_check(ctx, state); });
}

}  // namespace kovo_server
