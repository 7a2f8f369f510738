/*
 * Serves the /doc-similarity routes: configuration read and save, status, starting and polling
 * index jobs, cancelling them, wiping the index, keyword/vector search and similar-document
 * search, plus the matching route. All handlers share one DocSimilarityState. Its configuration is
 * guarded by config_mu, saves are serialised by config_save_mu, the job registry refuses a second
 * concurrent job, the engine holder can be empty or mid-swap, and the Box token keepers are
 * guarded by keepers_mu. Work that touches files, the catalog or the engine goes to the blocking
 * pool through run_blocking. The index job is instead submitted detached, and each wipe creates
 * its job inside its pool work. When there is no engine, the reply is 503 from
 * engine_initialising.
 */
#include "routes/doc_similarity.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "box_state.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/log/log.h"
#include "doc_similarity/box_fetcher.h"
#include "doc_similarity/box_indexer.h"
#include "doc_similarity/box_plan.h"
#include "doc_similarity/index_job.h"
#include "engine_init.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"
#include "routes/matching.h"
#include "run_blocking.h"

namespace kovo_server {
namespace doc_similarity_routes {

namespace ds = doc_similarity;
using boost::asio::awaitable;

namespace {

// This cap is the upper bound for both search limits: search takes min(limit, 200), and
// similar-docs clamps into 1..200.
constexpr std::size_t kMaxResults = 200;
// Similar-docs query text is cut to this many characters as orvane::take_chars counts them.
constexpr std::size_t kMaxSimilarChars = 200000;
constexpr float kSearchAlpha = 0.7f;
// Waits of the extracted-text fetcher: from 1 s doubling up to 30 s, six polls.
constexpr std::chrono::milliseconds kRepresentationFirstWait{1000}, kRepresentationMaxWait{30000};
constexpr std::uint32_t kRepresentationPolls = 6;

// Gives seconds since the epoch; it is compared with a refreshed token's expires_at to derive
// "expires in" seconds.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void optional_string(kovo::json::Writer& w, const std::optional<std::string>& value) {
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

// Shortest form that reads back as the same float; null when not finite.
void optional_float(kovo::json::Writer& w, std::optional<float> value) {
  // JSON has no NaN or infinity, so such scores are written as null rather than as an invalid
  // number.
  if (value && std::isfinite(*value)) {
    w.number_f32(*value);
  } else {
    w.null();
  }
}

// Returns null while the engine is not yet built or is being replaced; callers answer 503 in that
// case.
std::shared_ptr<ds::DocSimilarityEngine> engine_of(DocSimilarityState& state) { return state.engine.get(); }

// Wraps an already computed response in an awaitable, so synchronous handlers fit the route
// signature.
awaitable<Response> ready(Response response) { co_return response; }

struct WipeRequest {
  std::optional<std::string> scope;
};
const kovo::json::Record<WipeRequest>& json_record(kovo::json::Tag<WipeRequest>) {
  static const kovo::json::Record<WipeRequest> record("WipeRequest",
                                                     {kovo::json::field<&WipeRequest::scope>("scope").defaulted()});
  return record;
}

// The returned lookup holds a reference to req and returns views into its header values, so it
// must be used while the request is alive, as run_now does.
HeaderLookup headers_of(const Request& req) {
  return [&req](std::string_view name) -> std::optional<std::string_view> {
    auto it = req.find(name);
    if (it == req.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
  };
}

// Set, valid UTF-8 and not empty.
std::optional<std::string> non_empty_env(const char* name) {
  auto value = unicode_env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------- status --

Response status_reply(DocSimilarityState& state, const Request&) {
  // Read without config_mu; it reports only whether an engine is present at this moment.
  const bool engine_ready = state.engine.get() != nullptr;
  std::uint64_t box_files = 0;
  // A failing catalog count is reported as zero Box files rather than as an error.
  if (state.box_catalog) {
    auto count = state.box_catalog->count_records();
    if (count.ok()) box_files = count.value();
  }
  std::string out;
  kovo::json::Writer w(out);
  {
    // Every configuration-derived number and the running flag are taken under one lock, so they
    // describe the same configuration. "folderCount" and "localSourceCount" carry the same local
    // count.
    std::lock_guard config(state.config_mu);
    const std::uint64_t local = ds::local_folder_paths(state.config).size();
    const std::uint64_t box = ds::box_sources(state.config).size();
    const bool enabled = state.config.enabled;
    // Lock order: configuration before the registry (inside any_running).
    const bool running = state.jobs->any_running();
    w.begin_object();
    w.key("enabled");
    w.boolean(enabled);
    w.key("folderCount");
    w.unsigned_integer(local);
    w.key("jobRunning");
    w.boolean(running);
    w.key("engineReady");
    w.boolean(engine_ready);
    w.key("boxAuthRequired");
    w.boolean(state.box_auth_required.load());
    w.key("boxIndexedFiles");
    w.unsigned_integer(box_files);
    w.key("localSourceCount");
    w.unsigned_integer(local);
    w.key("boxSourceCount");
    w.unsigned_integer(box);
    w.end_object();
  }
  return json_response(http::status::ok, std::move(out));
}

// ---------------------------------------------------------------- config --

Response config_reply(const ds::IndexConfig& config) {
  return json_response(http::status::ok, ds::index_config_json(config));
}

Response get_config(DocSimilarityState& state) {
  // The copy is made under the lock and serialised after it is released, so JSON writing never
  // holds config_mu.
  ds::IndexConfig copy;
  {
    std::lock_guard lock(state.config_mu);
    copy = state.config;
  }
  return config_reply(copy);
}

Response set_config(DocSimilarityState& state, const Request& req) {
  // The content type is checked first (415). A body that is not JSON gives 400, and JSON of the
  // wrong shape gives 422.
  if (!kovo::json::is_json_content_type(content_type_of(req))) return rejection_response(kovo::json::unsupported_media_type());
  auto parsed = ds::parse_index_config_body(req.body());
  if (!parsed.ok()) {
    const ds::ConfigBodyError& syntax = parsed.error();
    if (syntax.syntax)
      return text_reply(http::status::bad_request, "Failed to parse the request body as JSON: " + syntax.text);
    return text_reply(http::status::unprocessable_entity,
                      "Failed to deserialize the JSON body into the target type: " + syntax.text);
  }
  ds::IndexConfig config = std::move(parsed).value();
  // One save at a time, each followed by its own update: the configuration
  // served is always the one the file holds, also after a burst of saves.
  std::lock_guard saving(state.config_save_mu);
  // The file is written before memory is updated, so a failed save answers 500 and leaves the
  // served configuration unchanged.
  if (auto error = ds::save_index_config(config, state.config_path)) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "config save failed", {{"error", error->show(), true}});
    return text_reply(http::status::internal_server_error, "config save: " + error->show());
  }
  {
    std::lock_guard lock(state.config_mu);
    state.config = config;
  }
  return config_reply(config);
}

// ------------------------------------------------------------ index jobs --

Response run_now(const SharedDocSimilarityState& shared, const Request& req, BlockingPool& pool) {
  DocSimilarityState& state = *shared;
  auto engine = engine_of(state);
  // Refuses with 503 before any job is registered when no engine exists yet.
  if (!engine) return engine_initialising();
  ds::IndexRunInputs inputs;
  std::vector<ds::BoxSourcePlan> plans;
  {
    std::lock_guard lock(state.config_mu);
    // An empty extension list in the configuration means the default extensions are indexed.
    inputs.extensions = state.config.extensions.empty() ? ds::default_index_extensions() : state.config.extensions;
    for (const std::string* path : ds::local_folder_paths(state.config)) inputs.local_folders.push_back(*path);
    for (const ds::IndexSource& source : state.config.sources) {
      // plans and inputs.box_sources grow together, so the i-th plan belongs to the i-th Box
      // source. The indexer lambda below depends on that order.
      if (auto plan = ds::plan_box_source(source, state.config)) {
        plans.push_back(std::move(*plan));
        inputs.box_sources.push_back(std::get<ds::BoxSource>(source));
      }
    }
  }
  auto credentials = box_credentials_from_headers(headers_of(req), BoxTokenSource::kBoxAccessTokenHeader);
  const bool box_configured = !plans.empty();
  // The flag is recomputed on every run. Box sources configured without credentials set it to true
  // and give a local-only job with box_skipped; no Box sources, or credentials present, clear it.
  state.box_auth_required.store(box_configured && !credentials);
  const bool include_box = box_configured && credentials.has_value();
  // For example, 3 local folders and 2 Box plans give 5 with credentials and 3 without.
  const std::uint64_t folder_total = inputs.local_folders.size() + (include_box ? plans.size() : 0);
  // A null job means another job is running: the reply is 200 with an empty "jobId" and
  // "alreadyRunning": true.
  auto job = state.jobs->start_job(include_box ? ds::JobKind::BoxIndex : ds::JobKind::Index, folder_total);
  std::string out;
  kovo::json::Writer w(out);
  if (!job) {
    w.begin_object();
    w.key("jobId");
    w.string("");
    w.key("alreadyRunning");
    w.boolean(true);
    w.end_object();
    return json_response(http::status::ok, std::move(out));
  }
  // Stale keepers are dropped before a new one is added for this job.
  prune_box_token_keepers(state);
  ds::BoxBaseOverride bases;
  // One environment value replaces both Box bases in the override pair.
  if (auto api = non_empty_env("KOVO_BOX_API_BASE")) bases = std::make_pair(*api, *api);
  std::shared_ptr<ds::BoxTokenKeeper> keeper;
  if (include_box) {
    std::string token_url = non_empty_env("KOVO_BOX_OAUTH_TOKEN_URL").value_or(state.default_box_token_url);
    keeper = std::make_shared<ds::BoxTokenKeeper>(
        std::move(token_url),
        ds::BoxCredentials{credentials->access_token, credentials->client_id, credentials->client_secret,
                           credentials->refresh_token, credentials->token_expires_at});
    std::lock_guard lock(state.keepers_mu);
    // The keeper is stored under the job id so get_job can pass tokens refreshed during the job
    // back to the client.
    state.box_token_keepers[*job] = keeper;
  }
  inputs.job_id = *job;
  inputs.box_phase = include_box;
  inputs.box_skipped = box_configured && !include_box;
  inputs.catalog_available = state.box_catalog != nullptr;
  // The job runs detached on the blocking pool; only the registry sees it end.
  pool.submit([shared, engine, keeper, inputs = std::move(inputs), plans = std::move(plans), bases]() mutable {
    ds::BoxRequestThrottle throttle;
    ds::DownloadFetcher download;
    ds::ExtractedTextFetcher extracted(kRepresentationFirstWait, kRepresentationMaxWait, kRepresentationPolls);
    // Each call of index_box takes the next plan in order, which assumes one call per Box source
    // in inputs.box_sources order. One call too many makes plans.at throw, and the catch below
    // turns that into a failed job.
    std::size_t next_plan = 0;
    ds::BoxSourceIndexer index_box = [&](const ds::BoxSource&) -> std::optional<ds::BoxIndexError> {
      const ds::BoxSourcePlan& plan = plans.at(next_plan++);
      // A plan with the ExtractedText strategy uses the polling text fetcher; every other strategy
      // downloads the file.
      ds::BoxPassContext context{inputs.job_id, shared->jobs.get(), shared->box_catalog.get(), engine.get(),
                                 keeper.get(), &throttle,
                                 plan.fetch_strategy == ds::FetchStrategy::ExtractedText
                                     ? static_cast<ds::BoxFetcher*>(&extracted)
                                     : static_cast<ds::BoxFetcher*>(&download),
                                 bases, std::nullopt};
      auto outcome = ds::index_box_folder(context, plan);
      if (!outcome.ok()) return outcome.error();
      return std::nullopt;
    };
    bool auth_required = false;
    try {
      // run_index_job reports through auth_required whether Box demanded new authorisation during
      // the job.
      ds::run_index_job(inputs, *engine, *shared->jobs, index_box, auth_required);
    } catch (const std::exception& e) {
      // A job left running would refuse every later run and wipe.
      shared->jobs->fail_job(inputs.job_id, std::string("index job failed: ") + e.what());
    }
    // The job can only set the flag; only the next run-now clears it.
    if (auth_required) shared->box_auth_required.store(true);
  });
  w.begin_object();
  w.key("jobId");
  w.string(*job);
  w.key("alreadyRunning");
  w.boolean(false);
  w.end_object();
  return json_response(http::status::ok, std::move(out));
}

Response job_not_found(std::string_view id) {
  return text_reply(http::status::not_found, "job not found: " + std::string(id));
}

Response get_job(DocSimilarityState& state, std::string_view id_view) {
  const std::string id(id_view);
  // An id the registry does not know answers 404.
  auto job = state.jobs->job_snapshot(id);
  if (!job) return job_not_found(id);
  std::shared_ptr<ds::BoxTokenKeeper> keeper;
  {
    std::lock_guard lock(state.keepers_mu);
    if (auto it = state.box_token_keepers.find(id); it != state.box_token_keepers.end()) keeper = it->second;
  }
  BoxHeaderList headers;
  if (keeper) {
    // Refreshed tokens waiting in the keeper are sent in the Box token response headers, and are
    // then acknowledged by the access token just sent. For example, expires_at equal to now plus
    // 3600 gives an expires-in of 3600.
    if (auto refreshed = keeper->peek_refreshed_tokens()) {
      std::optional<std::uint64_t> expires_in;
      if (refreshed->expires_at) expires_in = static_cast<std::uint64_t>(ds::expires_in_seconds(*refreshed->expires_at, unix_now()));
      headers = box_token_response_headers(refreshed->access_token, refreshed->refresh_token, expires_in);
      keeper->acknowledge_refreshed_tokens(refreshed->access_token);
    }
  }
  keeper.reset();
  // Pruning after the acknowledgement lets a finished job's keeper be removed once it holds no
  // tokens still to be sent.
  prune_box_token_keepers(state);
  Response res = json_response(http::status::ok, ds::job_snapshot_json(*job));
  // The token headers are added on top of the 200 JSON snapshot of the job.
  for (auto& [name, value] : headers) res.set(name, value);
  return res;
}

Response cancel_job(DocSimilarityState& state, std::string_view id_view) {
  const std::string id(id_view);
  // Unknown ids answer 404; for known ids, "accepted" carries whatever request_cancel returns.
  if (!state.jobs->job_snapshot(id)) return job_not_found(id);
  const bool accepted = state.jobs->request_cancel(id);
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("accepted");
  w.boolean(accepted);
  w.end_object();
  return json_response(http::status::ok, std::move(out));
}

// ------------------------------------------------------------------ wipe --

// The optional body: empty (only white space) means no scope; anything else
// must be a WipeRequest. A body that does not read is refused rather than
// taken as "no scope": that would throw the whole index away.
std::variant<std::optional<std::string>, Response> wipe_scope(std::string_view body) {
  // An empty body, or one made only of spaces, tabs and line breaks, means no scope and therefore
  // a full wipe.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::optional<std::string>();
  auto decoded = kovo::json::decode<WipeRequest>(body);
  // The decode failure becomes the shared JSON rejection response instead of a wipe.
  if (!decoded.ok()) return rejection_response(kovo::json::rejection_for(decoded.error()));
  return decoded.value().scope;
}

std::string wipe_reply(bool rebuilt, std::string_view message, std::optional<std::uint64_t> deleted) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("rebuilt");
  w.boolean(rebuilt);
  w.key("message");
  w.string(message);
  if (deleted) {
    w.key("deletedBoxFiles");
    w.unsigned_integer(*deleted);
  }
  w.end_object();
  return out;
}

// The Box-only wipe's work on the pool. The job is created there, so a
// request abandoned before the work starts leaves no job behind, and once
// started the work runs to its end whatever the client does.
struct BoxWipeOutcome {
  // busy is true when the registry refused the job, which the route answers with 409.
  bool busy = false;
  kovo::Result<std::uint64_t, std::string> result;
};

// Requires an engine (else 503) and a Box catalog (else 500) before any work reaches the pool.
awaitable<Response> box_wipe(SharedDocSimilarityState state, BlockingPool& pool) {
  auto engine = engine_of(*state);
  if (!engine) co_return engine_initialising();
  if (!state->box_catalog) co_return text_reply(http::status::internal_server_error, "box catalog is unavailable");
  auto work = [state, engine]() -> BoxWipeOutcome {
    auto job = state->jobs->start_job(ds::JobKind::Wipe, 0);
    // The empty string only fills the result; a busy outcome never reads it.
    if (!job) return {true, std::string()};
    try {
      return {false, ds::run_box_wipe_job(*job, *state->box_catalog, *engine, *state->jobs)};
    } catch (const std::exception& e) {
      // The job is marked failed so the registry does not keep it running and refuse every later
      // run or wipe.
      state->jobs->fail_job(*job, std::string("wipe task join error: ") + e.what());
      return {false, std::string(e.what())};
    }
  };
  auto task = co_await run_blocking(pool, work);
  if (task.cancelled()) co_return Response{};
  if (task.failed())
    co_return text_reply(http::status::internal_server_error, "box wipe failed: " + task.failure().description);
  BoxWipeOutcome& outcome = task.value();
  if (outcome.busy)
    co_return text_reply(http::status::conflict, "another index/wipe job is running — wait for it to finish");
  if (!outcome.result.ok())
    co_return text_reply(http::status::internal_server_error, "box wipe failed: " + outcome.result.error());
  const std::uint64_t n = outcome.result.value();
  // The reply has "rebuilt": false, a message containing the count, and "deletedBoxFiles" with the
  // same count n.
  co_return json_response(http::status::ok,
                          wipe_reply(false, "Box 由来の " + std::to_string(n) + " ファイルを index から削除しました。", n));
}

// The whole work holds build_mu, so the full wipe never overlaps another engine build that takes
// this mutex.
awaitable<Response> full_wipe(SharedDocSimilarityState state, BlockingPool& pool) {
  auto work = [state] {
    std::lock_guard build(state->build_mu);
    // The preparation maps the rebuild preparer's result: ForceWipeUnsupported becomes
    // NotApplicable, any other error becomes its text, and success becomes a build step whose own
    // errors are also reduced to text.
    ds::EnginePreparation prepare = [&]() -> std::variant<ds::EngineBuildStep, ds::NotApplicable, std::string> {
      auto prepared = state->rebuild_preparer();
      if (!prepared.ok()) {
        if (prepared.error().kind == EngineBuildError::Kind::ForceWipeUnsupported) return ds::NotApplicable{};
        return prepared.error().text;
      }
      RebuildStep step = std::move(prepared).value();
      return ds::EngineBuildStep([step]() -> std::variant<std::shared_ptr<ds::DocSimilarityEngine>, std::string> {
        EngineBuildResult built = step();
        if (!built.ok()) return built.error().text;
        return std::move(built).value();
      });
    };
    // The 30 s limit is how long the wipe waits for the old engine; serving_engine waits up to 40
    // s so a search can outlast it.
    return ds::run_full_wipe(state->engine, *state->jobs, state->box_catalog.get(), prepare,
                             std::chrono::seconds(30), state->restart_engine_task);
  };
  // As for the Box-only wipe, the job is made inside the work.
  auto task = co_await run_blocking(pool, work);
  if (task.cancelled()) co_return Response{};
  if (task.failed())
    co_return text_reply(http::status::internal_server_error, "engine rebuild failed: " + task.failure().description);
  const ds::WipeOutcome& outcome = task.value();
  // Any non-200 outcome is sent as plain text with the outcome's own status and message.
  if (outcome.status != 200) co_return text_reply(static_cast<http::status>(outcome.status), outcome.message);
  co_return json_response(http::status::ok, wipe_reply(true, outcome.message, std::nullopt));
}

awaitable<Response> wipe(SharedDocSimilarityState state, RequestContext& ctx) {
  auto read = wipe_scope(ctx.request().body());
  if (auto* refused = std::get_if<Response>(&read)) co_return std::move(*refused);
  const std::optional<std::string>& scope = std::get<0>(read);
  // Only the exact scope "box" selects the Box-only wipe; any other scope string, or none, falls
  // to the full wipe.
  if (scope && *scope == "box") co_return co_await box_wipe(std::move(state), ctx.blocking_pool());
  co_return co_await full_wipe(std::move(state), ctx.blocking_pool());
}

// ---------------------------------------------------------------- search --

void write_hit_source(kovo::json::Writer& w, const ds::HitSource& source, bool with_path) {
  // Similar-docs writes its own "sourcePath" from the hit's path, so it passes false here to avoid
  // a duplicate key.
  if (with_path) {
    w.key("sourcePath");
    optional_string(w, source.source_path);
  }
  w.key("sourceType");
  w.string(source.source_type);
  w.key("boxFileId");
  optional_string(w, source.box_file_id);
  w.key("boxPath");
  optional_string(w, source.box_path);
  w.key("boxWebLink");
  optional_string(w, source.box_web_link);
}

// Keyword-only hits are "keyword", hits found both ways are "hybrid", and every other kind is
// "vector".
std::string_view hit_kind(const orvane::SearchHit& hit) {
  switch (orvane::match_kind(hit)) {
    case orvane::MatchKind::Keyword: return "keyword";
    case orvane::MatchKind::Both: return "hybrid";
    default: return "vector";
  }
}

// The JSON body (alternative 0) or the error text (alternative 1) of a
// search task as the reply; the client gone gives an empty answer nobody reads.
using SearchOutcome = std::variant<std::string, std::string>;
// A cancelled task answers an empty response. A task that threw uses its failure description, and
// a task that returns alternative 1 uses its text. Both are logged and answered 500 with the
// prefix; for example, alternative 1 "x" from search gives "search: x".
Response search_reply(TaskResult<SearchOutcome>& task, std::string_view event, std::string_view prefix) {
  if (task.cancelled()) return Response{};
  std::string error = task.failed() ? task.failure().description : std::string();
  if (task.ok()) {
    if (task.value().index() == 0) return json_response(http::status::ok, std::get<0>(std::move(task.value())));
    error = std::get<1>(task.value());
  }
  kovo::log::event(kovo::log::Level::Error, kTarget, event, {{"error", error, true}});
  return text_reply(http::status::internal_server_error, std::string(prefix) + error);
}

awaitable<Response> search(SharedDocSimilarityState state, RequestContext& ctx) {
  auto body = accept_json<SearchRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  SearchRequest request = std::get<SearchRequest>(std::move(body));
  // The engine is awaited through a swap and can still be null afterwards, which answers 503.
  auto engine = co_await serving_engine(*state);
  if (!engine) co_return engine_initialising();
  auto work = [state, engine, request = std::move(request)]() -> SearchOutcome {
    // The limit is only capped: 500 becomes 200, while 0 is passed through as 0.
    auto hits = ds::engine_search(*engine, {kSearchAlpha, std::min<std::uint64_t>(request.limit, kMaxResults), request.query});
    if (!hits.ok()) return SearchOutcome(std::in_place_index<1>, hits.error().show());
    std::string out;
    kovo::json::Writer w(out);
    w.begin_object();
    w.key("query");
    w.string(request.query);
    w.key("results");
    w.begin_array();
    for (const orvane::SearchHit& hit : hits.value()) {
      // Each hit's source is resolved against the engine and, when present, the Box catalog, which
      // supplies the Box id, path and web link.
      const ds::HitSource source =
          ds::describe_hit_source(*engine, state->box_catalog.get(), hit.chunk.source_id, state->box_web_base);
      w.begin_object();
      w.key("score");
      optional_float(w, hit.score);
      w.key("semanticScore");
      optional_float(w, hit.vector_score);
      w.key("text");
      w.string(hit.chunk.text);
      w.key("headingPath");
      w.begin_array();
      for (const std::string& heading : hit.chunk.heading_path) w.string(heading);
      w.end_array();
      w.key("page");
      if (hit.chunk.page) {
        w.unsigned_integer(*hit.chunk.page);
      } else {
        w.null();
      }
      w.key("source");
      w.string(hit_kind(hit));
      write_hit_source(w, source, true);
      w.end_object();
    }
    w.end_array();
    w.end_object();
    return SearchOutcome(std::in_place_index<0>, std::move(out));
  };
  // This call also takes the request's cancel token, unlike the index and wipe work.
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  co_return search_reply(task, "search failed", "search: ");
}

awaitable<Response> similar_docs(SharedDocSimilarityState state, RequestContext& ctx) {
  auto body = accept_json<SimilarDocsRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  SimilarDocsRequest request = std::get<SimilarDocsRequest>(std::move(body));
  auto engine = co_await serving_engine(*state);
  if (!engine) co_return engine_initialising();
  auto work = [state, engine, request = std::move(request)]() -> SearchOutcome {
    ds::SimilarDocsOptions options;
    if (request.exclude_path) options.exclude_path = std::filesystem::path(*request.exclude_path);
    // For example, a limit of 0 becomes 1 and a limit of 1000 becomes 200.
    options.limit = std::clamp<std::uint64_t>(request.limit, 1, kMaxResults);
    const std::string_view text = orvane::take_chars(request.text, kMaxSimilarChars);
    auto found = ds::similar_docs(*engine, text, options);
    if (auto* error = std::get_if<std::string>(&found)) return SearchOutcome(std::in_place_index<1>, *error);
    const auto& docs = std::get<std::vector<ds::SimilarDocHit>>(found);
    std::string out;
    kovo::json::Writer w(out);
    w.begin_object();
    w.key("totalQueryChunks");
    // Every hit carries the query's chunk count, so it is read from the first hit; with no hits
    // the count is 0.
    w.unsigned_integer(docs.empty() ? 0 : docs.front().total_query_chunks);
    w.key("results");
    w.begin_array();
    for (const ds::SimilarDocHit& doc : docs) {
      const ds::HitSource source =
          ds::describe_hit_source(*engine, state->box_catalog.get(), doc.source_id, state->box_web_base);
      w.begin_object();
      w.key("score");
      optional_float(w, doc.score);
      w.key("matchedChunks");
      w.unsigned_integer(doc.matched_chunks);
      w.key("bestSemantic");
      optional_float(w, doc.best_semantic);
      w.key("bestSnippet");
      w.string(doc.best_snippet);
      w.key("sourcePath");
      if (doc.source_path) {
        // Native path bytes may not be valid UTF-8, so they are sanitised before being written as
        // a JSON string.
        w.string(kovo::unicode::sanitize_utf8(doc.source_path->native()));
      } else {
        w.null();
      }
      write_hit_source(w, source, false);
      w.end_object();
    }
    w.end_array();
    w.end_object();
    return SearchOutcome(std::in_place_index<0>, std::move(out));
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  co_return search_reply(task, "similar-docs search failed", "similar-docs: ");
}

// A route body that touches files or the catalog database, run on the
// blocking pool. The request is copied in: the work may outlive a request
// whose client went away.
awaitable<Response> on_pool(SharedDocSimilarityState state, RequestContext& ctx,
                            Response (*body)(DocSimilarityState&, const Request&)) {
  // The request is copied into the lambda, and the state is held by shared_ptr, so the work owns
  // everything it touches.
  auto work = [state, body, request = ctx.request()] { return body(*state, request); };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  // A body that throws answers 500 with the failure's description as plain text.
  if (task.failed()) co_return text_reply(http::status::internal_server_error, task.failure().description);
  co_return std::move(task.value());
}

}  // namespace

// Only "text" lacks .defaulted(); "limit" and "excludePath" may be omitted.
const kovo::json::Record<SimilarDocsRequest>& json_record(kovo::json::Tag<SimilarDocsRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<SimilarDocsRequest> record(
      "SimilarDocsRequest", {
                                field<&SimilarDocsRequest::text>("text"),
                                field<&SimilarDocsRequest::limit>("limit").defaulted(),
                                field<&SimilarDocsRequest::exclude_path>("excludePath").defaulted(),
                            });
  return record;
}

const kovo::json::Record<SearchRequest>& json_record(kovo::json::Tag<SearchRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<SearchRequest> record(
      "SearchRequest", {
                           field<&SearchRequest::query>("query"),
                           field<&SearchRequest::limit>("limit").defaulted(),
                       });
  return record;
}

Response text_reply(http::status status, std::string text) {
  return make_response(status, kContentTypeText, std::move(text));
}

Response engine_initialising() {
  return text_reply(http::status::service_unavailable, std::string(kEngineInitialising));
}

// Returns at once when an engine exists or no swap is in progress. Otherwise it polls every 5 ms
// for at most 40 * 1000 / 5 = 8000 polls (40 s) and then returns whatever it holds, which may
// still be null.
awaitable<std::shared_ptr<ds::DocSimilarityEngine>> serving_engine(DocSimilarityState& state) {
  auto engine = state.engine.get();
  if (engine || !state.engine.swapping()) co_return engine;
  // The hand-over lasts as long as the old engine's last search plus the
  // opening of an empty store; the wipe gives up on an old engine after 30 s.
  constexpr auto kPoll = std::chrono::milliseconds(5);
  constexpr int kMostPolls = 40 * 1000 / 5;
  // The timer runs on the coroutine's executor, so waiting suspends the coroutine instead of
  // blocking a thread.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (int i = 0; i < kMostPolls && !engine && state.engine.swapping(); ++i) {
    timer.expires_after(kPoll);
    co_await timer.async_wait(boost::asio::use_awaitable);
    engine = state.engine.get();
  }
  co_return engine;
}

// An entry is removed when its job is unknown, kept while the job runs, and kept after the job
// ends only while the keeper still has refreshed tokens to hand out. The registry is queried while
// keepers_mu is held.
void prune_box_token_keepers(DocSimilarityState& state) {
  std::lock_guard lock(state.keepers_mu);
  std::erase_if(state.box_token_keepers, [&](const auto& entry) {
    auto job = state.jobs->job_snapshot(entry.first);
    if (!job) return true;
    if (job->state == ds::JobState::Running) return false;
    return !entry.second->peek_refreshed_tokens().has_value();
  });
}

}  // namespace doc_similarity_routes

