// Uploads (small, in sessions, new versions) and downloads of file content.
#include "client/request.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "common/url/percent.h"
#include "graph_url.h"
#include "sharepoint/client.h"

namespace sharepoint {

namespace {
// Same log target as the other drive modules, so uploads and downloads log under the drive's name.
constexpr std::string_view kTarget = "sharepoint::client::site_drive";
using kovo::log::Level;

// Lowercase words for the request. Any value other than Fail and Replace maps to "rename".
std::string_view behavior_text(ConflictBehavior b) {
  return b == ConflictBehavior::Fail ? "fail" : b == ConflictBehavior::Replace ? "replace" : "rename";
}
// Capitalised names, used only in span fields.
std::string_view behavior_log_text(ConflictBehavior b) {
  return b == ConflictBehavior::Fail ? "Fail" : b == ConflictBehavior::Replace ? "Replace" : "Rename";
}

// A file name inside "root:/<name>:": every byte that could end the name or
// the path segment is escaped, so a "/" names no folder.
std::string encode_file_name(std::string_view name) {
  // Escapes control bytes, every byte from 0x7F up and the listed punctuation, and copies
  // everything else. For example, "a/b.txt" stays one name with its "/" escaped.
  std::string out;
  for (char ch : name) {
    // The byte is read as unsigned so that bytes of multi-byte UTF-8 characters compare as 0x80
    // and above and get escaped.
    unsigned char c = static_cast<unsigned char>(ch);
    bool escape = c < 0x20 || c >= 0x7F;
    switch (c) {
      case ' ': case '"': case '#': case '%': case '&': case '+': case '/': case ':': case '<': case '=':
      case '>': case '?': case '\\':
        escape = true;
        break;
      default:
        break;
    }
    if (escape) {
      // Each byte is escaped on its own, so a two-byte UTF-8 character becomes two escapes.
      kovo::url::append_percent_escape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Builds the path form of a not-yet-existing item. "root" gives "root:/<name>:" and any other
// parent gives "items/<id>:/<name>:". Callers then append "/content" or "/createUploadSession".
std::string new_item_path(std::string_view parent_id, std::string_view file_name) {
  std::string encoded = encode_file_name(file_name);
  if (parent_id == "root") return "root:/" + encoded + ":";
  return "items/" + detail::graph_segment(parent_id) + ":/" + encoded + ":";
}

// The upload URL without its query, which holds the session's credential.
std::string_view without_query(std::string_view url) { return url.substr(0, url.find('?')); }

}  // namespace

// Uploads a whole file in one PUT. A null content pointer counts as an empty file, with a size of
// 0 both in the span and in the body.
Result<DriveItem> SiteDrive::upload_small_file(std::string_view parent_id, std::string_view file_name,
                                               std::shared_ptr<const std::string> content,
                                               ConflictBehavior behavior) const {
  const size_t size = content ? content->size() : 0;
  const std::string size_text = std::to_string(size);
  kovo::log::Span span = kovo::log::Span::open(
      Level::Info, kTarget, "upload_small_file",
      {{"conflict_behavior", behavior_log_text(behavior)}, {"size", size_text}});
  kovo::log::SpanScope scope(span);
  // The size check runs before any request, so content that is too large is refused with no
  // network call. A size equal to kSmallUploadLimit still passes.
  if (size > kSmallUploadLimit) return SharePointError::upload_too_large(size, kSmallUploadLimit);
  // The URL already ends in "?", so the conflict parameter is appended directly. Its name goes
  // through form_encode, and its value is one of the three lowercase words.
  std::string url = drive_url(new_item_path(parent_id, file_name) + "/content?");
  url += kovo::url::form_encode("@microsoft.graph.conflictBehavior");
  url += "=";
  url += behavior_text(behavior);
  HttpRequest request = detail::bearer_request("PUT", std::move(url), access_token_);
  request.body = content ? *content : std::string();
  auto reply = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "upload_small_file request failed", {{"error", err->debug, true}});
    return SharePointError::http(err->message);
  }
  return read_drive_item_response(std::get<HttpResponse>(reply));
}

// Replaces the content of an existing item, addressed by id, with no conflict parameter. The reply
// is read as the updated DriveItem.
Result<DriveItem> SiteDrive::upload_file_version(std::string_view item_id,
                                                 std::shared_ptr<const std::string> content) const {
  const std::string size_text = std::to_string(content ? content->size() : 0);
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "upload_file_version",
                                               {{"item_id", item_id, true}, {"size", size_text}});
  kovo::log::SpanScope scope(span);
  HttpRequest request = detail::bearer_request(
      "PUT", drive_url("items/" + detail::graph_segment(item_id) + "/content"), access_token_);
  request.body = content ? *content : std::string();
  auto reply = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&reply)) {
    kovo::log::event(Level::Error, kTarget, "upload_file_version request failed", {{"error", err->debug, true}});
    return SharePointError::http(err->message);
  }
  return read_drive_item_response(std::get<HttpResponse>(reply));
}

