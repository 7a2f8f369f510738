/*
 * Carries out the folder operations of the Box API: reading a folder, listing its items by marker
 * paging, listing all of them, creating, updating and deleting. Each method builds a request with
 * RequestBuilder against core_'s API base and sends it. The answer is checked through checked_body
 * or checked_status, and where there is a body it is decoded into the item model. list_all_items
 * and list_all_root_items share fetch_all_folder_items, which feeds each page's next_marker back
 * into list_items until no new marker arrives or kMaxFolderPages pages have been read. The root
 * folder is addressed by the id "0".
 */
#include <unordered_set>

#include "box_client/client.h"
#include "box_client/item_reader.h"
#include "common/log/log.h"
#include "pipeline.h"

namespace kovo::box::client {

namespace {

constexpr std::string_view kTarget = "box_client::client::box_folder";
constexpr uint32_t kDefaultPageSize = 1000;

// Widens the optional 32-bit limit so that debug_field can format it for spans and log events.
std::string limit_field(std::optional<uint32_t> limit) {
  return internal::debug_field(limit ? std::optional<uint64_t>(*limit) : std::nullopt);
}

}  // namespace

BoxResult<BoxItemEntry> BoxFolder::get_folder(const std::string& folder_id) const {
  internal::OperationSpan span(kTarget, "get_folder", {{"folder_id", folder_id}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "folders", folder_id));
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  return internal::from_json(parse_box_item_entry(*body));
}

BoxResult<BoxFolderItemsPage> BoxFolder::list_items_with_fields(const std::string& folder_id,
                                                               std::optional<uint32_t> limit,
                                                               const std::optional<std::string>& marker,
                                                               const std::optional<std::string>& fields) const {
  const std::string limit_text = limit_field(limit);
  const std::string marker_text = internal::debug_field(marker);
  const std::string fields_text = internal::debug_field(fields);
  internal::OperationSpan span(
      kTarget, "list_items_with_fields",
      {{"folder_id", folder_id}, {"limit", limit_text}, {"marker", marker_text}, {"fields", fields_text}});
  log::event(log::Level::Debug, kTarget, "fetch items",
             {{"folder_id", folder_id}, {"limit", limit_text}, {"marker", marker_text}, {"fields", fields_text}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "folders", folder_id, "/items"));
  // usemarker is always sent, so the answer pages by next_marker rather than by offset, and
  // fetch_all_folder_items depends on that marker.
  req.query("usemarker", "true");
  if (limit) req.query("limit", std::to_string(*limit));
  if (marker) req.query("marker", *marker);
  // The fields text is passed on exactly as given; when it is absent, no fields parameter is sent.
  if (fields) req.query("fields", *fields);
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  return internal::from_json(parse_box_folder_items_page(*body));
}

BoxResult<BoxFolderItemsPage> BoxFolder::list_items(const std::string& folder_id, std::optional<uint32_t> limit,
                                                   const std::optional<std::string>& marker) const {
  // list_items opens its own span and then delegates, so its span encloses the one opened by
  // list_items_with_fields.
  internal::OperationSpan span(
      kTarget, "list_items",
      {{"folder_id", folder_id}, {"limit", limit_field(limit)}, {"marker", internal::debug_field(marker)}});
  return list_items_with_fields(folder_id, limit, marker, std::nullopt);
}

// A free function taking the folder by reference, so both "list all" methods share one paging loop
// through the public list_items.
BoxResult<std::vector<BoxMiniItemEntry>> fetch_all_folder_items(const BoxFolder& folder,
                                                                const std::string& folder_id,
                                                                std::optional<uint32_t> limit) {
  // Only an absent limit falls back to kDefaultPageSize; a given limit is sent as it is.
  const uint32_t page_size = limit.value_or(kDefaultPageSize);
  std::optional<std::string> marker;
  // Holds every marker already used, so the check below can spot a marker that repeats.
  std::unordered_set<std::string> sent;
  std::vector<BoxMiniItemEntry> entries;
  // Example: the first page returns marker "a" and the second returns "b", both new; the third
  // returns "a" again, the insert fails, and the entries of all three pages are returned.
  for (size_t pages = 0; pages < kMaxFolderPages; ++pages) {
    BoxResult<BoxFolderItemsPage> page = folder.list_items(folder_id, page_size, marker);
    if (!page.ok()) return page.error();
    for (BoxMiniItemEntry& e : page->entries) entries.push_back(std::move(e));
    marker = std::move(page->next_marker);
    // An empty marker, or one sent before, would start the listing over or
    // repeat a page: the listing ends there.
    if (!marker || marker->empty() || !sent.insert(*marker).second) return entries;
  }
  // Once kMaxFolderPages pages have been read, the entries gathered so far are returned as a
  // success, with no error.
  return entries;
}

BoxResult<std::vector<BoxMiniItemEntry>> BoxFolder::list_all_items(const std::string& folder_id,
                                                                   std::optional<uint32_t> limit) const {
  internal::OperationSpan span(kTarget, "list_all_items", {{"folder_id", folder_id}, {"limit", limit_field(limit)}});
  return fetch_all_folder_items(*this, folder_id, limit);
}

BoxResult<std::vector<BoxMiniItemEntry>> BoxFolder::list_all_root_items(std::optional<uint32_t> limit) const {
  internal::OperationSpan span(kTarget, "list_all_root_items", {{"limit", limit_field(limit)}});
  return fetch_all_folder_items(*this, "0", limit);
}

BoxResult<BoxItemEntry> BoxFolder::create_folder(const std::string& name, const std::string& parent_id) const {
  // The span records only parent_id; the new folder's name is not recorded.
  internal::OperationSpan span(kTarget, "create_folder", {{"parent_id", parent_id}});
  json::Value parent = json::Value::object();
  parent.set("id", parent_id);
  json::Value body = json::Value::object();
  body.set("name", name);
  body.set("parent", std::move(parent));
  // Creation posts to the folders collection itself; the body names the folder and nests its
  // parent as an object holding only an id.
  internal::RequestBuilder req(core_, "POST", core_.api_base + "/folders");
  req.json_body(json::to_json(body));
  BoxResult<std::string> answer = internal::checked_body(req.send());
  if (!answer.ok()) return answer.error();
  return internal::from_json(parse_box_item_entry(*answer));
}

BoxResult<BoxItemEntry> BoxFolder::update_folder(const std::string& folder_id, const std::optional<std::string>& name,
                                                 const std::optional<std::string>& parent_id) const {
  internal::OperationSpan span(kTarget, "update_folder", {{"folder_id", folder_id}});
  // With nothing to change, no PUT is sent and the folder is read instead, so the caller still
  // gets the current item entry.
  if (!name && !parent_id) return get_folder(folder_id);
  json::Value body = json::Value::object();
  if (name) body.set("name", *name);
  // The parent is nested as {"id": ...}, the same shape that create_folder sends.
  if (parent_id) {
    json::Value parent = json::Value::object();
    parent.set("id", *parent_id);
    body.set("parent", std::move(parent));
  }
  internal::RequestBuilder req(core_, "PUT", internal::id_url(core_.api_base, "folders", folder_id));
  req.json_body(json::to_json(body));
  BoxResult<std::string> answer = internal::checked_body(req.send());
  if (!answer.ok()) return answer.error();
  return internal::from_json(parse_box_item_entry(*answer));
}

BoxStatus BoxFolder::delete_folder(const std::string& folder_id, bool recursive) const {
  internal::OperationSpan span(kTarget, "delete_folder",
                               {{"recursive", recursive ? "true" : "false"}, {"folder_id", folder_id}});
  internal::RequestBuilder req(core_, "DELETE", internal::id_url(core_.api_base, "folders", folder_id));
  // The recursive parameter appears only when it is true; a false value leaves it out of the URL.
  if (recursive) req.query("recursive", "true");
  // The caller gets only a status, so the body of a successful answer is not wanted.
  req.skip_success_body();
  return internal::checked_status(req.send());
}

}  // namespace kovo::box::client
