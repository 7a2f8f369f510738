/*
 * Implements the two law-link POST routes: the JSON wire tables of their request records, the
 * builders of their replies, and the coroutine handlers. A request is first judged by content type
 * and size, then its body is moved into a blocking-pool task that decodes it, runs the parse or
 * session sync with the request's cancel token, and builds the reply's first piece. If the
 * ReplySteps builder is not finished after that piece, the handler sets a ReplyStream on the
 * context, which asks the builder for each later piece on the blocking pool as the connection
 * reads. Test hooks live in one function-local static read by every builder.
 */
#include "routes/tovil.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "common/json/body.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log/log.h"
#include "http/json_body.h"
#include "http/response_stream.h"
#include "http/responses.h"
#include "run_blocking.h"
#include "tovil_core/paragraph_json.h"

namespace kovo_server {
namespace tovil_route {

using kovo::json::field;

// Built once on first call and returned by reference; each member is bound to its camelCase key.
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

// A change to one chunk of a sparse sync, copied field by field into the session's own patch type
// by run_sync.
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

// Carries both the full-snapshot fields (chunks, chunkVersions) and the sparse one (patch);
// run_sync accepts a request only when exactly one of chunks or patch is present.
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

namespace {

// Nested "stats" object with snake_case keys, written by sync_reply's tail just before the reply's
// closing brace.
void write_sync_stats(kovo::json::Writer& w, const tovil_session::TovilSyncStats& s) {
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

// A function-local static, so hooks exist before any reply is built; set_reply_build_hooks
// replaces them with no lock while blocking threads read them.
ReplyBuildHooks& build_hooks() {
  static ReplyBuildHooks hooks;
  return hooks;
}

}  // namespace

void set_reply_build_hooks(ReplyBuildHooks hooks) { build_hooks() = std::move(hooks); }

ReplySteps::ReplySteps(Part head, std::vector<Item> items, Part tail)
    : head_(std::move(head)), items_(std::move(items)), tail_(std::move(tail)) {}

// Tells the test hook whether the last piece was given; a stream dropped by a leaving client
// reports false.
ReplySteps::~ReplySteps() {
  if (build_hooks().dropped) build_hooks().dropped(finished_);
}

// The first call writes the head (ending with its key) and opens the array. Each item's object is
// opened only once, tracked by item.opened, so a call that returns mid-item resumes inside that
// item's paragraphs next time. After the last item the array is closed, the tail written and
// finished_ set. Example: with no items, one call writes head, "[]" and tail and returns the whole
// reply, so start_reply keeps no rest.
std::optional<std::string> ReplySteps::next(size_t step) {
  // Every call after the last piece gives nothing, which ReplyStream passes on as the end of the
  // body.
  if (finished_) return std::nullopt;
  if (build_hooks().step) build_hooks().step();
  if (!started_) {
    head_(w_);
    w_.begin_array();
    started_ = true;
  }
  for (; item_ < items_.size(); ++item_) {
    Item& item = items_[item_];
    if (!item.opened) {
      // Checked only before opening a new object, so a buffer filled by the previous item goes out
      // before the next item starts.
      if (buffer_.size() >= step) return take();
      w_.begin_object();
      if (item.id) {
        w_.key("id");
        w_.string(*item.id);
      }
      item.opened = true;
    }
    // False means the paragraphs stopped because the piece reached `step`; item_ and opened keep
    // the place for the next call.
    if (!item.paragraphs.write(w_, step)) return take();
    w_.end_object();
  }
  w_.end_array();
  tail_(w_);
  finished_ = true;
  // Swapping with an empty vector frees the capacity too, not just the elements.
  std::vector<Item>().swap(items_);
  return take();
}

// Swapping leaves buffer_ empty but the same object, so w_ keeps appending to it for the next
// piece.
std::string ReplySteps::take() {
  std::string piece;
  piece.swap(buffer_);
  return piece;
}

// Parse results carry no id, so each result becomes one array element holding only its paragraphs
// under "result".
std::shared_ptr<ReplySteps> parse_reply(std::vector<tovil_session::TovilParseResult> results) {
  std::vector<ReplySteps::Item> items;
  items.reserve(results.size());
  for (tovil_session::TovilParseResult& r : results) items.push_back({std::nullopt, tovil_core::ParagraphsJsonSteps(std::move(r.paragraphs))});
  auto head = [](kovo::json::Writer& w) {
    w.begin_object();
    w.key("status");
    w.string("success");
    w.key("result");
  };
  auto tail = [](kovo::json::Writer& w) { w.end_object(); };
  return std::make_shared<ReplySteps>(head, std::move(items), tail);
}

// Each changed chunk becomes an object with its "id" and paragraphs; removed ids, cache_hit and
// stats follow the array.
std::shared_ptr<ReplySteps> sync_reply(tovil_session::TovilSyncOutcome outcome) {
  std::vector<ReplySteps::Item> items;
  items.reserve(outcome.changed.size());
  for (auto& [id, paragraphs] : outcome.changed)
    items.push_back({std::move(id), tovil_core::ParagraphsJsonSteps(std::move(paragraphs))});
  // Revision and reset are captured by value because the outcome's parts are moved out below.
  auto head = [revision = outcome.revision, reset = outcome.reset](kovo::json::Writer& w) {
    w.begin_object();
    w.key("status");
    w.string("success");
    w.key("revision");
    w.unsigned_integer(revision);
    w.key("reset");
    w.boolean(reset);
    w.key("changed");
  };
  // The removed ids move into the tail, which lives inside the ReplySteps until it is destroyed.
  auto tail = [removed = std::move(outcome.removed), cache_hit = outcome.cache_hit,
               stats = outcome.stats](kovo::json::Writer& w) {
    w.key("removed");
    w.begin_array();
    for (const std::string& id : removed) w.string(id);
    w.end_array();
    w.key("cache_hit");
    w.boolean(cache_hit);
    write_sync_stats(w, stats);
    w.end_object();
  };
  return std::make_shared<ReplySteps>(head, std::move(items), std::move(tail));
}

// Written by hand, unlike error_body, to carry the error's full_snapshot_required flag next to
// status and message.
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

// Uses the shared API response writer with no data, only status and message.
std::string error_body(std::string_view message) {
  return kovo::json::write_api_response(kovo::json::ApiResponse{"error", std::nullopt, std::string(message)});
}

}  // namespace tovil_route

namespace {

namespace route = tovil_route;
using SharedStore = std::shared_ptr<tovil_session::TovilSessionStore>;
constexpr std::string_view kTarget = "kovo_server::routes::tovil";
// One piece of a long reply: large enough that handing each to a blocking
// thread costs next to nothing, small enough that the reply never sits in
// memory beside the records it is written from.
constexpr size_t kReplyStep = 512 * 1024;

// Every answer of these routes, error or success, goes out with HTTP 200.
Response json_ok(std::string body) { return json_response(http::status::ok, std::move(body)); }

// What the route answers, as built on the blocking threads: a whole body, or
// a reply's first piece and the steps that write the rest.
struct Answer {
  // The whole body, or the first piece when rest is set.
  std::string body;
  // Null when the body is whole; otherwise the builder of the remaining pieces.
  std::shared_ptr<route::ReplySteps> rest;
};

// Builds the first piece at once on the blocking thread; value_or covers a builder that gives
// nothing. If that piece finished the reply, rest stays null and an ordinary body is sent.
Answer start_reply(std::shared_ptr<route::ReplySteps> steps) {
  Answer answer{steps->next(kReplyStep).value_or(std::string()), nullptr};
  if (!steps->finished()) answer.rest = std::move(steps);
  return answer;
}

// Logs the failure and answers with status "error" and an "invalid request: " message.
Answer invalid(std::string_view route_name, const std::string& failure) {
  kovo::log::event(kovo::log::Level::Error, kTarget, std::string(route_name) + ": invalid request", {{"error", failure}});
  return Answer{route::error_body("invalid request: " + failure), nullptr};
}

// The rest of a long reply, each piece written on the blocking threads when
// the connection asks for it. Dropped when the client leaves: no further
// piece is written, and what is left of the records is freed on a blocking
// thread, as freeing gigabytes of small records would hold up the
// connection's thread.
class ReplyStream final : public ResponseStream {
 public:
  ReplyStream(BlockingPool& pool, std::string first, std::shared_ptr<route::ReplySteps> steps)
      : pool_(pool), first_(std::move(first)), steps_(std::move(steps)) {}
  // Cancels any piece not yet started, then hands the stream's reference to the pool so the
  // records are freed off the connection's thread; a running task's own copy frees them when it
  // ends.
  ~ReplyStream() override {
    cancel_.cancel();
    auto release = [steps = std::move(steps_)]() mutable { steps.reset(); };
    pool_.submit(std::move(release));
  }

