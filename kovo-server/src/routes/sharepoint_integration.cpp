/*
 * Relays POST "/sharepoint/..." requests to a Graph client. Each route reads its input, either a
 * JSON record, an optional JSON body, or a query string plus a raw body. It then builds an op
 * lambda that owns that input and a writer for the success value. framed checks the token headers,
 * renews the token and runs the op on the blocking pool. It then turns the result or a
 * SharePointError into a reply and adds the token-renewal headers. Errors share one body shape,
 * {"status":"error","code","message"}, with a chosen HTTP status.
 */
#include "routes/sharepoint_integration.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/url/form.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "run_blocking.h"
#include "sharepoint_state.h"
#include "token_headers.h"

namespace kovo_server {

namespace sp = sharepoint;
namespace json = kovo::json;
using SharedState = std::shared_ptr<sp::SharePointState>;
using boost::asio::awaitable;

namespace sharepoint_integration {

// Has no fields, so get-me reads nothing into it even when a body is sent.
struct GetMeRequest {};
// Both keys may be left out. The route turns an absent query into an empty string, and passes top
// on as it came.
struct ListSitesRequest {
  std::optional<std::string> query;
  std::optional<uint64_t> top;
};
struct GetSiteByPathRequest {
  std::string hostname;
  std::string path;
};
struct GetSiteByIdRequest {
  std::string site_id;
};
// top and skip_token go unchanged to the drive listing. The reply's odata.next_link carries values
// under the same names.
struct ListRootItemsRequest {
  std::string site_id;
  std::optional<uint64_t> top;
  std::optional<std::string> skip_token;
};
// Same paging as the root listing, but below the folder named by folder_id.
struct ListFolderItemsRequest {
  std::string site_id;
  std::string folder_id;
  std::optional<uint64_t> top;
  std::optional<std::string> skip_token;
};
// Pages through one file's versions. Each entry is written with json::to_json.
struct ListFileVersionsRequest {
  std::string site_id;
  std::string file_id;
  std::optional<uint64_t> top;
  std::optional<std::string> skip_token;
};
// query is required. It searches one site's drive, using the same paging as the listings.
struct SearchItemsRequest {
  std::string site_id;
  std::string query;
  std::optional<uint64_t> top;
  std::optional<std::string> skip_token;
};
// download-file, delete-file and checkout-file take the same two ids; the
// kind only gives each its own name in the reader's messages.
template <int Kind>
struct FileIds {
  std::string site_id;
  std::string file_id;
};
using DownloadFileRequest = FileIds<0>;
using DeleteFileRequest = FileIds<1>;
using CheckoutFileRequest = FileIds<2>;
// All three ids are required. The chosen version is returned as raw bytes.
struct DownloadFileVersionRequest {
  std::string site_id;
  std::string file_id;
  std::string version_id;
};
// permission_id names the sharing link that will be removed from the file.
struct DeleteSharingLinkRequest {
  std::string site_id;
  std::string file_id;
  std::string permission_id;
};
// recursive defaults to false when the key is left out, but the route never passes it on.
struct DeleteFolderRequest {
  std::string site_id;
  std::string folder_id;
  bool recursive = false;
};
// conflict_behavior accepts "replace" or "rename". Any other text, or none, means fail.
struct CreateFolderRequest {
  std::string site_id;
  std::string parent_id;
  std::string name;
  std::optional<std::string> conflict_behavior;
};
// update-file (fileId) and update-folder (folderId).
template <bool Folder>
struct ItemUpdate {
  std::string site_id;
  std::string item_id;
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};
using UpdateFileRequest = ItemUpdate<false>;
using UpdateFolderRequest = ItemUpdate<true>;
// check_in_as is matched against "published" and "minor". Any other value sends no kind.
struct CheckinFileRequest {
  std::string site_id;
  std::string file_id;
  std::optional<std::string> comment;
  std::optional<std::string> check_in_as;
};
// access must be open, company or collaborators, or the route answers 400. The three optional
// settings are passed on as they came.
struct CreateSharingLinkRequest {
  std::string site_id;
  std::string file_id;
  std::string access;
  std::optional<bool> allow_download;
  std::optional<std::string> password;
  std::optional<std::string> expiration_date_time;
};
using json::field;
using json::Record;
using json::Tag;

// Each table maps struct members to their camelCase JSON keys. Keys marked defaulted may be left
// out and keep the member's initial value. The others must be present.
inline const Record<GetMeRequest>& json_record(Tag<GetMeRequest>) {
  static const Record<GetMeRequest> r("GetMeRequest", {});
  return r;
}
inline const Record<ListSitesRequest>& json_record(Tag<ListSitesRequest>) {
  static const Record<ListSitesRequest> r("ListSitesRequest", {field<&ListSitesRequest::query>("query").defaulted(),
                                                               field<&ListSitesRequest::top>("top").defaulted()});
  return r;
}
inline const Record<GetSiteByPathRequest>& json_record(Tag<GetSiteByPathRequest>) {
  static const Record<GetSiteByPathRequest> r(
      "GetSiteByPathRequest",
      {field<&GetSiteByPathRequest::hostname>("hostname"), field<&GetSiteByPathRequest::path>("path")});
  return r;
}
inline const Record<GetSiteByIdRequest>& json_record(Tag<GetSiteByIdRequest>) {
  static const Record<GetSiteByIdRequest> r("GetSiteByIdRequest", {field<&GetSiteByIdRequest::site_id>("siteId")});
  return r;
}
inline const Record<ListRootItemsRequest>& json_record(Tag<ListRootItemsRequest>) {
  static const Record<ListRootItemsRequest> r(
      "ListRootItemsRequest",
      {field<&ListRootItemsRequest::site_id>("siteId"), field<&ListRootItemsRequest::top>("top").defaulted(),
       field<&ListRootItemsRequest::skip_token>("skipToken").defaulted()});
  return r;
}
inline const Record<ListFolderItemsRequest>& json_record(Tag<ListFolderItemsRequest>) {
  static const Record<ListFolderItemsRequest> r(
      "ListFolderItemsRequest",
      {field<&ListFolderItemsRequest::site_id>("siteId"), field<&ListFolderItemsRequest::folder_id>("folderId"),
       field<&ListFolderItemsRequest::top>("top").defaulted(),
       field<&ListFolderItemsRequest::skip_token>("skipToken").defaulted()});
  return r;
}
inline const Record<ListFileVersionsRequest>& json_record(Tag<ListFileVersionsRequest>) {
  static const Record<ListFileVersionsRequest> r(
      "ListFileVersionsRequest",
      {field<&ListFileVersionsRequest::site_id>("siteId"), field<&ListFileVersionsRequest::file_id>("fileId"),
       field<&ListFileVersionsRequest::top>("top").defaulted(),
       field<&ListFileVersionsRequest::skip_token>("skipToken").defaulted()});
  return r;
}
inline const Record<SearchItemsRequest>& json_record(Tag<SearchItemsRequest>) {
  static const Record<SearchItemsRequest> r(
      "SearchItemsRequest",
      {field<&SearchItemsRequest::site_id>("siteId"), field<&SearchItemsRequest::query>("query"),
       field<&SearchItemsRequest::top>("top").defaulted(),
       field<&SearchItemsRequest::skip_token>("skipToken").defaulted()});
  return r;
}
template <int Kind>
const Record<FileIds<Kind>>& json_record(Tag<FileIds<Kind>>) {
  // The names are indexed by Kind, so 0, 1 and 2 must stay in the same order as the Download,
  // Delete and Checkout aliases.
  static constexpr std::string_view kNames[] = {"DownloadFileRequest", "DeleteFileRequest", "CheckoutFileRequest"};
  static const Record<FileIds<Kind>> r(
      kNames[Kind], {field<&FileIds<Kind>::site_id>("siteId"), field<&FileIds<Kind>::file_id>("fileId")});
  return r;
}
inline const Record<DownloadFileVersionRequest>& json_record(Tag<DownloadFileVersionRequest>) {
  static const Record<DownloadFileVersionRequest> r(
      "DownloadFileVersionRequest",
      {field<&DownloadFileVersionRequest::site_id>("siteId"), field<&DownloadFileVersionRequest::file_id>("fileId"),
       field<&DownloadFileVersionRequest::version_id>("versionId")});
  return r;
}
inline const Record<DeleteSharingLinkRequest>& json_record(Tag<DeleteSharingLinkRequest>) {
  static const Record<DeleteSharingLinkRequest> r(
      "DeleteSharingLinkRequest",
      {field<&DeleteSharingLinkRequest::site_id>("siteId"), field<&DeleteSharingLinkRequest::file_id>("fileId"),
       field<&DeleteSharingLinkRequest::permission_id>("permissionId")});
  return r;
}
inline const Record<DeleteFolderRequest>& json_record(Tag<DeleteFolderRequest>) {
  static const Record<DeleteFolderRequest> r(
      "DeleteFolderRequest",
      {field<&DeleteFolderRequest::site_id>("siteId"), field<&DeleteFolderRequest::folder_id>("folderId"),
       field<&DeleteFolderRequest::recursive>("recursive").defaulted()});
  return r;
}
inline const Record<CreateFolderRequest>& json_record(Tag<CreateFolderRequest>) {
  static const Record<CreateFolderRequest> r(
      "CreateFolderRequest",
      {field<&CreateFolderRequest::site_id>("siteId"), field<&CreateFolderRequest::parent_id>("parentId"),
       field<&CreateFolderRequest::name>("name"),
       field<&CreateFolderRequest::conflict_behavior>("conflictBehavior").defaulted()});
  return r;
}
template <bool Folder>
const Record<ItemUpdate<Folder>>& json_record(Tag<ItemUpdate<Folder>>) {
  using R = ItemUpdate<Folder>;
  // One template serves both routes. Folder picks both the record name and whether the id key is
  // "folderId" or "fileId".
  static const Record<R> r(Folder ? "UpdateFolderRequest" : "UpdateFileRequest",
                           {field<&R::site_id>("siteId"), field<&R::item_id>(Folder ? "folderId" : "fileId"),
                            field<&R::name>("name").defaulted(), field<&R::parent_id>("parentId").defaulted()});
  return r;
}
inline const Record<CheckinFileRequest>& json_record(Tag<CheckinFileRequest>) {
  static const Record<CheckinFileRequest> r(
      "CheckinFileRequest",
      {field<&CheckinFileRequest::site_id>("siteId"), field<&CheckinFileRequest::file_id>("fileId"),
       field<&CheckinFileRequest::comment>("comment").defaulted(),
       field<&CheckinFileRequest::check_in_as>("checkInAs").defaulted()});
  return r;
}
inline const Record<CreateSharingLinkRequest>& json_record(Tag<CreateSharingLinkRequest>) {
  static const Record<CreateSharingLinkRequest> r(
      "CreateSharingLinkRequest",
      {field<&CreateSharingLinkRequest::site_id>("siteId"), field<&CreateSharingLinkRequest::file_id>("fileId"),
       field<&CreateSharingLinkRequest::access>("access"),
       field<&CreateSharingLinkRequest::allow_download>("allowDownload").defaulted(),
       field<&CreateSharingLinkRequest::password>("password").defaulted(),
       field<&CreateSharingLinkRequest::expiration_date_time>("expirationDateTime").defaulted()});
  return r;
}
}  // namespace sharepoint_integration

}  // namespace kovo_server