// Creates the session at the new item's path. The body holds only the conflict rule, as
// {"item":{"@microsoft.graph.conflictBehavior":"..."}}.
Result<UploadSession> SiteDrive::create_upload_session(std::string_view parent_id, std::string_view file_name,
                                                       ConflictBehavior behavior) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "create_upload_session",
                                               {{"conflict_behavior", behavior_log_text(behavior)}});
  kovo::log::SpanScope scope(span);
  kovo::json::Value item = kovo::json::Value::object();
  item.set("@microsoft.graph.conflictBehavior", behavior_text(behavior));
  kovo::json::Value body = kovo::json::Value::object();
  body.set("item", std::move(item));
  HttpRequest request = detail::bearer_request(
      "POST", drive_url(new_item_path(parent_id, file_name) + "/createUploadSession"), access_token_);
  detail::set_json_body(request, body);
  auto sent = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&sent)) {
    kovo::log::event(Level::Error, kTarget, "create_upload_session request failed", {{"error", err->debug, true}});
    return SharePointError::http(err->message);
  }
  const HttpResponse& reply = std::get<HttpResponse>(sent);
  // The reply is checked in the same order as the other readers: a broken body, then the status,
  // then the UploadSession parse.
  if (reply.body_error) return SharePointError::http(reply.body_error->message);
  if (!detail::is_success(reply.status)) return parse_error_response(reply.status, reply.body);
  auto session = kovo::json::decode<UploadSession>(reply.body);
  if (!session) return SharePointError::http("Failed to parse UploadSession: " + session.error().message_with_position());
  return std::move(*session);
}

// Sends one byte range to a session URL. The request has no Authorization header and no
// bearer_request; the URL alone addresses the session. range_end goes in as given, and HTTP ranges
// are inclusive, so the first 320 bytes of 1000 are sent as 0, 319, 1000, giving "bytes
// 0-319/1000".
Result<UploadChunkResult> SiteDrive::upload_chunk(std::string_view upload_url, uint64_t range_start,
                                                  uint64_t range_end, uint64_t total_size,
                                                  std::shared_ptr<const std::string> chunk) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "upload_chunk",
                                               {{"upload_url", without_query(upload_url), true}});
  kovo::log::SpanScope scope(span);
  HttpRequest request;
  request.method = "PUT";
  request.url = std::string(upload_url);
  request.headers.emplace_back("Content-Range", "bytes " + std::to_string(range_start) + "-" +
                                                    std::to_string(range_end) + "/" + std::to_string(total_size));
  request.body = chunk ? *chunk : std::string();
  auto sent = http_.send(request);
  if (std::holds_alternative<HttpError>(sent)) {
    // libcurl's texts may quote the URL; the session URL is a credential.
    kovo::log::event(Level::Error, kTarget, "upload_chunk request failed", {{"error", "upload request failed"}});
    return SharePointError::http("upload_chunk request failed");
  }
  const HttpResponse& reply = std::get<HttpResponse>(sent);
  if (reply.body_error) return SharePointError::http(reply.body_error->message);
  UploadChunkResult result;
  // A 200 or 201 reply carries the finished DriveItem. result.item is set only on this path.
  if (reply.status == 200 || reply.status == 201) {
    auto item = drive_item_from_slice(reply.body);
    if (!item) return SharePointError::http("Failed to parse final DriveItem: " + item.error().message_with_position());
    result.item = std::make_unique<DriveItem>(std::move(*item));
    return result;
  }
  // A 202 reply means more ranges are wanted. The result then holds only nextExpectedRanges and no
  // item.
  if (reply.status == 202) {
    auto body = kovo::json::decode<InProgressBody>(reply.body);
    if (!body) {
      return SharePointError::http("Failed to parse chunk in-progress body: " + body.error().message_with_position());
    }
    result.next_expected_ranges = std::move(body->nextExpectedRanges);
    return result;
  }
  // Any other status, including other 2xx codes such as 204, is read as a Graph error.
  return parse_error_response(reply.status, reply.body);
}

// Builds the URL from graph_.endpoint and sends with graph_'s client and token. A transport
// failure goes through wrap_graph_failure. The success body is returned as raw bytes in a string.
Result<std::string> SiteDrive::download_file(std::string_view item_id) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "download_file", {{"item_id", item_id, true}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Downloading DriveItem content", {{"item_id", item_id, true}});
  std::string url = graph_.endpoint + "/sites/" + detail::graph_segment(site_id_) + "/drive/items/" +
                    detail::graph_segment(item_id) + "/content";
  auto sent = graph_.http.send(detail::bearer_request("GET", std::move(url), graph_.access_token));
  if (auto* err = std::get_if<HttpError>(&sent)) return wrap_graph_failure(err->message, err->debug);
  HttpResponse& reply = std::get<HttpResponse>(sent);
  if (reply.body_error) {
    kovo::log::event(Level::Error, kTarget, "Failed to read response body",
                     {{"error", reply.body_error->debug, true}, {"item_id", item_id, true}});
    return SharePointError::http(reply.body_error->message);
  }
  if (!detail::is_success(reply.status)) return parse_error_response(reply.status, reply.body);
  // The body is moved out of the reply, which is not used afterwards.
  return std::move(reply.body);
}

// Fetches one version's content by item and version id, each as its own graph_segment. Only a
// transport failure is logged, with both ids.
Result<std::string> SiteDrive::download_file_version(std::string_view item_id, std::string_view version_id) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "download_file_version",
                                               {{"item_id", item_id, true}, {"version_id", version_id, true}});
  kovo::log::SpanScope scope(span);
  std::string relative = "items/" + detail::graph_segment(item_id) + "/versions/" +
                         detail::graph_segment(version_id) + "/content";
  auto sent = http_.send(detail::bearer_request("GET", drive_url(relative), access_token_));
  if (auto* err = std::get_if<HttpError>(&sent)) {
    kovo::log::event(Level::Error, kTarget, "download_file_version request failed",
                     {{"error", err->debug, true}, {"item_id", item_id, true}, {"version_id", version_id, true}});
    return SharePointError::http(err->message);
  }
  HttpResponse& reply = std::get<HttpResponse>(sent);
  // A body that broke off is reported before the status, as in the other readers. A non-2xx body
  // is parsed as Graph error text.
  if (reply.body_error) return SharePointError::http(reply.body_error->message);
  if (!detail::is_success(reply.status)) return parse_error_response(reply.status, reply.body);
  return std::move(reply.body);
}

}  // namespace sharepoint
