/*
 * Serves the /box routes. Each handler reads its JSON body or query, takes the caller's
 * credentials from the request headers and runs one client call inside run_box_frame on the
 * blocking pool. The reply is mostly JSON with "status" and "message", and every header the frame
 * returned is copied onto it. item_route and status_route hold the shared sequence of credentials,
 * then frame, then reply; path_item_route and body_item_route build their operation first.
 * Listings, preflight, uploads, download and search write their own reply shapes, while the two
 * sign-in routes call the state directly, outside the frame. A request whose client went away gets
 * an empty Response.
 */
#include "routes/box_integration.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "box_client/item_writer.h"
#include "box_state.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/url/form.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "run_blocking.h"

namespace kovo_server {

namespace box = kovo::box;
namespace json = kovo::json;
using SharedBoxState = std::shared_ptr<const BoxState>;
using boost::asio::awaitable;

namespace box_integration {

// Both members are optional: a JSON key that is absent stays nullopt and is passed to update_file
// as nullopt.
struct UpdateFileRequest {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};
// An absent expires_at or is_download_prevented is passed to lock_file as nullopt.
struct LockFileRequest {
  std::optional<std::string> expires_at;
  std::optional<bool> is_download_prevented;
};
// access is text here; set_shared_link_route maps it to a SharedLinkAccess level and refuses
// unknown text before any client call.
struct SetSharedLinkRequest {
  std::optional<std::string> access;
  std::optional<std::string> password;
  std::optional<std::string> unshared_at;
  std::optional<bool> can_download;
};
// Plain strings, not optionals: create_folder always receives both a name and a parent id.
struct CreateFolderRequest {
  std::string name;
  std::string parent_id;
};
struct UpdateFolderRequest {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};
// An absent limit or offset is passed to state->search as nullopt.
struct SearchRequest {
  std::string query;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};
struct PreflightCheckRequest {
  std::string folder_id;
  std::string file_name;
  // file_size is initialised to 0, so the struct holds 0 until the record sets it.
  uint64_t file_size = 0;
};
struct PreflightCheckVersionRequest {
  uint64_t file_size = 0;
};
struct UploadFileRequest {
  std::string folder_id;
  std::string file_name;
  // content holds base64 text; upload_inputs decodes it and then empties this member.
  std::string content;
};
struct UploadFileVersionRequest {
  std::string file_name;
  std::string content;
};
// refresh_access_token_route refuses an empty refresh_token before it looks at the client headers.
struct RefreshAccessTokenRequest {
  std::string refresh_token;
};

using json::field;
using json::Record;
using json::Tag;

// Each json_record overload returns a function-local static Record, built once on first use, that
// maps members to JSON keys. The overload is chosen through Tag<T> for the request type being
// read.
inline const Record<UpdateFileRequest>& json_record(Tag<UpdateFileRequest>) {
  static const Record<UpdateFileRequest> r("UpdateFileRequest", {field<&UpdateFileRequest::name>("name"),
                                                                 field<&UpdateFileRequest::parent_id>("parent_id")});
  return r;
}
inline const Record<LockFileRequest>& json_record(Tag<LockFileRequest>) {
  static const Record<LockFileRequest> r(
      "LockFileRequest", {field<&LockFileRequest::expires_at>("expires_at"),
                          field<&LockFileRequest::is_download_prevented>("is_download_prevented")});
  return r;
}
inline const Record<SetSharedLinkRequest>& json_record(Tag<SetSharedLinkRequest>) {
  static const Record<SetSharedLinkRequest> r(
      "SetSharedLinkRequest",
      {field<&SetSharedLinkRequest::access>("access"), field<&SetSharedLinkRequest::password>("password"),
       field<&SetSharedLinkRequest::unshared_at>("unshared_at"),
       field<&SetSharedLinkRequest::can_download>("can_download")});
  return r;
}
inline const Record<CreateFolderRequest>& json_record(Tag<CreateFolderRequest>) {
  static const Record<CreateFolderRequest> r(
      "CreateFolderRequest",
      {field<&CreateFolderRequest::name>("name"), field<&CreateFolderRequest::parent_id>("parent_id")});
  return r;
}
inline const Record<UpdateFolderRequest>& json_record(Tag<UpdateFolderRequest>) {
  static const Record<UpdateFolderRequest> r(
      "UpdateFolderRequest",
      {field<&UpdateFolderRequest::name>("name"), field<&UpdateFolderRequest::parent_id>("parent_id")});
  return r;
}
inline const Record<SearchRequest>& json_record(Tag<SearchRequest>) {
  static const Record<SearchRequest> r("SearchRequest", {field<&SearchRequest::query>("query"),
                                                         field<&SearchRequest::limit>("limit"),
                                                         field<&SearchRequest::offset>("offset")});
  return r;
}
inline const Record<PreflightCheckRequest>& json_record(Tag<PreflightCheckRequest>) {
  static const Record<PreflightCheckRequest> r(
      "PreflightCheckRequest",
      {field<&PreflightCheckRequest::folder_id>("folder_id"), field<&PreflightCheckRequest::file_name>("file_name"),
       field<&PreflightCheckRequest::file_size>("file_size")});
  return r;
}
inline const Record<PreflightCheckVersionRequest>& json_record(Tag<PreflightCheckVersionRequest>) {
  static const Record<PreflightCheckVersionRequest> r(
      "PreflightCheckVersionRequest", {field<&PreflightCheckVersionRequest::file_size>("file_size")});
  return r;
}
inline const Record<UploadFileRequest>& json_record(Tag<UploadFileRequest>) {
  static const Record<UploadFileRequest> r(
      "UploadFileRequest", {field<&UploadFileRequest::folder_id>("folder_id"),
                            field<&UploadFileRequest::file_name>("file_name"),
                            field<&UploadFileRequest::content>("content")});
  return r;
}
inline const Record<UploadFileVersionRequest>& json_record(Tag<UploadFileVersionRequest>) {
  static const Record<UploadFileVersionRequest> r(
      "UploadFileVersionRequest", {field<&UploadFileVersionRequest::file_name>("file_name"),
                                   field<&UploadFileVersionRequest::content>("content")});
  return r;
}
inline const Record<RefreshAccessTokenRequest>& json_record(Tag<RefreshAccessTokenRequest>) {
  static const Record<RefreshAccessTokenRequest> r(
      "RefreshAccessTokenRequest", {field<&RefreshAccessTokenRequest::refresh_token>("refresh_token")});
  return r;
}

}  // namespace box_integration

namespace {

using namespace box_integration;

// ------------------------------------------------------------ the frame --

HeaderLookup headers_of(const RequestContext& ctx) { return header_lookup(ctx.request()); }

// Reads the Box access-token header. An absent credential makes each route answer 401 before any
// work starts on the pool.
std::optional<BoxRequestCredentials> credentials_of(const RequestContext& ctx) {
  return box_credentials_from_headers(headers_of(ctx), BoxTokenSource::kBoxAccessTokenHeader);
}

// Refusals made here are plain text with a status code, unlike the JSON replies of calls that
// reach the client.
Response plain_text(http::status status, std::string text) {
  return make_response(status, kContentTypeText, std::move(text));
}

Response missing_credentials() { return plain_text(http::status::unauthorized, std::string(kBoxMissingCredentials)); }

// Headers from the frame are set after the body is built, and each set replaces any header of the
// same name already on the response.
Response json_reply(std::string body, const BoxHeaderList& token_headers) {
  Response res = json_response(http::status::ok, std::move(body));
  for (const auto& [name, value] : token_headers) res.set(name, value);
  return res;
}

// Runs the frame with `op` on the blocking pool; nothing when the client
// went away. A task that threw is reported as an I/O failure of the call.
template <class T, class Op>
awaitable<std::optional<BoxFrameOutcome<T>>> run_framed(RequestContext& ctx, const SharedBoxState& state,
                                                        const BoxRequestCredentials& creds, const Op& op) {
  // The lambda copies state, credentials and op, so the pool task holds its own references while
  // the coroutine waits.
  auto work = [state, creds, op]() { return run_box_frame<T>(*state, creds, op); };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // A cancelled task, meaning the client disconnected, gives nullopt; callers then answer with an
  // empty Response.
  if (task.cancelled()) co_return std::nullopt;
  // A task that threw becomes a BoxError::io failure with no token headers, so it is reported like
  // any failed call.
  if (task.failed()) co_return BoxFrameOutcome<T>{BoxResult<T>(BoxError::io(task.failure().description)), {}};
  co_return std::move(task).value();
}

// --------------------------------------------------------- the replies --

void write_message(json::Writer& w, const std::optional<std::string>& message) {
  // The "message" key is always present: the failure text on error, JSON null on success.
  w.key("message");
  if (message) {
    w.string(*message);
  } else {
    w.null();
  }
}

void write_status(json::Writer& w, bool ok) {
  w.key("status");
  w.string(ok ? "success" : "error");
}

// This always returns a value; the optional only matches what write_message takes. For example,
// prefix "Failed to get file info: " is followed by the error's text.
std::optional<std::string> failure_text(std::string_view prefix, const BoxError& error) {
  return std::string(prefix) + error.to_string();
}

// The reply shape is {"status","entry","message"}, with entry null on failure. Success and failure
// both answer HTTP 200.
Response item_reply(const BoxFrameOutcome<box::BoxItemEntry>& out, std::string_view prefix) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_status(w, out.result.ok());
  w.key("entry");
  if (out.result.ok()) {
    box::write_json(w, out.result.value());
  } else {
    w.null();
  }
  write_message(w, out.result.ok() ? std::nullopt : failure_text(prefix, out.result.error()));
  w.end_object();
  return json_reply(std::move(body), out.token_headers);
}

// Used for calls with no payload: only status and message are written.
Response status_reply(const BoxFrameOutcome<std::monostate>& out, std::string_view prefix) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_status(w, out.result.ok());
  write_message(w, out.result.ok() ? std::nullopt : failure_text(prefix, out.result.error()));
  w.end_object();
  return json_reply(std::move(body), out.token_headers);
}