// The advanced search reads its request straight into the client's criteria;
// the tables live beside those types so that lookup finds them.
namespace sharepoint {

using kovo::json::field;

// Both bounds may be left out. An empty {} therefore gives a range with neither limit set.
inline const Record<SizeRange>& json_record(Tag<SizeRange>) {
  static const Record<SizeRange> r("SizeRangeDto",
                                   {field<&SizeRange::min>("min").defaulted(), field<&SizeRange::max>("max").defaulted()});
  return r;
}
inline const Record<DateTimeRange>& json_record(Tag<DateTimeRange>) {
  static const Record<DateTimeRange> r(
      "DateTimeRangeDto", {field<&DateTimeRange::from>("from").defaulted(), field<&DateTimeRange::to>("to").defaulted()});
  return r;
}
// property is required whenever "sort" is given. isDescending may be left out.
inline const Record<SearchSort>& json_record(Tag<SearchSort>) {
  static const Record<SearchSort> r(
      "SearchSortDto",
      {field<&SearchSort::property>("property"), field<&SearchSort::is_descending>("isDescending").defaulted()});
  return r;
}
// Every key is defaulted, so the body {} is a valid advanced search that uses the criteria's own
// initial values.
inline const Record<AdvancedSearchParams>& json_record(Tag<AdvancedSearchParams>) {
  using R = AdvancedSearchParams;
  static const Record<R> r(
      "AdvancedSearchRequest",
      {field<&R::keyword>("keyword").defaulted(), field<&R::file_extensions>("fileExtensions").defaulted(),
       field<&R::size_range>("sizeRange").defaulted(), field<&R::created_at_range>("createdAtRange").defaulted(),
       field<&R::updated_at_range>("updatedAtRange").defaulted(), field<&R::site_ids>("siteIds").defaulted(),
       field<&R::sort>("sort").defaulted(), field<&R::from>("from").defaulted(), field<&R::size>("size").defaulted()});
  return r;
}

}  // namespace sharepoint

