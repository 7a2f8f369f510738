/*
 * Decodes the body of POST "/document-session/sync", turns its patches into the store's patch
 * types, runs the sync on the blocking pool and writes the JSON reply. The JSON records map
 * camelCase wire keys onto the request structs, and the tagged table picks a patch alternative by
 * its "op" key. document_session_sync opens the span and awaits document_session_sync_body. The
 * body parses, logs, hands the sync to run_blocking_to_end and maps the task's result to a reply.
 * The store is made once with log_store_event as its event sink; the registered route captures it
 * and shares it across requests.
 */
#include "routes/document_session.h"

#include <utility>

#include "common/json/body.h"
#include "common/json/writer.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "ooxml_parser/json_form.h"
#include "run_blocking.h"
#include "span_executor.h"

namespace kovo_server {
namespace document_session_route {

using kovo::json::field;

// Maps "paraId" and "xml" onto the replace patch. The function-local static is built on first use,
// and every later call returns that same record.
const kovo::json::Record<ReplacePatchRequest>& json_record(kovo::json::Tag<ReplacePatchRequest>) {
  static const kovo::json::Record<ReplacePatchRequest> record(
      "ReplacePatchRequest", {field<&ReplacePatchRequest::para_id>("paraId"), field<&ReplacePatchRequest::xml>("xml")});
  return record;
}

// The anchor id is held as an optional string, so an insert may carry no anchor paragraph id.
const kovo::json::Record<InsertAfterPatchRequest>& json_record(kovo::json::Tag<InsertAfterPatchRequest>) {
  static const kovo::json::Record<InsertAfterPatchRequest> record(
      "InsertAfterPatchRequest", {field<&InsertAfterPatchRequest::anchor_para_id>("anchorParaId"),
                                  field<&InsertAfterPatchRequest::xml>("xml")});
  return record;
}

// A delete carries only the id of the paragraph it removes.
const kovo::json::Record<DeletePatchRequest>& json_record(kovo::json::Tag<DeletePatchRequest>) {
  static const kovo::json::Record<DeletePatchRequest> record("DeletePatchRequest",
                                                             {field<&DeletePatchRequest::para_id>("paraId")});
  return record;
}

// The "op" key selects the patch kind. The three names are listed in the same order as the
// alternatives of DocumentSessionPatchRequest, so a new op must keep both lists aligned.
const kovo::json::TaggedTable<DocumentSessionPatchRequest>& json_tagged(kovo::json::Tag<DocumentSessionPatchRequest>) {
  static const kovo::json::TaggedTable<DocumentSessionPatchRequest> table{
      "DocumentSessionPatchRequest", "op", {"replace", "insertAfter", "delete"}};
  return table;
}

// sessionId and revision are required. knownRevision, fullXml and patches are marked defaulted, so
// a body may leave them out and they stay empty optionals.
const kovo::json::Record<DocumentSessionSyncRequest>& json_record(kovo::json::Tag<DocumentSessionSyncRequest>) {
  static const kovo::json::Record<DocumentSessionSyncRequest> record(
      "DocumentSessionSyncRequest", {
                                        field<&DocumentSessionSyncRequest::session_id>("sessionId"),
                                        field<&DocumentSessionSyncRequest::revision>("revision"),
                                        field<&DocumentSessionSyncRequest::known_revision>("knownRevision").defaulted(),
                                        field<&DocumentSessionSyncRequest::full_xml>("fullXml").defaulted(),
                                        field<&DocumentSessionSyncRequest::patches>("patches").defaulted(),
                                    });
  return record;
}

// Keeps the request's order and moves the strings out, so the input is consumed. An absent list
// gives an empty vector, not an error: [{"op":"delete","paraId":"p1"}] becomes one Delete{"p1"},
// and no "patches" key becomes {}.
std::vector<document_session::SessionPatch> to_session_patches(
    std::optional<std::vector<DocumentSessionPatchRequest>> patches) {
  std::vector<document_session::SessionPatch> out;
  if (!patches) return out;
  out.reserve(patches->size());
  // Iterates by non-const reference because the moves below empty the request's strings.
  for (DocumentSessionPatchRequest& patch : *patches) {
    if (auto* r = std::get_if<ReplacePatchRequest>(&patch)) {
      out.emplace_back(document_session::Replace{std::move(r->para_id), std::move(r->xml)});
    } else if (auto* i = std::get_if<InsertAfterPatchRequest>(&patch)) {
      out.emplace_back(document_session::InsertAfter{std::move(i->anchor_para_id), std::move(i->xml)});
    } else {
      out.emplace_back(document_session::Delete{std::move(std::get<DeletePatchRequest>(patch).para_id)});
    }
  }
  return out;
}

std::string success_body(const document_session::SyncOutcome& outcome) {
  std::string out;
  {
    kovo::json::Writer w(out);
    w.begin_object();
    w.key("status");
    w.string("success");
    w.key("revision");
    w.unsigned_integer(outcome.revision);
    w.key("reset");
    w.boolean(outcome.reset);
    w.key("result");
  }
  ooxml_parser::serialize_parsed_document(&outcome.document, out);
  // Closes by hand the object the writer opened, since end_object is never called on it.
  out.push_back('}');
  return out;
}

// Builds {"status":"error","fullSnapshotRequired":b,"message":m} with every key present. For
// example, error_body(false, "invalid request: x") gives fullSnapshotRequired false and that
// message.
std::string error_body(bool full_snapshot_required, std::string_view message) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("status");
  w.string("error");
  w.key("fullSnapshotRequired");
  w.boolean(full_snapshot_required);
  w.key("message");
  w.string(message);
  w.end_object();
  return out;
}

}  // namespace document_session_route