// sha1 is written as null when the conflict does not carry one.
void write_conflict(json::Writer& w, const BoxUploadConflict& conflict) {
  w.begin_object();
  w.key("existing_file_id");
  w.string(conflict.existing_file_id);
  w.key("sha1");
  if (conflict.sha1) {
    w.string(*conflict.sha1);
  } else {
    w.null();
  }
  w.key("error_code");
  w.string(conflict.error_code);
  w.end_object();
}

// --------------------------------------------------- item and status routes --

template <class Op>
awaitable<Response> item_route(RequestContext& ctx, const SharedBoxState& state, const Op& op,
                               std::string_view prefix) {
  // Credentials are checked before any pool work, so a request without them never reaches the Box
  // client.
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto out = co_await run_framed<box::BoxItemEntry>(ctx, state, *creds, op);
  // An empty Response means the client went away while the frame ran.
  if (!out) co_return Response{};
  co_return item_reply(*out, prefix);
}

// Same sequence as item_route, but the result carries no payload, so the reply has only status and
// message.
template <class Op>
awaitable<Response> status_route(RequestContext& ctx, const SharedBoxState& state, const Op& op,
                                 std::string_view prefix) {
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto out = co_await run_framed<std::monostate>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  co_return status_reply(*out, prefix);
}

// A route on one path parameter: `call(client, id)` in the frame.
template <class Call>
awaitable<Response> path_item_route(RequestContext& ctx, const SharedBoxState& state, std::string_view param,
                                    const Call& call, std::string_view prefix) {
  // The path parameter is copied into an owned string, because the op runs on a pool thread after
  // this call has returned to the awaiting coroutine.
  auto op = [state, id = std::string(ctx.path_param(param)), call](const std::string& token) {
    return call(state->client(token), id);
  };
  co_return co_await item_route(ctx, state, op, prefix);
}