namespace kovo_server {

// ------------------------------------------------------------ the replies --

Response sharepoint_error_body(unsigned status, const std::optional<std::string>& code, std::string_view message) {
  // The status number is cast straight to http::status. Callers pass values between 400 and 599,
  // or fixed codes.
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("status");
  w.string("error");
  w.key("code");
  if (code) {
    w.string(*code);
  } else {
    w.null();
  }
  w.key("message");
  w.string(message);
  w.end_object();
  return json_response(static_cast<http::status>(status), std::move(body));
}

namespace {

// This header is set to "1" on replies that end the client's tokens: an OAuth invalid_grant or a
// revoked refresh token.
constexpr std::string_view kClearTokens = "x-sharepoint-clear-tokens";

Response with_clear_tokens(Response res) {
  set_header_value(res, kClearTokens, "1");
  return res;
}

}  // namespace

// Maps each error kind to a status and a code. Graph errors keep their own status and code, while
// client-side failures get 500 or 502 with a null code.
Response sharepoint_error_to_response(const sp::SharePointError& error) {
  using Kind = sp::SharePointError::Kind;
  switch (error.kind()) {
    case Kind::GraphApi: {
      // Only an error status is passed on: a Graph "error" under a success,
      // redirect or non-HTTP status would reach the add-in as something else.
      const unsigned status = error.status() >= 400 && error.status() <= 599 ? error.status() : 502;
      // When Graph gives no message, the fixed text "graph api error" stands in.
      return sharepoint_error_body(status, error.code(), error.message() ? *error.message() : "graph api error");
    }
    case Kind::OAuthInvalidGrant:
      // A rejected grant also sets the clear-tokens header, so the stored tokens are dropped along
      // with the 401.
      return with_clear_tokens(sharepoint_error_body(401, std::string("invalid_grant"), error.text()));
    case Kind::UploadTooLarge:
      // With a size of 5000 and a limit of 4000, the reply is 413 with the message "5000 bytes
      // exceeds max 4000".
      return sharepoint_error_body(
          413, std::string("uploadTooLarge"),
          std::to_string(error.size()) + " bytes exceeds max " + std::to_string(error.limit()));
    case Kind::UrlParse:
    case Kind::Io:
      // Failures to parse a URL and I/O failures are reported as 500 with no code.
      return sharepoint_error_body(500, std::nullopt, error.text());
    case Kind::GraphSdk:
    case Kind::Http:
    case Kind::OAuth:
      // Transport, SDK and OAuth failures other than invalid_grant leave the switch and become
      // 502.
      break;
  }
  return sharepoint_error_body(502, std::nullopt, error.text());
}

// Runs after the reply body has been chosen, so renewal headers are also sent on error replies.
void write_refreshed_sharepoint_tokens(Response& res, const sp::FreshToken& fresh) {
  switch (fresh.kind) {
    // The token in force was still valid, so no header is added.
    case sp::FreshToken::Kind::Current:
      return;
    case sp::FreshToken::Kind::Refreshed:
      set_header_value(res, "x-sharepoint-new-access-token", fresh.access_token);
      // The refresh-token header is added only when the renewal returned a non-empty refresh
      // token. Otherwise the client keeps the one it has.
      if (!fresh.refresh_token.empty()) set_header_value(res, "x-sharepoint-new-refresh-token", fresh.refresh_token);
      set_header_value(res, "x-sharepoint-new-expires-in", std::to_string(fresh.expires_in));
      return;
    case sp::FreshToken::Kind::Revoked:
      set_header_value(res, kClearTokens, "1");
      return;
  }
}

namespace {

using namespace sharepoint_integration;

// -------------------------------------------------------------- the frame --

constexpr std::string_view kAccessTokenHeader = "x-sharepoint-access-token";

// The three token headers of a request. Only the access token is required.
struct RequestTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_at;
};

// Refuses with 401 and a null code when the access-token header is missing. The refresh and expiry
// headers may be left out.
std::variant<RequestTokens, Response> tokens_of(const RequestContext& ctx) {
  const HeaderLookup headers = header_lookup(ctx.request());
  std::optional<std::string> access = header_text(headers, kAccessTokenHeader);
  if (!access) return sharepoint_error_body(401, std::nullopt, "missing " + std::string(kAccessTokenHeader) + " header");
  RequestTokens tokens{std::move(*access), header_text(headers, "x-sharepoint-refresh-token"), std::nullopt};
  if (auto expiry = header_text(headers, "x-sharepoint-token-expires-at")) {
    // The expiry header is read as unsigned decimal text. Its parsed value replaces the nullopt
    // that was set above.
    tokens.expires_at = parse_unsigned_decimal(*expiry);
  }
  return tokens;
}

// What the frame hands to the route's writer: the token outcome and, unless
// the refresh token was revoked, the operation's result.
template <class T>
struct Outcome {
  // fresh is filled in every time. result stays empty only when the refresh token was revoked and
  // the op never ran.
  sp::FreshToken fresh;
  std::optional<sp::Result<T>> result;
};

// Shares the 401 and "invalid_grant" shape of an OAuth invalid grant, with a fixed message and the
// clear-tokens header.
Response revoked_reply() {
  return with_clear_tokens(
      sharepoint_error_body(401, std::string("invalid_grant"), "refresh_token revoked; client must re-authenticate"));
}

// Steps 3 to 8 of the frame: tokens, renewal and the operation on the
// blocking pool, then the reply with the token headers. `op(client)` runs
// with the Graph client of the token in force and must own what it uses.
template <class T, class Op, class Write>
awaitable<Response> framed(RequestContext& ctx, const SharedState& state, const Op& op, const Write& write) {
  // Missing tokens end the request here, before any work is handed to the blocking pool.
  auto tokens = tokens_of(ctx);
  if (auto* refused = std::get_if<Response>(&tokens)) co_return std::move(*refused);
  // The state handle, the tokens and the op are all copied into the task. The pooled thread
  // therefore holds nothing that lives in this coroutine's frame.
  auto work = [state, tokens = std::get<RequestTokens>(std::move(tokens)), op]() {
    Outcome<T> out;
    // Decides whether the access token is still current, has been refreshed or has been revoked.
    // The op then uses whichever access token this returns.
    out.fresh = state->ensure_fresh_token(tokens.access_token, tokens.refresh_token, tokens.expires_at);
    // Returning early leaves result empty. That is how the coroutine below tells revocation apart
    // from the op's own errors.
    if (out.fresh.kind == sp::FreshToken::Kind::Revoked) return out;
    out.result.emplace(op(state->build_graph_client(out.fresh.access_token)));
    return out;
  };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // The client is gone, so an empty Response is enough and no token headers are sent.
  if (task.cancelled()) co_return Response{};
  // A task that threw or aborted becomes a 500 with no code, and its token outcome is lost.
  if (task.failed()) co_return sharepoint_error_body(500, std::nullopt, task.failure().description);
  Outcome<T>& out = task.value();
  if (!out.result) co_return revoked_reply();
  // The writer runs only on success. Success and error replies both then get the renewal headers
  // below.
  Response res = out.result->ok() ? write(out.result->value()) : sharepoint_error_to_response(out.result->error());
  write_refreshed_sharepoint_tokens(res, out.fresh);
  co_return res;
}

// ------------------------------------------------------------ the writers --

Response site_reply(const sp::Site& site) {
  std::string body;
  sp::serialize_site(body, site);
  return json_response(http::status::ok, std::move(body));
}

// The status is set by the caller: 201 for uploads and folder creation, 200 for updates and new
// versions.
Response item_reply(http::status status, const sp::DriveItem& item) {
  std::string body;
  sp::serialize_drive_item(body, item);
  return json_response(status, std::move(body));
}

// The body of every route whose op returns std::monostate: deletions, checkout, checkin and link
// removal.
Response success_reply() { return json_response(http::status::ok, R"({"status":"success"})"); }

Response bytes_reply(std::string bytes) {
  // File contents are sent as application/octet-stream, without any JSON wrapper.
  return make_response(http::status::ok, "application/octet-stream", std::move(bytes));
}

template <class T>
void write_page_info(json::Writer& w, const sp::GraphPage<T>& page) {
  w.key("odata");
  w.begin_object();
  w.key("context");
  w.string(page.context);
  w.key("next_link");
  if (page.next_link) {
    w.begin_object();
    write_opt_text(w, "top", page.next_link->top);
    write_opt_text(w, "skip_token", page.next_link->skip_token);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
}

void write_drive_items(json::Writer& w, const std::vector<sp::DriveItem>& items) {
  w.key("value");
  w.begin_array();
  // One buffer is reused for every item. Each serialized item is inserted as raw JSON, not quoted.
  std::string one;
  for (const sp::DriveItem& item : items) {
    one.clear();
    sp::serialize_drive_item(one, item);
    w.raw(one);
  }
  w.end_array();
}

// The body is {"odata":{...},"value":[...]}, with the drive items in the order of the page.
Response item_page_reply(const sp::GraphPage<sp::DriveItem>& page) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_page_info(w, page);
  write_drive_items(w, page.value);
  w.end_object();
  return json_response(http::status::ok, std::move(body));
}

Response version_page_reply(const sp::GraphPage<sp::DriveItemVersion>& page) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  write_page_info(w, page);
  w.key("value");
  w.begin_array();
  // Each version is serialized with json::to_json and inserted raw, as drive items are.
  for (const sp::DriveItemVersion& v : page.value) w.raw(json::to_json(v));
  w.end_array();
  w.end_object();
  return json_response(http::status::ok, std::move(body));
}

