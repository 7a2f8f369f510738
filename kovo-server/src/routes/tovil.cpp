#include "routes/tovil.h"

#include <utility>

#include "common/json/body.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log/log.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "run_blocking.h"
#include "tovil_core/paragraph_json.h"

namespace kovo_server {
namespace tovil_route {

using kovo::json::field;

const kovo::json::Record<TovilParseRequest>& json_record(kovo::json::Tag<TovilParseRequest>) {
  static const kovo::json::Record<TovilParseRequest> r(
      "TovilParseRequest",
      {field<&TovilParseRequest::parse_text>("parseText"), field<&TovilParseRequest::jkg_style>("jkgStyle"),
       field<&TovilParseRequest::hou_cd>("houCd"), field<&TovilParseRequest::naiyo_gz_ymd>("naiyoGzYmd")});
  return r;
}

const kovo::json::Record<ChunkInput>& json_record(kovo::json::Tag<ChunkInput>) {
  static const kovo::json::Record<ChunkInput> r("ChunkInput",
                                                {field<&ChunkInput::id>("id"), field<&ChunkInput::text>("text")});
  return r;
}

const kovo::json::Record<TovilChunkPatch>& json_record(kovo::json::Tag<TovilChunkPatch>) {
  static const kovo::json::Record<TovilChunkPatch> r(
      "TovilChunkPatch", {field<&TovilChunkPatch::index>("index"), field<&TovilChunkPatch::id>("id"),
                          field<&TovilChunkPatch::text>("text"), field<&TovilChunkPatch::version>("version")});
  return r;
}

const kovo::json::Record<TovilSyncPatch>& json_record(kovo::json::Tag<TovilSyncPatch>) {
  static const kovo::json::Record<TovilSyncPatch> r(
      "TovilSyncPatch",
      {field<&TovilSyncPatch::chunk_count>("chunkCount"), field<&TovilSyncPatch::changes>("changes")});
  return r;
}

const kovo::json::Record<TovilSyncRequest>& json_record(kovo::json::Tag<TovilSyncRequest>) {
  static const kovo::json::Record<TovilSyncRequest> r(
      "TovilSyncRequest",
      {field<&TovilSyncRequest::session_id>("sessionId"), field<&TovilSyncRequest::revision>("revision"),
       field<&TovilSyncRequest::known_revision>("knownRevision"), field<&TovilSyncRequest::chunks>("chunks"),
       field<&TovilSyncRequest::chunk_versions>("chunkVersions"), field<&TovilSyncRequest::patch>("patch"),
       field<&TovilSyncRequest::jkg_style>("jkgStyle"), field<&TovilSyncRequest::hou_cd>("houCd"),
       field<&TovilSyncRequest::naiyo_gz_ymd>("naiyoGzYmd")});
  return r;
}

std::string parse_success_body(const std::vector<tovil_session::TovilParseResult>& results) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("success");
  w.key("result");
  w.begin_array();
  for (const auto& r : results) {
    w.begin_object();
    tovil_core::serialize_tovil_paragraphs(w, r.paragraphs);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

void serialize_tovil_sync_stats(kovo::json::Writer& w, const tovil_session::TovilSyncStats& s) {
  w.key("stats");
  w.begin_object();
  w.key("input_chunks");
  w.unsigned_integer(s.input_chunks);
  w.key("reused_input_chunks");
  w.unsigned_integer(s.reused_input_chunks);
  w.key("reparsed_chunks");
  w.unsigned_integer(s.reparsed_chunks);
  w.key("reused_output_chunks");
  w.unsigned_integer(s.reused_output_chunks);
  w.key("reparsed_document");
  w.boolean(s.reparsed_document);
  w.key("context_changed");
  w.boolean(s.context_changed);
  w.end_object();
}

std::string sync_success_body(const tovil_session::TovilSyncOutcome& outcome) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("success");
  w.key("revision");
  w.unsigned_integer(outcome.revision);
  w.key("reset");
  w.boolean(outcome.reset);
  w.key("changed");
  w.begin_array();
  for (const auto& [id, paragraphs] : outcome.changed) {
    w.begin_object();
    w.key("id");
    w.string(id);
    tovil_core::serialize_tovil_paragraphs(w, paragraphs);
    w.end_object();
  }
  w.end_array();
  w.key("removed");
  w.begin_array();
  for (const std::string& id : outcome.removed) w.string(id);
  w.end_array();
  w.key("cache_hit");
  w.boolean(outcome.cache_hit);
  serialize_tovil_sync_stats(w, outcome.stats);
  w.end_object();
  return out;
}

std::string sync_rejected_body(const tovil_session::TovilSyncError& error) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("error");
  w.key("full_snapshot_required");
  w.boolean(error.full_snapshot_required);
  w.key("message");
  w.string(error.message);
  w.end_object();
  return out;
}

std::string error_body(std::string_view message) {
  return kovo::json::write_api_response(kovo::json::ApiResponse{"error", std::nullopt, std::string(message)});
}

}  // namespace tovil_route