// A route with a JSON body read first: `call(client, id, request)` in the
// frame (the id is empty when the path has no `param`).
template <class Req, class Call>
awaitable<Response> body_item_route(RequestContext& ctx, const SharedBoxState& state, std::string_view param,
                                    const Call& call, std::string_view prefix) {
  // The body is read before credentials are checked, so a request with a bad body and no
  // credentials gets the body's refusal, not a 401.
  auto body = accept_json<Req>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  // The parsed request is moved out of the variant into the op, which passes it to call as a const
  // reference.
  auto op = [state, id = std::string(ctx.path_param(param)), req = std::get<Req>(std::move(body)), call](
                const std::string& token) { return call(state->client(token), id, req); };
  co_return co_await item_route(ctx, state, op, prefix);
}

awaitable<Response> get_file_route(RequestContext& ctx, SharedBoxState state) {
  // GET file info: no body, only the file_id path parameter.
  auto call = [](const box::BoxClient& c, const std::string& id) { return c.file().get_file(id); };
  co_return co_await path_item_route(ctx, state, "file_id", call, "Failed to get file info: ");
}

awaitable<Response> update_file_route(RequestContext& ctx, SharedBoxState state) {
  auto call = [](const box::BoxClient& c, const std::string& id, const UpdateFileRequest& req) {
    return c.file().update_file(id, req.name, req.parent_id);
  };
  co_return co_await body_item_route<UpdateFileRequest>(ctx, state, "file_id", call, "Failed to update file: ");
}

awaitable<Response> delete_file_route(RequestContext& ctx, SharedBoxState state) {
  auto op = [state, id = std::string(ctx.path_param("file_id"))](const std::string& token) {
    return state->client(token).file().delete_file(id);
  };
  co_return co_await status_route(ctx, state, op, "Failed to delete file: ");
}