// ------------------------------------------------------- reading requests --

// The JSON record; an absent Content-Type means an empty record for the
// routes whose body is optional.
template <class Req>
std::variant<Req, Response> read_record(const RequestContext& ctx, bool optional_body = false) {
  // Req{} holds each member's initial value. For ListSitesRequest that means no query and no top.
  if (optional_body && !content_type_of(ctx.request())) return Req{};
  return accept_json<Req>(ctx);
}

// Requests that parse but fail a route's own check get 400 with the code "invalidRequest".
Response invalid_request(std::string message) {
  return sharepoint_error_body(400, std::string("invalidRequest"), message);
}

// The query-string parameters of an upload route, by name in declared
// order; the 400 refusal when one is missing or given twice.
std::variant<std::vector<std::optional<std::string>>, Response> read_query(
    const RequestContext& ctx, std::initializer_list<std::pair<std::string_view, bool>> keys) {
  // values follows the order of keys. With the keys siteId, parentId, fileName, conflictBehavior
  // and the query "fileName=a&siteId=s", slot 0 is "s", slot 2 is "a" and the others are empty, so
  // parentId is then reported missing.
  std::vector<std::optional<std::string>> values(keys.size());
  // A query key that is not in the list matches no name and is ignored.
  for (auto& [k, v] : kovo::url::form_parse(ctx.query())) {
    size_t i = 0;
    for (const auto& [name, required] : keys) {
      if (k == name) {
        // A key given a second time is refused at once, even if a required key is also missing.
        if (values[i]) {
          return make_response(http::status::bad_request, kContentTypeText,
                               "Failed to deserialize query string: duplicate field `" + std::string(name) + "`");
        }
        values[i] = std::move(v);
        break;
      }
      ++i;
    }
  }
  size_t i = 0;
  for (const auto& [name, required] : keys) {
    // Only the first missing required key is reported, in declared order.
    if (required && !values[i]) {
      return make_response(http::status::bad_request, kContentTypeText,
                           "Failed to deserialize query string: missing field `" + std::string(name) + "`");
    }
    ++i;
  }
  return values;
}