namespace {

namespace route = document_session_route;
// The target of this file's own events; the store's events are logged under "document_session"
// instead.
constexpr std::string_view kTarget = "kovo_server::routes::document_session";

// Renders a value for a log field, for example 7 as "7" and an absent value as "none".
std::string optional_number(const std::optional<uint64_t>& value) {
  return value ? std::to_string(*value) : std::string("none");
}

boost::asio::awaitable<Response> document_session_sync_body(
    RequestContext& ctx, std::shared_ptr<document_session::DocumentSessionStore> store) {
  auto body = kovo::json::accept_json_body<route::DocumentSessionSyncRequest>(content_type_of(ctx.request()),
                                                                             ctx.request().body());
  // A body with the wrong content type, or one that does not decode, comes back as a Rejection. It
  // is logged and answered with HTTP 200 and an error body, so the client always reads "status"
  // rather than an HTTP error code.
  if (auto* rejection = std::get_if<kovo::json::Rejection>(&body)) {
    kovo::log::event(kovo::log::Level::Error, kTarget, "document-session/sync: invalid request", {{"error", rejection->body}});
    co_return json_response(http::status::ok, route::error_body(false, "invalid request: " + rejection->body));
  }
  route::DocumentSessionSyncRequest& request = std::get<route::DocumentSessionSyncRequest>(body);
  // The log values are built before the request is moved into the work below. Only sizes of
  // fullXml and patches are logged, never their content: a 1200-character fullXml logs "1200", and
  // an absent one logs "none".
  const std::string revision = std::to_string(request.revision);
  const std::string known = optional_number(request.known_revision);
  const std::string full_xml_len = request.full_xml ? std::to_string(request.full_xml->size()) : "none";
  const std::string patch_count = std::to_string(request.patches ? request.patches->size() : 0);
  kovo::log::event(kovo::log::Level::Info, kTarget, "document-session/sync started",
            {{"session_id", request.session_id},
             {"revision", revision},
             {"known_revision", known},
             {"full_xml_len", full_xml_len},
             {"patch_count", patch_count}});

  // Named, not built inside the co_await (see run_blocking.h). A sync that
  // has started runs to its end even if nobody waits.
  auto work = [store, request = std::move(request)]() mutable {
    return document_session::sync_document_session(*store, request.session_id, request.revision,
                                                   request.known_revision, std::move(request.full_xml),
                                                   route::to_session_patches(std::move(request.patches)));
  };
  auto task = co_await run_blocking_to_end(ctx.blocking_pool(), work);
  // The client went away: the sync runs on to its end and its changes to the
  // store stand; there is nobody to answer, and nothing failed.
  if (task.cancelled()) co_return Response{};
  // A task that threw is answered with HTTP 200 and "task panicked: <description>", with
  // fullSnapshotRequired false.
  if (task.failed()) {
    const std::string& failure = task.failure().description;
    kovo::log::event(kovo::log::Level::Error, kTarget, "document-session/sync task panicked", {{"error", failure}});
    co_return json_response(http::status::ok, route::error_body(false, "task panicked: " + failure));
  }
  document_session::SyncResult& result = task.value();
  // A SyncError from the store passes its own full_snapshot_required flag on to the client, unlike
  // the parse and panic errors above, which always send false.
  if (!result.ok()) {
    const document_session::SyncError& error = result.error();
    kovo::log::event(kovo::log::Level::Warn, kTarget, "document-session/sync failed", {{"error", error.message}});
    co_return json_response(http::status::ok, route::error_body(error.full_snapshot_required, error.message));
  }
  const auto& outcome = result.value();
  // The paragraph count is logged only; the document itself goes into the reply.
  const std::string para_count = std::to_string(outcome.document.paragraphs.size());
  kovo::log::event(kovo::log::Level::Info, kTarget, "document-session/sync completed",
            {{"revision", std::to_string(outcome.revision)},
             {"reset", outcome.reset ? "true" : "false"},
             {"para_count", para_count}});
  co_return json_response(http::status::ok, route::success_body(outcome));
}

// The whole handler, the reading of the body included, runs in the span.
boost::asio::awaitable<Response> document_session_sync(RequestContext& ctx,
                                                        std::shared_ptr<document_session::DocumentSessionStore> store) {
  const kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "document_session_sync", {});
  // The body coroutine is made as a named local and then wrapped, so the span is current wherever
  // the body resumes, including while the request body is read.
  auto work = document_session_sync_body(ctx, std::move(store));
  auto traced = within_span(span, std::move(work));
  co_return co_await std::move(traced);
}