awaitable<Response> lock_file_route(RequestContext& ctx, SharedBoxState state) {
  auto call = [](const box::BoxClient& c, const std::string& id, const LockFileRequest& req) {
    return c.file().lock_file(id, req.expires_at, req.is_download_prevented);
  };
  co_return co_await body_item_route<LockFileRequest>(ctx, state, "file_id", call, "Failed to lock file: ");
}

awaitable<Response> unlock_file_route(RequestContext& ctx, SharedBoxState state) {
  auto call = [](const box::BoxClient& c, const std::string& id) { return c.file().unlock_file(id); };
  co_return co_await path_item_route(ctx, state, "file_id", call, "Failed to unlock file: ");
}

std::optional<box::SharedLinkAccess> shared_link_access(std::string_view text) {
  if (text == "open") return box::SharedLinkAccess::kOpen;
  if (text == "company") return box::SharedLinkAccess::kCompany;
  if (text == "collaborators") return box::SharedLinkAccess::kCollaborators;
  return std::nullopt;
}

awaitable<Response> set_shared_link_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<SetSharedLinkRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  // req refers into body; the op below copies it, so nothing points back into this coroutine
  // frame.
  SetSharedLinkRequest& req = std::get<SetSharedLinkRequest>(body);
  // The credentials come first: an invalid level without them is a 401.
  if (!credentials_of(ctx)) co_return missing_credentials();
  std::optional<box::SharedLinkAccess> access;
  if (req.access) {
    access = shared_link_access(*req.access);
    // Text other than "open", "company" or "collaborators" gets a 400 that lists the allowed
    // values. An absent access is passed to the client as nullopt.
    if (!access) {
      co_return plain_text(http::status::bad_request, "Invalid shared link access: " + *req.access +
                                                          ". Expected one of: open, company, collaborators");
    }
  }
  // access is the already-mapped level, so the op never sees the raw text.
  auto op = [state, id = std::string(ctx.path_param("file_id")), req, access](const std::string& token) {
    return state->client(token).file().set_shared_link(id, access, req.unshared_at, req.password, req.can_download);
  };
  co_return co_await item_route(ctx, state, op, "Failed to set shared link: ");
}

awaitable<Response> remove_shared_link_route(RequestContext& ctx, SharedBoxState state) {
  auto call = [](const box::BoxClient& c, const std::string& id) { return c.file().remove_shared_link(id); };
  co_return co_await path_item_route(ctx, state, "file_id", call, "Failed to remove shared link: ");
}

// ------------------------------------------------------------- folders --

awaitable<Response> create_folder_route(RequestContext& ctx, SharedBoxState state) {
  // The empty id is ignored: create_folder takes the parent id from the body, and the route passes
  // "" as its path parameter name.
  auto call = [](const box::BoxClient& c, const std::string&, const CreateFolderRequest& req) {
    return c.folder().create_folder(req.name, req.parent_id);
  };
  co_return co_await body_item_route<CreateFolderRequest>(ctx, state, "", call, "Failed to create folder: ");
}

awaitable<Response> update_folder_route(RequestContext& ctx, SharedBoxState state) {
  auto call = [](const box::BoxClient& c, const std::string& id, const UpdateFolderRequest& req) {
    return c.folder().update_folder(id, req.name, req.parent_id);
  };
  co_return co_await body_item_route<UpdateFolderRequest>(ctx, state, "folder_id", call, "Failed to update folder: ");
}

// The query-string refusals all share this prefix and answer 400 plain text.
Response query_rejection(std::string_view detail) {
  return plain_text(http::status::bad_request, "Failed to deserialize query string: " + std::string(detail));
}

// The one value of `key` in the query; nothing when absent, an error text
// when it is given twice.
std::variant<std::optional<std::string>, std::string> single_query_value(std::string_view query,
                                                                         std::string_view key) {
  std::optional<std::string> found;
  for (auto& [k, v] : kovo::url::form_parse(query)) {
    if (k != key) continue;
    // A repeated key gives text such as "duplicate field `recursive`", which becomes "Failed to
    // deserialize query string: duplicate field `recursive`".
    if (found) return "duplicate field `" + std::string(key) + "`";
    found = std::move(v);
  }
  return found;
}

