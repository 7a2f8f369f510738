/*
 * Lists and downloads the earlier versions of a Box file. list_file_versions sends one GET to the
 * file's versions URL, with an optional limit and offset, and decodes one page.
 * list_all_file_versions calls it again and again, moving the offset on by the page size and
 * appending entries, until the offset reaches the reported total or kMaxVersionPages pages have
 * been read. download_file_version fetches the file's content URL with the wanted version named in
 * the query. Each method opens an operation span before it sends anything.
 */
#include "box_client/client.h"
#include "box_client/item_reader.h"
#include "common/log/log.h"
#include "pipeline.h"

namespace kovo::box::client {

namespace {

constexpr std::string_view kTarget = "box_client::client::box_file_version";
constexpr uint32_t kDefaultPageSize = 1000;

// Turns the 32-bit limit into the 64-bit optional that debug_field is given here, so the limit is
// formatted the same way as the offset.
std::optional<uint64_t> widen(std::optional<uint32_t> v) {
  return v ? std::optional<uint64_t>(*v) : std::nullopt;
}

}  // namespace

BoxResult<BoxFileVersionsPage> BoxFileVersion::list_file_versions(const std::string& file_id,
                                                                  std::optional<uint32_t> limit,
                                                                  std::optional<uint64_t> offset) const {
  const std::string limit_text = internal::debug_field(widen(limit));
  const std::string offset_text = internal::debug_field(offset);
  internal::OperationSpan span(kTarget, "list_file_versions",
                               {{"file_id", file_id}, {"limit", limit_text}, {"offset", offset_text}});
  log::event(log::Level::Debug, kTarget, "fetch file versions",
             {{"file_id", file_id}, {"limit", limit_text}, {"offset", offset_text}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "files", file_id, "/versions"));
  // A parameter is sent only when it is set; with neither set, the URL carries no paging query at
  // all.
  if (limit) req.query("limit", std::to_string(*limit));
  if (offset) req.query("offset", std::to_string(*offset));
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  return internal::from_json(deserialize_box_file_versions_page(*body));
}

BoxResult<BoxFileVersionList> BoxFileVersion::list_all_file_versions(const std::string& file_id,
                                                                     std::optional<uint32_t> limit) const {
  const std::string limit_text = internal::debug_field(widen(limit));
  internal::OperationSpan span(kTarget, "list_all_file_versions", {{"file_id", file_id}, {"limit", limit_text}});
  // A page size of 0 would never move the offset on.
  const uint64_t page_size = limit && *limit > 0 ? *limit : kDefaultPageSize;
  BoxFileVersionList list;
  uint64_t offset = 0;
  // The page cap bounds the loop when the offset never reaches total_count, for instance if each
  // answer reports a larger total.
  for (size_t page_count = 0; page_count < kMaxVersionPages; ++page_count) {
    BoxResult<BoxFileVersionsPage> page =
        list_file_versions(file_id, static_cast<uint32_t>(page_size), offset);
    if (!page.ok()) return page.error();
    BoxFileVersionsPage& p = page.value();
    // order and total_count are overwritten on every page, so the list keeps the values of the
    // last page read.
    list.order = std::move(p.order);
    list.total_count = p.total_count;
    for (BoxFileVersionFull& v : p.entries) list.entries.push_back(std::move(v));
    // Example: total_count 2500 and page size 1000 give offsets 0, 1000 and 2000; after the third
    // page the offset is 3000, which is at least 2500, so the list returns. A total_count of 0
    // ends the loop after the first page.
    offset += page_size;
    if (offset >= list.total_count) return list;
  }
  // Reached only when kMaxVersionPages pages have all come back without the offset passing the
  // total.
  return BoxError::invalid_response("file versions did not end after " + std::to_string(kMaxVersionPages) + " pages",
                                    std::string());
}

BoxResult<std::string> BoxFileVersion::download_file_version(const std::string& file_id,
                                                             const std::string& version_id) const {
  internal::OperationSpan span(kTarget, "download_file_version", {{"file_id", file_id}, {"version_id", version_id}});
  log::event(log::Level::Debug, kTarget, "download file version", {{"file_id", file_id}, {"version_id", version_id}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "files", file_id, "/content"));
  // The version is chosen by a query parameter on the file's ordinary content URL, not by a path
  // of its own.
  req.query("version", version_id);
  return internal::checked_body(req.send());
}

}  // namespace kovo::box::client