namespace {

namespace route = tovil_route;
using SharedStore = std::shared_ptr<tovil_session::TovilSessionStore>;
constexpr std::string_view kTarget = "kovo_server::routes::tovil";

Response json_ok(std::string body) { return json_response(http::status::ok, std::move(body)); }

// The body as the route's record, or the reader's refusal text.
template <class T>
std::variant<T, std::string> read_request(const RequestContext& ctx) {
  const std::string_view body = ctx.request().body();
  if (!kovo::json::is_json_content_type(content_type_of(ctx.request())))
    return kovo::json::unsupported_media_type().body;
  if (body.size() > kMaxTovilBodyBytes)
    return "request body exceeds " + std::to_string(kMaxTovilBodyBytes) + " bytes";
  auto decoded = kovo::json::accept_json_body<T>(content_type_of(ctx.request()), body);
  if (auto* rejection = std::get_if<kovo::json::Rejection>(&decoded)) return std::move(rejection->body);
  return std::variant<T, std::string>(std::in_place_index<0>, std::get<0>(std::move(decoded)));
}

boost::asio::awaitable<Response> tovil_parse_route(RequestContext& ctx, SharedStore store) {
  auto body = read_request<route::TovilParseRequest>(ctx);
  if (auto* failure = std::get_if<std::string>(&body)) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "tovil/parse: invalid request", {{"error", *failure}});
    co_return json_ok(route::error_body("invalid request: " + *failure));
  }
  route::TovilParseRequest& request = std::get<route::TovilParseRequest>(body);
  const std::string text_len = std::to_string(request.parse_text.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/parse started", {{"text_len", text_len}});
  // The request's token: a client that leaves stops the parse.
  auto work = [store, request = std::move(request)](const CancelToken& cancel) mutable {
    auto results = tovil_session::tovil_parse(store->parser(), std::move(request.parse_text), request.jkg_style,
                                              request.hou_cd, request.naiyo_gz_ymd, &cancel.flag());
    store.reset();
    return results;
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "tovil/parse task panicked", {{"error", failure}});
    co_return json_ok(route::error_body("task panicked: " + failure));
  }
  kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/parse completed", {{"text_len", text_len}});
  co_return json_ok(route::parse_success_body(task.value()));
}

uint64_t text_bytes(const auto& items) {
  uint64_t n = 0;
  for (const auto& item : items) n += item.text.size();
  return n;
}

tovil_session::TovilSyncResult run_sync(tovil_session::TovilSessionStore& store, route::TovilSyncRequest& r,
                                        const std::atomic<bool>& stop) {
  const tovil_session::TovilSendOptions options{std::move(r.jkg_style), std::move(r.hou_cd),
                                                std::move(r.naiyo_gz_ymd)};
  if (r.chunks && !r.patch) {
    std::vector<tovil_core::ChunkInput> chunks;
    chunks.reserve(r.chunks->size());
    for (route::ChunkInput& c : *r.chunks) chunks.push_back({std::move(c.id), std::move(c.text)});
    return tovil_session::sync_full_snapshot(store, r.session_id, r.revision, r.known_revision, std::move(chunks),
                                             std::move(r.chunk_versions), options, &stop);
  }
  if (!r.chunks && r.patch) {
    if (r.chunk_versions) return tovil_session::TovilSyncError{"sparse request must not contain chunk_versions", false};
    std::vector<tovil_session::TovilChunkPatch> changes;
    changes.reserve(r.patch->changes.size());
    for (route::TovilChunkPatch& c : r.patch->changes)
      changes.push_back({c.index, std::move(c.id), std::move(c.text), c.version});
    return tovil_session::sync_patch(store, r.session_id, r.revision, r.known_revision, std::move(changes),
                                     r.patch->chunk_count, options, &stop);
  }
  return tovil_session::TovilSyncError{"tovil sync request must contain exactly one of chunks or patch", false};
}