awaitable<Response> delete_folder_route(RequestContext& ctx, SharedBoxState state) {
  // The query is checked before credentials, so a bad query answers 400 even when credentials are
  // missing.
  auto value = single_query_value(ctx.query(), "recursive");
  if (auto* fault = std::get_if<std::string>(&value)) co_return query_rejection(*fault);
  const std::optional<std::string>& text = std::get<0>(value);
  bool recursive = false;
  // Only the exact texts "true" and "false" are accepted, and an absent key means false. For
  // example, "?recursive=1" is refused with 400.
  if (text) {
    if (*text == "true") {
      recursive = true;
    } else if (*text != "false") {
      co_return query_rejection("recursive: provided string was not `true` or `false`");
    }
  }
  auto op = [state, id = std::string(ctx.path_param("folder_id")), recursive](const std::string& token) {
    return state->client(token).folder().delete_folder(id, recursive);
  };
  co_return co_await status_route(ctx, state, op, "Failed to delete folder: ");
}

// ------------------------------------------------------------ listings --

awaitable<Response> items_route(RequestContext& ctx, const SharedBoxState& state,
                                const std::optional<std::string>& folder_id, std::string_view prefix) {
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  // An empty folder_id lists the root instead of a folder.
  auto op = [state, folder_id](const std::string& token) {
    return folder_id ? state->list_folder_items(token, *folder_id) : state->list_root_items(token);
  };
  auto out = co_await run_framed<std::vector<box::BoxMiniItemEntry>>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_status(w, out->result.ok());
  // On failure "items" is still written, as an empty list.
  box::json_entry_box_mini_items(w, "items", out->result.ok() ? out->result.value()
                                                               : std::vector<box::BoxMiniItemEntry>{});
  write_message(w, out->result.ok() ? std::nullopt : failure_text(prefix, out->result.error()));
  w.end_object();
  co_return json_reply(std::move(body), out->token_headers);
}

awaitable<Response> list_root_items_route(RequestContext& ctx, SharedBoxState state) {
  // An empty optional selects the root listing in items_route.
  const std::optional<std::string> root;
  co_return co_await items_route(ctx, state, root, "Failed to list root items: ");
}

awaitable<Response> list_folder_items_route(RequestContext& ctx, SharedBoxState state) {
  const std::optional<std::string> folder_id{std::string(ctx.path_param("folder_id"))};
  co_return co_await items_route(ctx, state, folder_id, "Failed to list folder items: ");
}

awaitable<Response> list_file_versions_route(RequestContext& ctx, SharedBoxState state) {
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto op = [state, id = std::string(ctx.path_param("file_id"))](const std::string& token) {
    return state->list_file_versions(token, id);
  };
  auto out = co_await run_framed<box::BoxFileVersionList>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  const bool ok = out->result.ok();
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_status(w, ok);
  w.key("versions");
  w.begin_array();
  if (ok) {
    // Entries are written only on success; on failure the array stays empty.
    for (const box::BoxFileVersionFull& v : out->result->entries) box::write_json(w, v);
  }
  w.end_array();
  w.key("total_count");
  // total_count is 0 on failure, while search_route writes null in the same case.
  w.unsigned_integer(ok ? out->result->total_count : 0);
  write_message(w, ok ? std::nullopt : failure_text("Failed to list file versions: ", out->result.error()));
  w.end_object();
  co_return json_reply(std::move(body), out->token_headers);
}

awaitable<Response> get_me_route(RequestContext& ctx, SharedBoxState state) {
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto op = [state](const std::string& token) { return state->client(token).user().get_me(); };
  auto out = co_await run_framed<box::BoxUser>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  const bool ok = out->result.ok();
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_status(w, ok);
  w.key("user");
  if (ok) {
    const box::BoxUser& user = out->result.value();
    w.begin_object();
    w.key("id");
    w.string(user.id);
    w.key("type");
    w.string(user.type);
    write_opt_text(w, "name", user.name);
    write_opt_text(w, "login", user.login);
    write_opt_text(w, "avatar_url", user.avatar_url);
    // Extra fields of the user are appended after the fixed keys, inside the same "user" object.
    for (const auto& [key, value] : user.extra) box::json_entry_extra_value(w, key, value);
    w.end_object();
  } else {
    w.null();
  }
  write_message(w, ok ? std::nullopt : failure_text("Failed to get current user: ", out->result.error()));
  w.end_object();
  co_return json_reply(std::move(body), out->token_headers);
}

// ----------------------------------------------------------- preflight --

constexpr std::string_view kPreflightPrefix = "Preflight check failed: ";