// Only the exact lowercase texts are recognized, so "Replace" or an absent value both mean Fail.
sp::ConflictBehavior conflict_behavior(const std::optional<std::string>& text) {
  if (text == "replace") return sp::ConflictBehavior::Replace;
  if (text == "rename") return sp::ConflictBehavior::Rename;
  return sp::ConflictBehavior::Fail;
}

// ------------------------------------------------------------ the routes --

#define SP_READ(Req, name, ...)                                          \
  auto name##_body = read_record<Req>(ctx __VA_OPT__(, ) __VA_ARGS__);  \
  if (auto* refused = std::get_if<Response>(&name##_body)) co_return std::move(*refused); \
  Req name = std::get<Req>(std::move(name##_body))

// Runs the login on the blocking pool without reading a body or any token headers, and answers
// with the new tokens as JSON.
awaitable<Response> login_route(RequestContext& ctx, SharedState state) {
  auto work = [state]() { return state->run_sharepoint_login(); };
  auto task = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  if (task.cancelled()) co_return Response{};
  if (task.failed()) co_return sharepoint_error_body(500, std::nullopt, task.failure().description);
  const sp::Result<sp::TokenSuccessBody>& tokens = task.value();
  if (!tokens.ok()) co_return sharepoint_error_to_response(tokens.error());
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("access_token");
  w.string(tokens->access_token);
  write_opt_text(w, "refresh_token", tokens->refresh_token);
  w.key("expires_in");
  // expires_in is written as kDefaultExpiresIn when it is absent or negative, and as its own value
  // otherwise.
  w.unsigned_integer(tokens->expires_in && *tokens->expires_in >= 0 ? static_cast<uint64_t>(*tokens->expires_in)
                                                                    : sp::kDefaultExpiresIn);
  write_opt_text(w, "scope", tokens->scope);
  write_opt_text(w, "token_type", tokens->token_type);
  w.end_object();
  co_return json_response(http::status::ok, std::move(body));
}

awaitable<Response> get_me_route(RequestContext& ctx, SharedState state) {
  // true makes the body optional. A request with no Content-Type gets an empty GetMeRequest
  // without being parsed.
  SP_READ(GetMeRequest, req, true);
  (void)req;
  auto op = [](const sp::SharePointClient& c) { return c.me().get_me(); };
  // Wraps the serialized user in a "user" object by joining strings around it.
  auto write = [](const sp::SharePointUser& user) {
    std::string body = R"({"user":)";
    sp::serialize_sharepoint_user(body, user);
    body += "}";
    return json_response(http::status::ok, std::move(body));
  };
  co_return co_await framed<sp::SharePointUser>(ctx, state, op, write);
}

awaitable<Response> list_sites_route(RequestContext& ctx, SharedState state) {
  SP_READ(ListSitesRequest, req, true);
  // The query and top are copied into the op, so the pooled task does not depend on req after this
  // coroutine moves on.
  auto op = [query = req.query.value_or(std::string()), top = req.top](const sp::SharePointClient& c) {
    return c.sites().search_sites(query, top);
  };
  auto write = [](const std::vector<sp::Site>& sites) {
    // The sites are joined with commas inside {"value":[...]}. With no sites, the body is
    // {"value":[]}.
    std::string body = R"({"value":[)";
    for (size_t i = 0; i < sites.size(); ++i) {
      if (i > 0) body += ",";
      sp::serialize_site(body, sites[i]);
    }
    body += "]}";
    return json_response(http::status::ok, std::move(body));
  };
  co_return co_await framed<std::vector<sp::Site>>(ctx, state, op, write);
}

awaitable<Response> get_site_by_path_route(RequestContext& ctx, SharedState state) {
  SP_READ(GetSiteByPathRequest, req);
  // req is copied into the op by value. This keeps the op self-contained, as framed requires.
  auto op = [req](const sp::SharePointClient& c) { return c.sites().get_site_by_path(req.hostname, req.path); };
  co_return co_await framed<sp::Site>(ctx, state, op, site_reply);
}

awaitable<Response> get_site_by_id_route(RequestContext& ctx, SharedState state) {
  SP_READ(GetSiteByIdRequest, req);
  auto op = [req](const sp::SharePointClient& c) { return c.sites().get_site_by_id(req.site_id); };
  co_return co_await framed<sp::Site>(ctx, state, op, site_reply);
}

awaitable<Response> list_root_items_route(RequestContext& ctx, SharedState state) {
  SP_READ(ListRootItemsRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).list_root_children(req.top, req.skip_token);
  };
  co_return co_await framed<sp::GraphPage<sp::DriveItem>>(ctx, state, op, item_page_reply);
}

awaitable<Response> list_folder_items_route(RequestContext& ctx, SharedState state) {
  SP_READ(ListFolderItemsRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).list_item_children(req.folder_id, req.top, req.skip_token);
  };
  co_return co_await framed<sp::GraphPage<sp::DriveItem>>(ctx, state, op, item_page_reply);
}

awaitable<Response> list_file_versions_route(RequestContext& ctx, SharedState state) {
  SP_READ(ListFileVersionsRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).list_item_versions(req.file_id, req.top, req.skip_token);
  };
  co_return co_await framed<sp::GraphPage<sp::DriveItemVersion>>(ctx, state, op, version_page_reply);
}

awaitable<Response> search_items_route(RequestContext& ctx, SharedState state) {
  SP_READ(SearchItemsRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).search_drive_items(req.query, req.top, req.skip_token);
  };
  co_return co_await framed<sp::GraphPage<sp::DriveItem>>(ctx, state, op, item_page_reply);
}

