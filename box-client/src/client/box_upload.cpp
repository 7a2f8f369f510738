/*
 * Uploads new files and new file versions to Box, and runs the preflight checks that ask whether
 * an upload would be accepted. Both uploads send a multipart POST to the upload base, holding a
 * JSON attributes part and the content. They share upload_answer, which returns the first item of
 * the answer's entries array. preflight_check sends an OPTIONS request with name, parent and size;
 * a 2xx answer means no conflict, and a 409 that names a file yields that conflict as a value. Any
 * other answer to preflight_check becomes an API error. preflight_check_file_version reports only
 * a status.
 */
#include "box_client/client.h"
#include "box_client/item_reader.h"
#include "common/json/record.h"
#include "kovo_unicode/utf.h"
#include "pipeline.h"

namespace kovo::box::client {

namespace {

constexpr std::string_view kTarget = "box_client::client::box_upload";

// Send failures and error statuses pass through checked_body. The body must then be an object with
// a non-empty entries array, and only its first item becomes the result.
BoxResult<BoxItemEntry> upload_answer(BoxResult<internal::HttpResponse> response) {
  BoxResult<std::string> body = internal::checked_body(std::move(response));
  if (!body.ok()) return body.error();
  json::Result<json::Value> value = json::decode<json::Value>(*body);
  // A body that is not valid JSON is turned into a BoxError by box_error_from_json.
  if (!value.ok()) return box_error_from_json(value.error());
  json::Value* entries = nullptr;
  if (value->is_object()) {
    auto it = value->as_object().find("entries");
    if (it != value->as_object().end()) entries = &it->second;
  }
  if (entries == nullptr || !entries->is_array() || entries->as_array().empty()) {
    return BoxError::invalid_response("upload response missing entries", unicode::sanitize_utf8(*body));
  }
  return internal::from_json(box_item_entry_from_value(std::move(entries->as_array().front())));
}

// The conflict of a 409 answer, when its body names one.
std::optional<PreflightConflict> read_conflict(std::string_view body) {
  json::Result<json::Value> value = json::decode<json::Value>(body);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  const json::Value* info = value->find("context_info");
  if (info == nullptr || !info->is_object()) return std::nullopt;
  const json::Value* conflicts = info->find("conflicts");
  if (conflicts == nullptr) return std::nullopt;
  const json::Value* conflict = conflicts;
  // conflicts may be either an array, whose first item is used, or a single object. Example:
  // {"context_info":{"conflicts":{"id":"123","sha1":"ab"}}} gives existing_file_id "123" and sha1
  // "ab".
  if (conflicts->is_array()) {
    if (conflicts->as_array().empty()) return std::nullopt;
    conflict = &conflicts->as_array().front();
  }
  if (!conflict->is_object()) return std::nullopt;
  const json::Value* id = conflict->find("id");
  // Without a string id there is no file to point the caller at, so the 409 falls through to an
  // ordinary API error.
  if (id == nullptr || !id->is_string()) return std::nullopt;
  PreflightConflict out;
  out.existing_file_id = id->as_string();
  // A missing sha1, or one that is not a string, leaves sha1 unset while the conflict is still
  // returned.
  if (const json::Value* sha1 = conflict->find("sha1"); sha1 != nullptr && sha1->is_string()) {
    out.sha1 = sha1->as_string();
  }
  return out;
}

}  // namespace

BoxResult<BoxItemEntry> BoxUpload::upload_file(const std::string& folder_id, const std::string& file_name,
                                               std::string content) const {
  // Only the content's size goes into the span, never the content itself.
  const std::string size_text = std::to_string(content.size());
  internal::OperationSpan span(kTarget, "upload_file",
                               {{"folder_id", folder_id}, {"file_name", file_name}, {"content_size", size_text}});
  json::Value parent = json::Value::object();
  parent.set("id", folder_id);
  json::Value attributes = json::Value::object();
  attributes.set("name", file_name);
  attributes.set("parent", std::move(parent));
  internal::RequestBuilder req(core_, "POST", core_.upload_base + "/files/content");
  // The attributes name the target folder through parent, because the upload URL carries no
  // folder.
  req.multipart(json::to_json(attributes), file_name, content);
  return upload_answer(req.send());
}

BoxResult<BoxItemEntry> BoxUpload::upload_file_version(const std::string& file_id, const std::string& file_name,
                                                       std::string content) const {
  const std::string size_text = std::to_string(content.size());
  internal::OperationSpan span(kTarget, "upload_file_version",
                               {{"file_id", file_id}, {"file_name", file_name}, {"content_size", size_text}});
  json::Value attributes = json::Value::object();
  attributes.set("name", file_name);
  // A version upload names the file in its URL, so its attributes carry only the name.
  internal::RequestBuilder req(core_, "POST", internal::id_url(core_.upload_base, "files", file_id, "/content"));
  req.multipart(json::to_json(attributes), file_name, content);
  return upload_answer(req.send());
}

BoxResult<std::optional<PreflightConflict>> BoxUpload::preflight_check(const std::string& folder_id,
                                                                      const std::string& file_name,
                                                                      uint64_t file_size) const {
  const std::string size_text = std::to_string(file_size);
  internal::OperationSpan span(kTarget, "preflight_check",
                               {{"folder_id", folder_id}, {"file_name", file_name}, {"file_size", size_text}});
  json::Value parent = json::Value::object();
  parent.set("id", folder_id);
  json::Value body = json::Value::object();
  body.set("name", file_name);
  body.set("parent", std::move(parent));
  body.set("size", file_size);
  internal::RequestBuilder req(core_, "OPTIONS", core_.api_base + "/files/content");
  req.json_body(json::to_json(body));
  // The raw response is taken instead of checked_body, because for this method a 409 that names a
  // conflict is a valid result, not an error.
  BoxResult<internal::HttpResponse> response = req.send();
  if (!response.ok()) return response.error();
  const internal::HttpResponse& r = response.value();
  // An empty optional inside a success result means no conflict was found.
  if (r.status >= 200 && r.status <= 299) return std::optional<PreflightConflict>();
  if (r.status == 409) {
    if (std::optional<PreflightConflict> conflict = read_conflict(r.body)) return conflict;
  }
  // A 409 without a readable conflict and every other status end here, with any Retry-After header
  // parsed into the error.
  return api_error_from_response(r.status, parse_retry_after(r.headers), r.body);
}

BoxStatus BoxUpload::preflight_check_file_version(const std::string& file_id, uint64_t file_size) const {
  internal::OperationSpan span(kTarget, "preflight_check_file_version",
                               {{"file_id", file_id}, {"file_size", std::to_string(file_size)}});
  json::Value body = json::Value::object();
  body.set("size", file_size);
  internal::RequestBuilder req(core_, "OPTIONS", internal::id_url(core_.api_base, "files", file_id, "/content"));
  req.json_body(json::to_json(body));
  // Unlike preflight_check, a 409 here is reported only as an error through checked_status; no
  // conflict details are read.
  return internal::checked_status(req.send());
}

}  // namespace kovo::box::client