// Unlike write_message, message is always a string here, and the "conflict" key appears only when
// a conflict is given.
Response preflight_reply(std::string_view status, std::string_view message,
                         const std::optional<BoxUploadConflict>& conflict, const BoxHeaderList& token_headers) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("status");
  w.string(status);
  w.key("message");
  w.string(message);
  if (conflict) {
    w.key("conflict");
    write_conflict(w, *conflict);
  }
  w.end_object();
  return json_reply(std::move(body), token_headers);
}

awaitable<Response> preflight_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<PreflightCheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  // req is copied out of body into the op.
  auto op = [state, req = std::get<PreflightCheckRequest>(body)](const std::string& token) {
    return state->client(token).upload().preflight_check(req.folder_id, req.file_name, req.file_size);
  };
  auto out = co_await run_framed<std::optional<box::PreflightConflict>>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  if (!out->result.ok()) {
    co_return preflight_reply("error", *failure_text(kPreflightPrefix, out->result.error()), std::nullopt,
                              out->token_headers);
  }
  const std::optional<box::PreflightConflict>& found = out->result.value();
  // No conflict found means "success"; a found conflict answers "conflict" with error_code
  // "item_name_in_use". All three outcomes use HTTP 200.
  if (!found) co_return preflight_reply("success", "Upload is allowed", std::nullopt, out->token_headers);
  BoxUploadConflict conflict{found->existing_file_id, found->sha1, "item_name_in_use"};
  co_return preflight_reply("conflict", "File name already exists in this folder", conflict, out->token_headers);
}

awaitable<Response> preflight_version_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<PreflightCheckVersionRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto op = [state, id = std::string(ctx.path_param("file_id")),
             size = std::get<PreflightCheckVersionRequest>(body).file_size](const std::string& token) {
    return state->client(token).upload().preflight_check_file_version(id, size);
  };
  auto out = co_await run_framed<std::monostate>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  if (!out->result.ok()) {
    co_return preflight_reply("error", *failure_text(kPreflightPrefix, out->result.error()), std::nullopt,
                              out->token_headers);
  }
  // The version preflight never reports a conflict: it answers only "success" or "error".
  co_return preflight_reply("success", "Version upload is allowed", std::nullopt, out->token_headers);
}

// ------------------------------------------------------------- uploads --

// Credentials first, then the content; an early refusal, or the decoded
// bytes shared by both attempts.
std::variant<Response, std::pair<BoxRequestCredentials, std::shared_ptr<const std::string>>> upload_inputs(
    const RequestContext& ctx, std::string& content) {
  // Credentials are checked before decoding, so a missing credential answers 401 even when the
  // base64 is invalid.
  auto creds = credentials_of(ctx);
  if (!creds) return missing_credentials();
  auto decoded = decode_upload_content(content);
  if (auto* fault = std::get_if<Base64Fault>(&decoded)) {
    return plain_text(http::status::bad_request, "Invalid base64 content: " + fault->description);
  }
  // The base64 text is released once it has been decoded. The decoded bytes sit behind a shared
  // pointer, so copying the op copies only the pointer.
  content = std::string();  // the text is no longer needed
  return std::pair{std::move(*creds), std::make_shared<const std::string>(std::move(std::get<std::string>(decoded)))};
}

Response upload_reply(const BoxFrameOutcome<box::BoxItemEntry>& out, std::string_view prefix) {
  const bool ok = out.result.ok();
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_status(w, ok);
  // file_id and file_name take the entry's values only on success; on failure both are passed as
  // nullopt.
  write_opt_text(w, "file_id", ok ? std::optional<std::string>(out.result->id) : std::nullopt);
  write_opt_text(w, "file_name", ok ? std::optional<std::string>(out.result->name) : std::nullopt);
  write_message(w, ok ? std::nullopt : failure_text(prefix, out.result.error()));
  w.key("conflict");
  // A conflict is derived from the error only on failure; otherwise "conflict" is written as null.
  std::optional<BoxUploadConflict> conflict = ok ? std::nullopt : upload_conflict_from_error(out.result.error());
  if (conflict) {
    write_conflict(w, *conflict);
  } else {
    w.null();
  }
  w.end_object();
  return json_reply(std::move(body), out.token_headers);
}

awaitable<Response> upload_file_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<UploadFileRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  UploadFileRequest& req = std::get<UploadFileRequest>(body);
  auto inputs = upload_inputs(ctx, req.content);
  if (auto* refused = std::get_if<Response>(&inputs)) co_return std::move(*refused);
  // References into the pair held by inputs; the op copies the credentials and the content
  // pointer.
  auto& [creds, content] = std::get<1>(inputs);
  auto op = [state, folder = req.folder_id, name = req.file_name, content](const std::string& token) {
    return state->client(token).upload().upload_file(folder, name, *content);
  };
  auto out = co_await run_framed<box::BoxItemEntry>(ctx, state, creds, op);
  if (!out) co_return Response{};
  co_return upload_reply(*out, "Failed to upload file: ");
}