boost::asio::awaitable<Response> tovil_sync_route(RequestContext& ctx, SharedStore store) {
  auto body = read_request<route::TovilSyncRequest>(ctx);
  if (auto* failure = std::get_if<std::string>(&body)) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "tovil/sync: invalid request", {{"error", *failure}});
    co_return json_ok(route::error_body("invalid request: " + *failure));
  }
  route::TovilSyncRequest& request = std::get<route::TovilSyncRequest>(body);
  uint64_t chunk_count = 0;
  uint64_t changed_count = 0;
  uint64_t text_len = 0;
  if (request.patch) {
    chunk_count = request.patch->chunk_count;
    changed_count = request.patch->changes.size();
    text_len = text_bytes(request.patch->changes);
  } else if (request.chunks) {
    chunk_count = changed_count = request.chunks->size();
    text_len = text_bytes(*request.chunks);
  }
  {
    const std::string revision = std::to_string(request.revision);
    const std::string known = request.known_revision ? std::to_string(*request.known_revision) : std::string();
    const std::string chunks = std::to_string(chunk_count);
    const std::string changed = std::to_string(changed_count);
    const std::string bytes = std::to_string(text_len);
    const std::string_view sparse = request.patch ? "true" : "false";
    const std::string_view versioned = request.chunk_versions ? "true" : "false";
    if (request.known_revision) {
      kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/sync started",
                       {{"session_id", request.session_id}, {"revision", revision}, {"known_revision", known},
                        {"chunk_count", chunks}, {"changed_chunk_count", changed}, {"sparse", sparse},
                        {"versioned", versioned}, {"text_len", bytes}});
    } else {
      kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/sync started",
                       {{"session_id", request.session_id}, {"revision", revision}, {"chunk_count", chunks},
                        {"changed_chunk_count", changed}, {"sparse", sparse}, {"versioned", versioned},
                        {"text_len", bytes}});
    }
  }
  // A client that leaves stops the sync, waiting for its session or parsing;
  // the session stays as it was.
  auto work = [store, request = std::move(request)](const CancelToken& cancel) mutable {
    auto result = run_sync(*store, request, cancel.flag());
    store.reset();
    return result;
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "tovil/sync task panicked", {{"error", failure}});
    co_return json_ok(route::error_body("task panicked: " + failure));
  }
  const tovil_session::TovilSyncResult& result = task.value();
  if (const auto* error = std::get_if<tovil_session::TovilSyncError>(&result)) {
    kovo::log::event(kovo::log::Level::Warn, kTarget, "tovil/sync rejected request", {{"error", error->message}});
    co_return json_ok(route::sync_rejected_body(*error));
  }
  const auto& outcome = std::get<tovil_session::TovilSyncOutcome>(result);
  kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/sync completed",
                   {{"revision", std::to_string(outcome.revision)},
                    {"reset", outcome.reset ? "true" : "false"},
                    {"cache_hit", outcome.cache_hit ? "true" : "false"},
                    {"reparsed_chunks", std::to_string(outcome.stats.reparsed_chunks)},
                    {"reused_output_chunks", std::to_string(outcome.stats.reused_output_chunks)}});
  co_return json_ok(route::sync_success_body(outcome));
}

boost::asio::awaitable<Response> not_enabled() { co_return json_ok(route::error_body(kTovilNotEnabled)); }

}  // namespace

void register_tovil_routes(RouteGroup& group, const AppState& state) {
  if (!state.tovil) {
    // Without the feature the body is never looked at.
    group.add(http::verb::post, "/tovil/parse", [](RequestContext&) { return not_enabled(); }, RequestBody::kUnread);
    group.add(http::verb::post, "/tovil/sync", [](RequestContext&) { return not_enabled(); }, RequestBody::kUnread);
    return;
  }
  SharedStore store = state.tovil;
  // Their refusals are answers of their own ("invalid request: ..."), never
  // the bare 415 of the JSON rule.
  group.add(
      http::verb::post, "/tovil/parse", [store](RequestContext& ctx) { return tovil_parse_route(ctx, store); },
      RequestBody::kBuffered);
  group.add(
      http::verb::post, "/tovil/sync", [store](RequestContext& ctx) { return tovil_sync_route(ctx, store); },
      RequestBody::kBuffered);
}

}  // namespace kovo_server
