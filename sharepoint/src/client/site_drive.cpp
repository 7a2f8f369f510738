// The drive handle's shared requests and reply readers, and the operations
// that change one item: deletions, check-in and check-out, folder creation,
// rename and move, and sharing links.
#include "client/request.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "graph_url.h"
#include "sharepoint/client.h"

namespace sharepoint {

namespace {
// Same log target as the listing and transfer modules.
constexpr std::string_view kTarget = "sharepoint::client::site_drive";
using kovo::log::Level;

// Opens an Info span under kTarget with the given fields. Each caller binds the returned span with
// a SpanScope right after.
kovo::log::Span open_span(std::string_view name, std::initializer_list<kovo::log::Field> fields = {}) {
  return kovo::log::Span::open(Level::Info, kTarget, name, fields);
}

// Maps the enum to the lowercase word sent in conflictBehavior fields. A value outside the three
// cases falls out of the switch and also yields "fail".
std::string_view behavior_text(ConflictBehavior b) {
  switch (b) {
    case ConflictBehavior::Fail: return "fail";
    case ConflictBehavior::Replace: return "replace";
    case ConflictBehavior::Rename: return "rename";
  }
  return "fail";
}

// Only the id passes through graph_segment; "items/" stays literal.
std::string item_path(std::string_view item_id) { return "items/" + detail::graph_segment(item_id); }

}  // namespace

// ---------------------------------------------------------------- readers --

template <class T>
Result<CollectionResponse<T>> parse_collection_bytes(uint16_t status, std::string_view body) {
  // A non-2xx status goes to parse_error_response with the raw body. Otherwise the body decodes as
  // CollectionResponse<T>. The inner span covers only the success decoding.
  kovo::log::Span span = open_span("parse_collection_bytes");
  kovo::log::SpanScope scope(span);
  if (!detail::is_success(status)) return parse_error_response(status, body);
  kovo::log::Span inner = open_span("parse_success_response");
  kovo::log::SpanScope inner_scope(inner);
  auto page = kovo::json::decode<CollectionResponse<T>>(body);
  // The decode error keeps its position text from message_with_position and gets no prefix here,
  // unlike the DriveItem and Permission readers.
  if (!page) return SharePointError::http(page.error().message_with_position());
  return std::move(*page);
}
// Explicit instantiations for the two element types that listing.cpp pages over. That file calls
// the template without its body.
template Result<CollectionResponse<DriveItem>> parse_collection_bytes(uint16_t, std::string_view);
template Result<CollectionResponse<DriveItemVersion>> parse_collection_bytes(uint16_t, std::string_view);

// The checks run in a fixed order. A body that broke off wins even over an error status. A non-2xx
// status comes next, and only then the DriveItem parse.
Result<DriveItem> read_drive_item_response(const HttpResponse& reply) {
  if (reply.body_error) return SharePointError::http(reply.body_error->message);
  if (!detail::is_success(reply.status)) return parse_error_response(reply.status, reply.body);
  auto item = drive_item_from_slice(reply.body);
  if (!item) return SharePointError::http("Failed to parse DriveItem: " + item.error().message_with_position());
  return std::move(*item);
}

// Any 2xx succeeds whatever the body holds. Only a failing status reads the body, as Graph error
// text.
Status expect_empty_success(const HttpResponse& reply) {
  if (detail::is_success(reply.status)) return success();
  // An unreadable body counts as empty.
  std::string_view body = reply.body_error ? std::string_view() : std::string_view(reply.body);
  return parse_error_response(reply.status, body);
}

// Pulls the paging parameters out of a nextLink URL. An absent link and one that parse_url rejects
// both give nullopt, so the page then reports no next page.
std::optional<NextPage> parse_next_link(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  kovo::log::Span span = open_span("parse_next_link", {{"link", *link, true}});
  kovo::log::SpanScope scope(span);
  auto url = kovo::url::parse_url(*link);
  if (!url) return std::nullopt;
  NextPage page;
  if (url->query) {
    // Both spellings of the skip token are accepted. If a name repeats in the query, the last
    // value wins, because each match overwrites the field.
    for (auto& [name, value] : kovo::url::form_parse(*url->query)) {
      if (name == "$top") {
        page.top = std::move(value);
      } else if (name == "$skiptoken" || name == "$skipToken") {
        page.skip_token = std::move(value);
      }
    }
  }
  // has_next follows the skip token alone, so a link carrying only $top logs "false".
  kovo::log::event(Level::Debug, kTarget, "Parsed nextLink",
                   {{"top", page.top.value_or(""), true},
                    {"skip_token", page.skip_token.value_or(""), true},
                    {"has_next", page.skip_token ? "true" : "false"}});
  // A link that parses but has no query still yields a NextPage, with both fields empty.
  return page;
}

// --------------------------------------------------------- item requests --

std::string SiteDrive::drive_url(std::string_view relative) const {
  // Trailing slashes come off the base first, so there is exactly one "/" before "sites". relative
  // is appended as given, so callers must already have passed its ids through graph_segment.
  std::string url(detail::trim_trailing_slashes(base_url_));
  url += "/sites/";
  url += detail::graph_segment(site_id_);
  url += "/drive/";
  url += relative;
  return url;
}

// Builds the PATCH body from whichever fields are set. A name alone gives {"name":...}, a parent
// id alone gives {"parentReference":{"id":...}}, and both give both keys.
kovo::json::Value build_item_update_body(const std::optional<std::string>& name,
                                         const std::optional<std::string>& parent_id) {
  kovo::json::Value body = kovo::json::Value::object();
  if (name) body.set("name", *name);
  if (parent_id) {
    kovo::json::Value parent = kovo::json::Value::object();
    parent.set("id", *parent_id);
    body.set("parentReference", std::move(parent));
  }
  return body;
}

// Sends the PATCH with its JSON body and reads the reply through read_drive_item_response. Only a
// transport failure is logged here, with the item id.
Result<DriveItem> SiteDrive::patch_drive_item(std::string_view item_id, const kovo::json::Value& body) const {
  HttpRequest request = detail::bearer_request("PATCH", drive_url(item_path(item_id)), access_token_);
  detail::set_json_body(request, body);
  auto reply = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "patch_drive_item request failed",
                     {{"error", err->debug, true}, {"item_id", item_id, true}});
    return SharePointError::http(err->message);
  }
  return read_drive_item_response(std::get<HttpResponse>(reply));
}