awaitable<Response> upload_file_version_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<UploadFileVersionRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  UploadFileVersionRequest& req = std::get<UploadFileVersionRequest>(body);
  auto inputs = upload_inputs(ctx, req.content);
  if (auto* refused = std::get_if<Response>(&inputs)) co_return std::move(*refused);
  auto& [creds, content] = std::get<1>(inputs);
  auto op = [state, id = std::string(ctx.path_param("file_id")), name = req.file_name,
             content](const std::string& token) {
    return state->client(token).upload().upload_file_version(id, name, *content);
  };
  auto out = co_await run_framed<box::BoxItemEntry>(ctx, state, creds, op);
  if (!out) co_return Response{};
  co_return upload_reply(*out, "Failed to upload file version: ");
}

// ------------------------------------------------------------ download --

awaitable<Response> download_file_route(RequestContext& ctx, SharedBoxState state) {
  // At most one "version" value is accepted; an absent version is passed to download_file as
  // nullopt.
  auto value = single_query_value(ctx.query(), "version");
  if (auto* fault = std::get_if<std::string>(&value)) co_return query_rejection(*fault);
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto op = [state, id = std::string(ctx.path_param("file_id")), version = std::get<0>(value)](
                const std::string& token) { return state->download_file(token, id, version); };
  auto out = co_await run_framed<std::string>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  // Success answers 200 with the raw bytes as application/octet-stream. Failure answers 500 plain
  // text, unlike the other routes, which answer 200 JSON with status "error".
  Response res = out->result.ok()
                     ? make_response(http::status::ok, "application/octet-stream", std::move(out->result.value()))
                     : plain_text(http::status::internal_server_error,
                                  *failure_text("Failed to download file: ", out->result.error()));
  // Token headers are copied onto the reply in both cases.
  for (const auto& [name, v] : out->token_headers) res.set(name, v);
  co_return res;
}

// -------------------------------------------------------------- search --

awaitable<Response> search_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<SearchRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  auto creds = credentials_of(ctx);
  if (!creds) co_return missing_credentials();
  auto op = [state, req = std::get<SearchRequest>(body)](const std::string& token) {
    return state->search(token, req.query, req.limit, req.offset);
  };
  auto out = co_await run_framed<box::BoxSearchItemsPage>(ctx, state, *creds, op);
  if (!out) co_return Response{};
  const bool ok = out->result.ok();
  std::string reply;
  json::Writer w(reply);
  w.begin_object();
  write_status(w, ok);
  // On failure the items list is empty and total_count is null.
  box::json_entry_box_mini_items(w, "items", ok ? out->result->entries : std::vector<box::BoxMiniItemEntry>{});
  w.key("total_count");
  if (ok) {
    w.unsigned_integer(out->result->total_count);
  } else {
    w.null();
  }
  write_message(w, ok ? std::nullopt : failure_text("Failed to search items: ", out->result.error()));
  w.end_object();
  co_return json_reply(std::move(reply), out->token_headers);
}

// ------------------------------------------------------------- sign-in --

constexpr std::string_view kMissingClientHeaders = "Missing X-Box-Client-Id / X-Box-Client-Secret headers";

// The tokens, or the failure text.
Response token_reply(const box::BoxOAuthTokens* tokens, const std::optional<std::string>& message) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  // status is "success" exactly when tokens is non-null; on failure access_token is an empty
  // string.
  write_status(w, tokens != nullptr);
  w.key("access_token");
  w.string(tokens != nullptr ? std::string_view(tokens->access_token) : std::string_view());
  write_opt_text(w, "refresh_token", tokens != nullptr ? tokens->refresh_token : std::nullopt);
  w.key("expires_in_seconds");
  // expires_in_seconds is null on failure, and also on success when lifetime_seconds gives no
  // value.
  std::optional<uint64_t> lifetime = tokens != nullptr ? lifetime_seconds(*tokens) : std::nullopt;
  if (lifetime) {
    w.unsigned_integer(*lifetime);
  } else {
    w.null();
  }
  write_message(w, message);
  w.end_object();
  // Sign-in replies carry no token headers, because no frame ran.
  return json_reply(std::move(body), {});
}

Response token_failure(std::string message) { return token_reply(nullptr, std::move(message)); }

Response token_result_reply(const BoxResult<box::BoxOAuthTokens>& tokens, std::string_view prefix) {
  if (tokens.ok()) return token_reply(&tokens.value(), std::nullopt);
  return token_failure(*failure_text(prefix, tokens.error()));
}