awaitable<Response> search_items_advanced_route(RequestContext& ctx, SharedState state) {
  SP_READ(sp::AdvancedSearchParams, params);
  // The whole set of criteria is copied into the op and passed to the advanced search as it was
  // read.
  auto op = [params](const sp::SharePointClient& c) { return c.advanced_search().search_advanced(params); };
  auto write = [](const sp::AdvancedSearchPage& page) {
    std::string body;
    json::Writer w(body);
    w.begin_object();
    write_drive_items(w, page.items);
    w.key("total");
    w.unsigned_integer(page.total);
    // nextFrom holds the offset of the next page, or null when the page says there is none.
    w.key("nextFrom");
    if (page.next_from) {
      w.unsigned_integer(*page.next_from);
    } else {
      w.null();
    }
    w.end_object();
    return json_response(http::status::ok, std::move(body));
  };
  co_return co_await framed<sp::AdvancedSearchPage>(ctx, state, op, write);
}

awaitable<Response> download_file_route(RequestContext& ctx, SharedState state) {
  SP_READ(DownloadFileRequest, req);
  auto op = [req](const sp::SharePointClient& c) { return c.site_drive(req.site_id).download_file(req.file_id); };
  // The writer takes the bytes by non-const reference and moves them into the reply, so the
  // download is not copied again.
  auto write = [](std::string& bytes) { return bytes_reply(std::move(bytes)); };
  co_return co_await framed<std::string>(ctx, state, op, write);
}