// One DELETE request whose reply is judged by expect_empty_success, so any 2xx status is enough.
Status SiteDrive::delete_drive_item(std::string_view item_id) const {
  auto reply = http_.send(detail::bearer_request("DELETE", drive_url(item_path(item_id)), access_token_));
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "delete_drive_item request failed",
                     {{"error", err->debug, true}, {"item_id", item_id, true}});
    return SharePointError::http(err->message);
  }
  return expect_empty_success(std::get<HttpResponse>(reply));
}

// Returns the reply unread, so each action decides how to read its own success body. Only a
// transport failure becomes a SharePointError here. Without a body, the POST carries neither a
// body nor a Content-Type header.
std::variant<HttpResponse, SharePointError> SiteDrive::post_drive_item_action(
    std::string_view item_id, std::string_view action, const std::optional<kovo::json::Value>& body) const {
  HttpRequest request =
      detail::bearer_request("POST", drive_url(item_path(item_id) + "/" + std::string(action)), access_token_);
  if (body) detail::set_json_body(request, *body);
  auto reply = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "post_drive_item_action request failed",
                     {{"error", err->debug, true}, {"item_id", item_id, true}, {"action", action, true}});
    return SharePointError::http(err->message);
  }
  return std::move(std::get<HttpResponse>(reply));
}

// ---------------------------------------------------------------- changes --