  // The first call returns the piece built with the parse; each later call builds one piece on the
  // pool.
  boost::asio::awaitable<std::optional<std::string>> next() override {
    if (first_) co_return std::exchange(first_, std::nullopt);
    // The steps are captured by shared pointer, so they outlive the stream while a piece is being
    // built.
    auto work = [steps = steps_](const CancelToken& cancel) -> std::optional<std::string> {
      if (cancel.is_cancelled()) return std::nullopt;
      return steps->next(kReplyStep);
    };
    auto piece = co_await run_blocking(pool_, cancel_, work);
    // An exception while building: thrown on so the body is broken off rather than ended as if
    // complete.
    if (piece.failed()) {
      kovo::log::event(kovo::log::Level::Error, kTarget, "tovil reply failed", {{"error", piece.failure().description}});
      // Not the end of the body: the client must not take a cut reply for a whole one.
      throw std::runtime_error(piece.failure().description);
    }
    // Neither ok nor failed ends the body.
    if (!piece.ok()) co_return std::nullopt;
    co_return std::move(piece.value());
  }

 private:
  BlockingPool& pool_;
  std::optional<std::string> first_;
  std::shared_ptr<route::ReplySteps> steps_;
  CancelToken cancel_;
};

// With a stream, the body string is empty and the stream supplies the whole body, starting with
// the first piece.
Response send(RequestContext& ctx, Answer answer) {
  if (!answer.rest) return json_ok(std::move(answer.body));
  ctx.set_response_stream(
      std::make_shared<ReplyStream>(ctx.blocking_pool(), std::move(answer.body), std::move(answer.rest)));
  return json_ok(std::string());
}

// The refusal of what can be judged without decoding the body.
std::optional<std::string> refuse_unread(const RequestContext& ctx) {
  // Content type is judged first, so a non-JSON body over the limit is refused as an unsupported
  // media type; the refusal text becomes an "invalid request" message.
  if (!kovo::json::is_json_content_type(content_type_of(ctx.request())))
    return kovo::json::unsupported_media_type().body;
  if (ctx.body_too_large()) return "request body exceeds " + std::to_string(kMaxTovilBodyBytes) + " bytes";
  return std::nullopt;
}

// The body as the route's record, or the reader's refusal text.
template <class T>
std::variant<T, std::string> decode(const std::string& body) {
  // The JSON content type is passed as given, since refuse_unread already checked the request's
  // header.
  auto decoded = kovo::json::accept_json_body<T>(kovo::json::kJsonContentType, body);
  if (auto* rejection = std::get_if<kovo::json::Rejection>(&decoded)) return std::move(rejection->body);
  return std::variant<T, std::string>(std::in_place_index<0>, std::get<0>(std::move(decoded)));
}

// Decodes the body, which it takes over, as a T and runs `build` on it (the
// parse and the reply's first piece), all on the blocking threads, and
// answers with what it built. The client leaving stops it.
template <class T, class Build>
boost::asio::awaitable<Response> answer_off_io(RequestContext& ctx, std::string_view route_name, Build build) {
  // Refused before any blocking work is queued.
  if (auto refused = refuse_unread(ctx)) co_return json_ok(invalid(route_name, *refused).body);
  // The body is moved out of the request into the task, so the connection no longer holds it.
  auto work = [build = std::move(build), route_name,
               body = std::move(ctx.request().body())](const CancelToken& cancel) mutable -> Answer {
    auto decoded = decode<T>(body);
    // Freed right after decoding so the raw text is not held beside the parse's records, which can
    // be far larger.
    std::string().swap(body);
    if (auto* failure = std::get_if<std::string>(&decoded)) return invalid(route_name, *failure);
    return build(std::get<T>(decoded), cancel);
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // The client left: an empty Response, nothing logged.
  if (task.cancelled()) co_return Response{};
  // An exception from decoding, parsing or building the first piece is answered as "task
  // panicked".
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, std::string(route_name) + " task panicked", {{"error", failure}});
    co_return json_ok(route::error_body("task panicked: " + failure));
  }
  co_return send(ctx, std::move(task.value()));
}

// The task holds its own reference to the store until the parse is done.
boost::asio::awaitable<Response> tovil_parse_route(RequestContext& ctx, SharedStore store) {
  auto build = [store](route::TovilParseRequest& request, const CancelToken& cancel) mutable {
    // Taken before parse_text is moved into the parser, for both log lines.
    const std::string text_len = std::to_string(request.parse_text.size());
    kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/parse started", {{"text_len", text_len}});
    // The request's token: a client that leaves stops the parse.
    auto results = tovil_session::tovil_parse(store->parser(), std::move(request.parse_text), request.jkg_style,
                                              request.hou_cd, request.naiyo_gz_ymd, &cancel.flag());
    // Releases this task's reference before the reply is built, so a long streamed reply does not
    // keep the store alive.
    store.reset();
    kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/parse completed", {{"text_len", text_len}});
    return start_reply(route::parse_reply(std::move(results)));
  };
  return answer_off_io<route::TovilParseRequest>(ctx, "tovil/parse", std::move(build));
}

// Sums the text sizes of either chunk list (inputs or patch changes) for the log.
uint64_t text_bytes(const auto& items) {
  uint64_t n = 0;
  for (const auto& item : items) n += item.text.size();
  return n;
}

// Chooses the sync by which fields are present: chunks without patch is a full snapshot, patch
// without chunks a sparse patch, both or neither a rejection with full_snapshot_required false.
// The send options are moved out of the request first, as either path needs them.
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
    // Chunk versions belong only to a full snapshot.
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

// For a patch, chunk_count is the document's declared count and changed the number of changes; for
// a snapshot both are the chunk count. known_revision is logged only when given.
void log_sync_started(const route::TovilSyncRequest& request) {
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

boost::asio::awaitable<Response> tovil_sync_route(RequestContext& ctx, SharedStore store) {
  // A client that leaves stops the sync, waiting for its session or parsing;
  // the session stays as it was.
  auto build = [store](route::TovilSyncRequest& request, const CancelToken& cancel) mutable {
    log_sync_started(request);
    tovil_session::TovilSyncResult result = run_sync(*store, request, cancel.flag());
    // As in the parse route, the store reference goes before the reply is built.
    store.reset();
    // A rejected sync is an ordinary reply with status "error", logged as a warning.
    if (const auto* error = std::get_if<tovil_session::TovilSyncError>(&result)) {
      kovo::log::event(kovo::log::Level::Warn, kTarget, "tovil/sync rejected request", {{"error", error->message}});
      return Answer{route::sync_rejected_body(*error), nullptr};
    }
    auto& outcome = std::get<tovil_session::TovilSyncOutcome>(result);
    kovo::log::event(kovo::log::Level::Info, kTarget, "tovil/sync completed",
                     {{"revision", std::to_string(outcome.revision)},
                      {"reset", outcome.reset ? "true" : "false"},
                      {"cache_hit", outcome.cache_hit ? "true" : "false"},
                      {"reparsed_chunks", std::to_string(outcome.stats.reparsed_chunks)},
                      {"reused_output_chunks", std::to_string(outcome.stats.reused_output_chunks)}});
    return start_reply(route::sync_reply(std::move(outcome)));
  };
  return answer_off_io<route::TovilSyncRequest>(ctx, "tovil/sync", std::move(build));
}

// Answers both routes with the same message, including /tovil/sync.
boost::asio::awaitable<Response> not_enabled() { co_return json_ok(route::error_body(kTovilNotEnabled)); }

}  // namespace

void register_tovil_routes(RouteGroup& group, const AppState& state) {
  if (!state.tovil) {
    // Without the feature the body is never looked at.
    group.add(http::verb::post, "/tovil/parse", [](RequestContext&) { return not_enabled(); }, RequestBody::kUnread);
    group.add(http::verb::post, "/tovil/sync", [](RequestContext&) { return not_enabled(); }, RequestBody::kUnread);
    return;
  }
  // Each route's handler keeps its own copy of the shared store pointer.
  SharedStore store = state.tovil;
  // Their refusals are answers of their own ("invalid request: ..."), never
  // the bare 415 of the JSON rule. A body over the limit is never read.
  group.add(
      http::verb::post, "/tovil/parse", [store](RequestContext& ctx) { return tovil_parse_route(ctx, store); },
      RequestBody::kBuffered, kMaxTovilBodyBytes);
  group.add(
      http::verb::post, "/tovil/sync", [store](RequestContext& ctx) { return tovil_sync_route(ctx, store); },
      RequestBody::kBuffered, kMaxTovilBodyBytes);
}

}  // namespace kovo_server