awaitable<Response> download_file_version_route(RequestContext& ctx, SharedState state) {
  SP_READ(DownloadFileVersionRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).download_file_version(req.file_id, req.version_id);
  };
  auto write = [](std::string& bytes) { return bytes_reply(std::move(bytes)); };
  co_return co_await framed<std::string>(ctx, state, op, write);
}

// Moves the request body into a shared, immutable string, leaving the request body moved-from. The
// op and the upload calls share it without copying the content.
std::shared_ptr<const std::string> take_body(RequestContext& ctx) {
  return std::make_shared<const std::string>(std::move(ctx.request().body()));
}

awaitable<Response> upload_file_route(RequestContext& ctx, SharedState state) {
  // The upload routes read their ids from the query string, because the body holds the file
  // content itself.
  auto query = read_query(ctx, {{"siteId", true}, {"parentId", true}, {"fileName", true}, {"conflictBehavior", false}});
  if (auto* refused = std::get_if<Response>(&query)) co_return std::move(*refused);
  auto& q = std::get<0>(query);
  // q[0] to q[2] are required keys, so read_query has made sure they are present before they are
  // dereferenced.
  auto op = [state, site = *q[0], parent = *q[1], name = *q[2], behavior = conflict_behavior(q[3]),
             content = take_body(ctx)](const sp::SharePointClient& c) -> sp::Result<sp::DriveItem> {
    sp::SiteDrive drive = c.site_drive(site);
    // Content of up to kSmallUploadLimit bytes goes in one call. Anything larger goes through an
    // upload session against the state's base URL.
    if (content->size() <= kSmallUploadLimit) return drive.upload_small_file(parent, name, content, behavior);
    return upload_file_through_session(drive, state->base_url(), parent, name, behavior, content);
  };
  auto write = [](const sp::DriveItem& item) { return item_reply(http::status::created, item); };
  co_return co_await framed<sp::DriveItem>(ctx, state, op, write);
}

awaitable<Response> upload_file_version_route(RequestContext& ctx, SharedState state) {
  auto query = read_query(ctx, {{"siteId", true}, {"fileId", true}});
  if (auto* refused = std::get_if<Response>(&query)) co_return std::move(*refused);
  auto& q = std::get<0>(query);
  auto op = [site = *q[0], file = *q[1], content = take_body(ctx)](const sp::SharePointClient& c)
      -> sp::Result<sp::DriveItem> {
    // A new version has no session path, so content over the limit fails before any call is made
    // and becomes a 413 reply.
    if (content->size() > kSmallUploadLimit) return sp::SharePointError::upload_too_large(content->size(), kSmallUploadLimit);
    return c.site_drive(site).upload_file_version(file, content);
  };
  auto write = [](const sp::DriveItem& item) { return item_reply(http::status::ok, item); };
  co_return co_await framed<sp::DriveItem>(ctx, state, op, write);
}

auto status_writer() {
  // The op result carries no value, so success is always {"status":"success"} with 200.
  return [](const std::monostate&) { return success_reply(); };
}

awaitable<Response> delete_file_route(RequestContext& ctx, SharedState state) {
  SP_READ(DeleteFileRequest, req);
  auto op = [req](const sp::SharePointClient& c) { return c.site_drive(req.site_id).delete_file(req.file_id); };
  co_return co_await framed<std::monostate>(ctx, state, op, status_writer());
}

awaitable<Response> delete_folder_route(RequestContext& ctx, SharedState state) {
  SP_READ(DeleteFolderRequest, req);
  // `recursive` is read to check its type only: Graph deletes a folder with
  // its contents either way, into the site's recycle bin.
  auto op = [req](const sp::SharePointClient& c) { return c.site_drive(req.site_id).delete_folder(req.folder_id); };
  co_return co_await framed<std::monostate>(ctx, state, op, status_writer());
}

template <bool Folder>
awaitable<Response> update_item_route(RequestContext& ctx, SharedState state) {
  SP_READ(ItemUpdate<Folder>, req);
  // A request that changes nothing is refused with 400 before the Graph client is built.
  if (!req.name && !req.parent_id) co_return invalid_request("name or parentId is required");
  auto op = [req](const sp::SharePointClient& c) {
    sp::SiteDrive drive = c.site_drive(req.site_id);
    sp::FileUpdate update{req.name, req.parent_id};
    // Folder is a template argument, so each instance calls only the rename-or-move of its own
    // kind.
    return Folder ? drive.rename_or_move_folder(req.item_id, std::move(update))
                  : drive.rename_or_move_file(req.item_id, std::move(update));
  };
  auto write = [](const sp::DriveItem& item) { return item_reply(http::status::ok, item); };
  co_return co_await framed<sp::DriveItem>(ctx, state, op, write);
}

awaitable<Response> create_folder_route(RequestContext& ctx, SharedState state) {
  SP_READ(CreateFolderRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).create_folder(req.parent_id, req.name, conflict_behavior(req.conflict_behavior));
  };
  auto write = [](const sp::DriveItem& item) { return item_reply(http::status::created, item); };
  co_return co_await framed<sp::DriveItem>(ctx, state, op, write);
}

awaitable<Response> checkout_file_route(RequestContext& ctx, SharedState state) {
  SP_READ(CheckoutFileRequest, req);
  auto op = [req](const sp::SharePointClient& c) { return c.site_drive(req.site_id).checkout_file(req.file_id); };
  co_return co_await framed<std::monostate>(ctx, state, op, status_writer());
}