Status SiteDrive::delete_file(std::string_view item_id) const {
  kovo::log::Span span = open_span("delete_file", {{"item_id", ""}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Deleting DriveItem (file)", {{"item_id", item_id, true}});
  // delete_file and delete_folder send the same request and differ only in their span name and
  // event text.
  return delete_drive_item(item_id);
}

Status SiteDrive::delete_folder(std::string_view item_id) const {
  kovo::log::Span span = open_span("delete_folder", {{"item_id", ""}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Deleting DriveItem (folder)", {{"item_id", item_id, true}});
  return delete_drive_item(item_id);
}

Status SiteDrive::checkin_file(std::string_view item_id, const std::optional<std::string>& comment,
                               std::optional<CheckInAs> check_in_as) const {
  // Log text for the option: Minor gives "Some(Minor)", Published "Some(Published)" and absence
  // "None".
  std::string_view kind = !check_in_as ? "None" : *check_in_as == CheckInAs::Minor ? "Some(Minor)" : "Some(Published)";
  kovo::log::Span span = open_span("checkin_file", {{"check_in_as", kind},
                                                    {"item_id", ""},
                                                    {"has_comment", comment ? "true" : "false"}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Checking in DriveItem", {{"item_id", item_id, true}});
  std::optional<kovo::json::Value> body;
  // A JSON body is built only when there is something to put in it. With neither field, the
  // checkin POST goes out with no body.
  if (check_in_as || comment) {
    body = kovo::json::Value::object();
    // Any value other than Minor is sent as "published".
    if (check_in_as) body->set("checkInAs", *check_in_as == CheckInAs::Minor ? "minor" : "published");
    if (comment) body->set("comment", *comment);
  }
  auto reply = post_drive_item_action(item_id, "checkin", body);
  if (auto* err = std::get_if<SharePointError>(&reply)) return *err;
  // The reply is judged like a deletion: any 2xx succeeds and its body is ignored.
  return expect_empty_success(std::get<HttpResponse>(reply));
}

Status SiteDrive::checkout_file(std::string_view item_id) const {
  kovo::log::Span span = open_span("checkout_file", {{"item_id", ""}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Checking out DriveItem", {{"item_id", item_id, true}});
  // Check-out sends no body and, like check-in, accepts any 2xx reply.
  auto reply = post_drive_item_action(item_id, "checkout", std::nullopt);
  if (auto* err = std::get_if<SharePointError>(&reply)) return *err;
  return expect_empty_success(std::get<HttpResponse>(reply));
}

Result<DriveItem> SiteDrive::create_folder(std::string_view parent_id, std::string_view name,
                                           ConflictBehavior conflict_behavior) const {
  kovo::log::Span span = open_span("create_folder", {{"conflict_behavior", behavior_text(conflict_behavior)},
                                                     {"parent_id", ""},
                                                     {"name", ""}});
  kovo::log::SpanScope scope(span);
  // The literal id "root" addresses the drive root's children. Any other id is addressed as an
  // item.
  std::string relative = parent_id == "root" ? "root/children" : item_path(parent_id) + "/children";
  kovo::json::Value body = kovo::json::Value::object();
  // The body carries the conflict rule, an empty "folder" object that makes the new item a folder,
  // and the name.
  body.set("@microsoft.graph.conflictBehavior", behavior_text(conflict_behavior));
  body.set("folder", kovo::json::Value::object());
  body.set("name", name);
  HttpRequest request = detail::bearer_request("POST", drive_url(relative), access_token_);
  detail::set_json_body(request, body);
  auto reply = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "create_folder request failed",
                     {{"error", err->debug, true}, {"parent_id", parent_id, true}, {"name", name, true}});
    return SharePointError::http(err->message);
  }
  // The created folder comes back as a DriveItem through the shared reader, so a body that broke
  // off or an error status is reported before any parse.
  return read_drive_item_response(std::get<HttpResponse>(reply));
}

Result<DriveItem> SiteDrive::rename_or_move(std::string_view item_id, FileUpdate update,
                                            std::string_view empty_text) const {
  // An update with neither a new name nor a new parent is refused before anything is sent. The
  // caller's text becomes the error message.
  if (!update.name && !update.parent_id) return SharePointError::http(std::string(empty_text));
  return patch_drive_item(item_id, build_item_update_body(update.name, update.parent_id));
}

Result<DriveItem> SiteDrive::rename_or_move_file(std::string_view item_id, FileUpdate update) const {
  kovo::log::Span span = open_span("rename_or_move_file", {{"item_id", ""}});
  kovo::log::SpanScope scope(span);
  // The message names the update type, so the error shows which call was empty.
  return rename_or_move(item_id, std::move(update), "empty FileUpdate: name or parent_id is required");
}

Result<DriveItem> SiteDrive::rename_or_move_folder(std::string_view item_id, FolderUpdate update) const {
  kovo::log::Span span = open_span("rename_or_move_folder", {{"item_id", ""}});
  kovo::log::SpanScope scope(span);
  return rename_or_move(item_id, std::move(update), "empty FolderUpdate: name or parent_id is required");
}

// ---------------------------------------------------------- sharing links --

Result<Permission> SiteDrive::create_sharing_link(std::string_view item_id, SharingLinkOptions options) const {
  kovo::log::Span span = open_span("create_sharing_link", {{"item_id", ""}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Creating sharing link", {{"item_id", item_id, true}});
  kovo::json::Value body = kovo::json::Value::object();
  // Expiration and password are sent only when given, while scope and type are always present.
  if (options.expiration_date_time) body.set("expirationDateTime", *options.expiration_date_time);
  if (options.password) body.set("password", *options.password);
  // Any scope other than Anonymous and Organization is sent as "users".
  body.set("scope", options.scope == SharingLinkScope::Anonymous      ? "anonymous"
                    : options.scope == SharingLinkScope::Organization ? "organization"
                                                                      : "users");
  // Only an explicit false gives a "view" link. true and an absent value both give "edit".
  body.set("type", options.allow_download == std::optional<bool>(false) ? "view" : "edit");
  auto sent = post_drive_item_action(item_id, "createLink", body);
  if (auto* err = std::get_if<SharePointError>(&sent)) return *err;
  const HttpResponse& reply = std::get<HttpResponse>(sent);
  // Same order as read_drive_item_response: a broken body first, then the status, then the
  // Permission parse.
  if (reply.body_error) return SharePointError::http(reply.body_error->message);
  if (!detail::is_success(reply.status)) return parse_error_response(reply.status, reply.body);
  auto permission = kovo::json::decode<Permission>(reply.body);
  if (!permission) {
    return SharePointError::http("Failed to parse Permission: " + permission.error().message_with_position());
  }
  return std::move(*permission);
}

Status SiteDrive::delete_sharing_link(std::string_view item_id, std::string_view permission_id) const {
  kovo::log::Span span = open_span("delete_sharing_link", {{"item_id", ""}, {"permission_id", ""}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Deleting sharing link permission",
                   {{"item_id", item_id, true}, {"permission_id", permission_id, true}});
  // The permission id is one more graph_segment under the item's "permissions" step.
  std::string relative = item_path(item_id) + "/permissions/" + detail::graph_segment(permission_id);
  auto reply = http_.send(detail::bearer_request("DELETE", drive_url(relative), access_token_));
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "delete_sharing_link request failed",
                     {{"error", err->debug, true}, {"item_id", item_id, true}, {"permission_id", permission_id, true}});
    return SharePointError::http(err->message);
  }
  // A successful delete needs only a 2xx status. An error reply's body is parsed as Graph error
  // text.
  return expect_empty_success(std::get<HttpResponse>(reply));
}

}  // namespace sharepoint