// Routes that ignore the body leave it unread, config save and wipe take the raw buffered body,
// and the searches take a JSON body. Config read, run-now, job poll and cancel run inline; config
// save and status go to the pool.
void register_doc_similarity_routes(RouteGroup& group, SharedDocSimilarityState state) {
  using namespace doc_similarity_routes;
  group.add(http::verb::get, "/doc-similarity/config",
            [state](RequestContext&) { return ready(get_config(*state)); }, RequestBody::kUnread);
  group.add(http::verb::post, "/doc-similarity/config",
            [state](RequestContext& ctx) { return on_pool(state, ctx, &set_config); }, RequestBody::kBuffered);
  group.add(http::verb::get, "/doc-similarity/status",
            [state](RequestContext& ctx) { return on_pool(state, ctx, &status_reply); }, RequestBody::kUnread);
  group.add(http::verb::post, "/doc-similarity/index/run-now",
            [state](RequestContext& ctx) { return ready(run_now(state, ctx.request(), ctx.blocking_pool())); },
            RequestBody::kUnread);
  group.add(http::verb::get, "/doc-similarity/index/jobs/{id}",
            [state](RequestContext& ctx) { return ready(get_job(*state, ctx.path_param("id"))); }, RequestBody::kUnread);
  group.add(http::verb::post, "/doc-similarity/index/jobs/{id}/cancel",
            [state](RequestContext& ctx) { return ready(cancel_job(*state, ctx.path_param("id"))); },
            RequestBody::kUnread);
  group.add(http::verb::post, "/doc-similarity/index/wipe", [state](RequestContext& ctx) { return wipe(state, ctx); },
            RequestBody::kBuffered);
  group.add(http::verb::post, "/doc-similarity/search", [state](RequestContext& ctx) { return search(state, ctx); },
            RequestBody::kJson);
  group.add(http::verb::post, "/doc-similarity/similar-docs",
            [state](RequestContext& ctx) { return similar_docs(state, ctx); }, RequestBody::kJson);
  // The matching route is registered in the same group and shares the same state.
  register_matching_route(group, state);
}

}  // namespace kovo_server