awaitable<Response> checkin_file_route(RequestContext& ctx, SharedState state) {
  SP_READ(CheckinFileRequest, req);
  // When both comparisons fail, kind stays empty, and checkin_file gets no check-in kind.
  std::optional<sp::CheckInAs> kind;
  if (req.check_in_as == "published") kind = sp::CheckInAs::Published;
  if (req.check_in_as == "minor") kind = sp::CheckInAs::Minor;
  auto op = [req, kind](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).checkin_file(req.file_id, req.comment, kind);
  };
  co_return co_await framed<std::monostate>(ctx, state, op, status_writer());
}

awaitable<Response> create_sharing_link_route(RequestContext& ctx, SharedState state) {
  SP_READ(CreateSharingLinkRequest, req);
  sp::SharingLinkOptions options;
  // Maps the client's access word to a link scope. The else branch refuses before the Graph client
  // is built.
  if (req.access == "open") {
    options.scope = sp::SharingLinkScope::Anonymous;
  } else if (req.access == "company") {
    options.scope = sp::SharingLinkScope::Organization;
  } else if (req.access == "collaborators") {
    options.scope = sp::SharingLinkScope::Users;
  } else {
    co_return invalid_request("access must be one of open/company/collaborators (got '" + req.access + "')");
  }
  // An absent allowDownload asks for an editable link, as the add-in expects.
  options.allow_download = req.allow_download;
  options.password = req.password;
  options.expiration_date_time = req.expiration_date_time;
  auto op = [site = req.site_id, file = req.file_id, options](const sp::SharePointClient& c) {
    return c.site_drive(site).create_sharing_link(file, options);
  };
  // The created permission is sent as 201, serialized with json::to_json.
  auto write = [](const sp::Permission& permission) {
    return json_response(http::status::created, json::to_json(permission));
  };
  co_return co_await framed<sp::Permission>(ctx, state, op, write);
}

awaitable<Response> delete_sharing_link_route(RequestContext& ctx, SharedState state) {
  SP_READ(DeleteSharingLinkRequest, req);
  auto op = [req](const sp::SharePointClient& c) {
    return c.site_drive(req.site_id).delete_sharing_link(req.file_id, req.permission_id);
  };
  co_return co_await framed<std::monostate>(ctx, state, op, status_writer());
}

#undef SP_READ

}  // namespace

void register_sharepoint_routes(RouteGroup& group, const AppState& state) {
  // When the state has no SharePoint part, none of these paths is added to the group.
  if (!state.sharepoint) return;
  using Route = awaitable<Response> (*)(RequestContext&, SharedState);
  constexpr RequestBody kJson = RequestBody::kJson;
  // list-sites and get-me use kRaw so that read_record can check Content-Type itself and accept a
  // missing body.
  constexpr RequestBody kRaw = RequestBody::kBuffered;  // raw content, or a JSON body that may be absent
  constexpr RequestBody kNone = RequestBody::kUnread;
  struct Entry {
    std::string_view path;
    Route route;
    RequestBody body;
  };
  // One entry per route, giving its path, its handler and how the router treats the body before
  // the handler runs.
  static const Entry kRoutes[] = {
      {"/sharepoint/login", login_route, kNone},
      {"/sharepoint/list-sites", list_sites_route, kRaw},
      {"/sharepoint/get-site-by-path", get_site_by_path_route, kJson},
      {"/sharepoint/get-site-by-id", get_site_by_id_route, kJson},
      {"/sharepoint/list-root-items", list_root_items_route, kJson},
      {"/sharepoint/list-folder-items", list_folder_items_route, kJson},
      {"/sharepoint/list-file-versions", list_file_versions_route, kJson},
      {"/sharepoint/search-items", search_items_route, kJson},
      {"/sharepoint/download-file", download_file_route, kJson},
      {"/sharepoint/upload-file", upload_file_route, kRaw},
      {"/sharepoint/upload-file-version", upload_file_version_route, kRaw},
      {"/sharepoint/delete-file", delete_file_route, kJson},
      {"/sharepoint/delete-folder", delete_folder_route, kJson},
      {"/sharepoint/update-file", update_item_route<false>, kJson},
      {"/sharepoint/update-folder", update_item_route<true>, kJson},
      {"/sharepoint/create-folder", create_folder_route, kJson},
      {"/sharepoint/download-file-version", download_file_version_route, kJson},
      {"/sharepoint/get-me", get_me_route, kRaw},
      {"/sharepoint/checkout-file", checkout_file_route, kJson},
      {"/sharepoint/checkin-file", checkin_file_route, kJson},
      {"/sharepoint/create-sharing-link", create_sharing_link_route, kJson},
      {"/sharepoint/delete-sharing-link", delete_sharing_link_route, kJson},
      {"/sharepoint/search-items-advanced", search_items_advanced_route, kJson},
  };
  const SharedState sp_state = state.sharepoint;
  for (const Entry& e : kRoutes) {
    // Each lambda copies the shared state and the handler pointer, so the table entry itself is
    // not needed after registration.
    group.add(http::verb::post, e.path, [sp_state, route = e.route](RequestContext& ctx) { return route(ctx, sp_state); },
              e.body);
  }
}

}  // namespace kovo_server