// The store's event sink. Warn stays Warn and every other level becomes Info; the "error" field is
// added only when the event carries a non-empty error.
void log_store_event(const document_session::SessionEvent& event) {
  const kovo::log::Level level =
      event.level == document_session::SessionEvent::Level::Warn ? kovo::log::Level::Warn : kovo::log::Level::Info;
  if (event.error.empty()) {
    kovo::log::event(level, "document_session", event.message, {{"session_id", event.session_id}});
  } else {
    kovo::log::event(level, "document_session", event.message, {{"session_id", event.session_id}, {"error", event.error}});
  }
}

}  // namespace

// The lambda holds the store by value, so each request gets its own shared_ptr copy. kBuffered
// lets the handler read the body from the context in one piece.
void register_document_session_routes(RouteGroup& group, const AppState&,
                                      std::shared_ptr<document_session::DocumentSessionStore> store) {
  // Its refusals are answers of its own ("invalid request: ..."), never the
  // bare 415 of the JSON rule.
  group.add(
      http::verb::post, "/document-session/sync",
      [store = std::move(store)](RequestContext& ctx) { return document_session_sync(ctx, store); },
      RequestBody::kBuffered);
}

// Creates the store with a null first argument and log_store_event as the callback for its events.
std::shared_ptr<document_session::DocumentSessionStore> make_document_session_store() {
  return std::make_shared<document_session::DocumentSessionStore>(nullptr, log_store_event);
}

// Uses the state's document_sessions store, so every request through this overload shares that one
// store.
void register_document_session_routes(RouteGroup& group, const AppState& state) {
  register_document_session_routes(group, state, state.document_sessions);
}

}  // namespace kovo_server
