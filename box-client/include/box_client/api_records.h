// Records of the Box API answers beside the item model: the signed-in user,
// the folder-listing and search pages, and the error body of a refused
// request. Like the item model, each keeps the members it does not list in
// `extra`, and each has a text-road reader over a whole body (only
// whitespace may surround the one object; errors carry the reader's
// position).
//
//   kovo::json::Result<kovo::box::BoxFolderItemsPage> page = kovo::box::parse_box_folder_items_page(body);
//
// Thread safety: value types and pure functions.
#ifndef KOVO_BOX_CLIENT_API_RECORDS_H_
#define KOVO_BOX_CLIENT_API_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box_client/json_map.h"
#include "box_client/model.h"
#include "common/json/record.h"

namespace kovo::box {

// The record that `get_me` returns (the user handle has the same name in
// the client's namespace).
struct BoxUser {
  std::string id;
  std::string type;
  std::optional<std::string> name;
  std::optional<std::string> login;
  std::optional<std::string> avatar_url;
  JsonMap extra;
  bool operator==(const BoxUser&) const = default;
};

// One page of a folder listing with marker paging; next_marker present
// means another page follows.
struct BoxFolderItemsPage {
  std::vector<BoxMiniItemEntry> entries;
  uint32_t limit = 0;
  std::optional<std::string> next_marker;
  std::optional<std::string> prev_marker;
  JsonMap extra;
  bool operator==(const BoxFolderItemsPage&) const = default;
};

// One page of search results with offset paging.
struct BoxSearchItemsPage {
  std::vector<BoxMiniItemEntry> entries;
  uint64_t total_count = 0;
  uint32_t limit = 0;
  uint32_t offset = 0;
  JsonMap extra;
  bool operator==(const BoxSearchItemsPage&) const = default;
};

// The JSON error body of the Box API ("context_info" and the like land in
// extra).
struct BoxApiErrorResponse {
  std::string type;
  std::optional<uint16_t> status;
  std::optional<std::string> code;
  std::optional<std::string> message;
  JsonMap extra;
  bool operator==(const BoxApiErrorResponse&) const = default;
};

json::Result<BoxUser> parse_box_user(std::string_view body);
json::Result<BoxFolderItemsPage> parse_box_folder_items_page(std::string_view body);
json::Result<BoxSearchItemsPage> parse_box_search_items_page(std::string_view body);
json::Result<BoxApiErrorResponse> parse_box_api_error_response(std::string_view body);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_API_RECORDS_H_