awaitable<Response> get_access_token_route(RequestContext& ctx, SharedBoxState state) {
  // Missing client id or secret headers answer 200 JSON with status "error", not 401.
  auto client = box_client_credentials_from_headers(headers_of(ctx));
  if (!client) co_return token_failure(std::string(kMissingClientHeaders));
  // sign_in runs on the pool directly, not through run_box_frame, because the caller has no access
  // token yet.
  auto work = [state, client = *client]() { return state->sign_in(client); };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  if (task.failed()) co_return token_failure("Failed to get access token: " + task.failure().description);
  co_return token_result_reply(task.value(), "Failed to get access token: ");
}

awaitable<Response> refresh_access_token_route(RequestContext& ctx, SharedBoxState state) {
  auto body = accept_json<RefreshAccessTokenRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  std::string refresh = std::move(std::get<RefreshAccessTokenRequest>(body).refresh_token);
  // An empty refresh token is refused before the client headers are checked.
  if (refresh.empty()) co_return token_failure("refresh_token is empty");
  auto client = box_client_credentials_from_headers(headers_of(ctx));
  if (!client) co_return token_failure(std::string(kMissingClientHeaders));
  auto work = [state, client = *client, refresh = std::move(refresh)]() {
    return state->refresh_box_tokens(state->oauth_config(client.client_id, client.client_secret), refresh);
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  if (task.failed()) co_return token_failure("Failed to refresh access token: " + task.failure().description);
  co_return token_result_reply(task.value(), "Failed to refresh access token: ");
}

}  // namespace

void register_box_routes(RouteGroup& group, const AppState& state) {
  // Without Box state no route is registered, so every /box path answers 404.
  if (!state.box) return;
  const SharedBoxState box_state = state.box;
  using Route = awaitable<Response> (*)(RequestContext&, SharedBoxState);
  // Routes that read a JSON body refuse another content type before reading
  // it; the others never read theirs.
  constexpr RequestBody kJson = RequestBody::kJson;
  // kUnread: these routes never read their body, so no content type is enforced.
  constexpr RequestBody kNone = RequestBody::kUnread;
  // Each handler captures its own copy of the shared state pointer and forwards to a plain
  // function.
  auto add = [&](http::verb method, std::string_view path, Route route, RequestBody body) {
    group.add(method, path, [box_state, route](RequestContext& ctx) { return route(ctx, box_state); }, body);
  };
  add(http::verb::get, "/box/files/{file_id}", get_file_route, kNone);
  add(http::verb::put, "/box/files/{file_id}", update_file_route, kJson);
  add(http::verb::delete_, "/box/files/{file_id}", delete_file_route, kNone);
  add(http::verb::post, "/box/files/{file_id}/lock", lock_file_route, kJson);
  add(http::verb::delete_, "/box/files/{file_id}/lock", unlock_file_route, kNone);
  add(http::verb::put, "/box/files/{file_id}/shared-link", set_shared_link_route, kJson);
  add(http::verb::delete_, "/box/files/{file_id}/shared-link", remove_shared_link_route, kNone);
  add(http::verb::post, "/box/folders", create_folder_route, kJson);
  add(http::verb::put, "/box/folders/{folder_id}", update_folder_route, kJson);
  add(http::verb::delete_, "/box/folders/{folder_id}", delete_folder_route, kNone);
  add(http::verb::get, "/box/list-root-items", list_root_items_route, kNone);
  add(http::verb::get, "/box/list-folder-items/{folder_id}", list_folder_items_route, kNone);
  add(http::verb::get, "/box/list-file-versions/{file_id}", list_file_versions_route, kNone);
  add(http::verb::get, "/box/users/me", get_me_route, kNone);
  add(http::verb::post, "/box/upload/preflight", preflight_route, kJson);
  add(http::verb::post, "/box/upload/{file_id}/preflight", preflight_version_route, kJson);
  add(http::verb::post, "/box/upload", upload_file_route, kJson);
  add(http::verb::post, "/box/upload/{file_id}", upload_file_version_route, kJson);
  add(http::verb::get, "/box/download-file/{file_id}", download_file_route, kNone);
  add(http::verb::post, "/box/search", search_route, kJson);
  // Takes no body: the client id and secret come from the request headers only.
  add(http::verb::post, "/box/get-access-token", get_access_token_route, kNone);
  add(http::verb::post, "/box/refresh-access-token", refresh_access_token_route, kJson);
}

}  // namespace kovo_server
