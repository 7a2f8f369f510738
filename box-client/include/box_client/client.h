// The Box API client: a bearer token and two base URLs over one shared
// HTTP client, handing out one handle per group of operations.
//
//   auto client = kovo::box::BoxClient::new_with_access_token(token);
//   kovo::box::BoxResult<kovo::box::BoxItemEntry> file = client.file().get_file("12345");
//   if (!file.ok()) log(file.error().to_string());
//
// Every operation sends its requests once (pages one after another), checks
// the status (200..299 is a success, anything else goes through
// api_error_from_response), and returns its result or a BoxError; nothing
// is retried and nothing is kept between calls. The operations block the
// calling thread until the answer is in; run them on a blocking pool.
//
// Ownership: a client and every handle own copies of the token and the
// bases; the HTTP client is shared by reference count and lives as long as
// the last of them, so a handle outlives its client safely.
// Thread safety: clients and handles are read-only after construction; any
// number of operations may run at once on one handle.
// Logging: each operation runs in an INFO span named after it; the access
// token and file contents are never fields.
#ifndef KOVO_BOX_CLIENT_CLIENT_H_
#define KOVO_BOX_CLIENT_CLIENT_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "box_client/api_records.h"
#include "box_client/endpoints.h"
#include "box_client/error.h"
#include "box_client/model.h"
#include "box_client/search_query.h"
#include "common/json/value.h"

namespace kovo::box {

namespace internal {
class HttpClient;
}

// What every handle carries (the four values of the client, plus the two
// host settings that the representation URL check compares against).
struct HandleCore {
  std::shared_ptr<internal::HttpClient> http;
  std::string access_token;
  std::string api_base;
  std::string upload_base;
  std::string api_host;
  std::string content_domain;
};

enum class SharedLinkAccess : uint8_t { kOpen, kCompany, kCollaborators };

// What preflight_check reports when the name is taken in the folder.
struct PreflightConflict {
  std::string existing_file_id;
  std::optional<std::string> sha1;
  bool operator==(const PreflightConflict&) const = default;
};

enum class RepresentationState : uint8_t { kNone, kPending, kReady, kOther };

struct BoxRepresentationInfo {
  std::string representation;
  std::optional<std::string> url_template;
  std::optional<std::string> info_url;
  RepresentationState state = RepresentationState::kOther;
};

// Every version of a file, pages in request order.
struct BoxFileVersionList {
  std::vector<BoxFileVersionFull> entries;
  uint64_t total_count = 0;                    // of the last page read
  std::optional<BoxFileVersionsOrder> order;   // of the last page read
};

// Caps on the paging loops. Box pages never come near them; they stop a
// server that keeps answering with another page.
inline constexpr size_t kMaxFolderPages = 100000;
inline constexpr size_t kMaxVersionPages = 100000;

namespace client {

class BoxUser {
 public:
  explicit BoxUser(HandleCore core) : core_(std::move(core)) {}
  BoxResult<box::BoxUser> get_me() const;

 private:
  HandleCore core_;
};

class BoxFolder {
 public:
  explicit BoxFolder(HandleCore core) : core_(std::move(core)) {}
  BoxResult<BoxItemEntry> get_folder(const std::string& folder_id) const;
  BoxResult<BoxFolderItemsPage> list_items(const std::string& folder_id, std::optional<uint32_t> limit,
                                           const std::optional<std::string>& marker) const;
  BoxResult<BoxFolderItemsPage> list_items_with_fields(const std::string& folder_id, std::optional<uint32_t> limit,
                                                       const std::optional<std::string>& marker,
                                                       const std::optional<std::string>& fields) const;
  // Every page by marker. Stops when a page has no next_marker, or when the
  // next marker is empty or repeats one already sent (the listing would
  // start over), or after kMaxFolderPages pages.
  BoxResult<std::vector<BoxMiniItemEntry>> list_all_items(const std::string& folder_id,
                                                          std::optional<uint32_t> limit) const;
  BoxResult<std::vector<BoxMiniItemEntry>> list_all_root_items(std::optional<uint32_t> limit) const;
  BoxResult<BoxItemEntry> create_folder(const std::string& name, const std::string& parent_id) const;
  // With neither a name nor a parent id: get_folder, and no PUT.
  BoxResult<BoxItemEntry> update_folder(const std::string& folder_id, const std::optional<std::string>& name,
                                        const std::optional<std::string>& parent_id) const;
  BoxStatus delete_folder(const std::string& folder_id, bool recursive) const;

 private:
  friend BoxResult<std::vector<BoxMiniItemEntry>> fetch_all_folder_items(const BoxFolder&, const std::string&,
                                                                          std::optional<uint32_t>);
  HandleCore core_;
};

// The marker loop behind list_all_items and list_all_root_items.
BoxResult<std::vector<BoxMiniItemEntry>> fetch_all_folder_items(const BoxFolder& folder,
                                                                const std::string& folder_id,
                                                                std::optional<uint32_t> limit);

class BoxSearch {
 public:
  explicit BoxSearch(HandleCore core) : core_(std::move(core)) {}
  BoxResult<BoxSearchItemsPage> search_items(BoxSearchQuery query) const;

 private:
  HandleCore core_;
};

class BoxUpload {
 public:
  explicit BoxUpload(HandleCore core) : core_(std::move(core)) {}
  // To upload_base; the item of the answer's first "entries" element.
  BoxResult<BoxItemEntry> upload_file(const std::string& folder_id, const std::string& file_name,
                                      std::string content) const;
  BoxResult<BoxItemEntry> upload_file_version(const std::string& file_id, const std::string& file_name,
                                              std::string content) const;
  // To api_base: nothing on 2xx, the conflict on a readable 409.
  BoxResult<std::optional<PreflightConflict>> preflight_check(const std::string& folder_id,
                                                              const std::string& file_name,
                                                              uint64_t file_size) const;
  BoxStatus preflight_check_file_version(const std::string& file_id, uint64_t file_size) const;

 private:
  HandleCore core_;
};

class BoxFile {
 public:
  explicit BoxFile(HandleCore core) : core_(std::move(core)) {}
  BoxResult<BoxItemEntry> get_file(const std::string& file_id) const;
  BoxResult<BoxItemEntry> update_file(const std::string& file_id, const std::optional<std::string>& name,
                                      const std::optional<std::string>& parent_id) const;
  BoxStatus delete_file(const std::string& file_id) const;
  BoxResult<BoxItemEntry> lock_file(const std::string& file_id, const std::optional<std::string>& expires_at,
                                    std::optional<bool> is_download_prevented) const;
  BoxResult<BoxItemEntry> unlock_file(const std::string& file_id) const;
  BoxResult<BoxItemEntry> set_shared_link(const std::string& file_id, std::optional<SharedLinkAccess> access,
                                          const std::optional<std::string>& unshared_at,
                                          const std::optional<std::string>& password,
                                          std::optional<bool> can_download) const;
  BoxResult<BoxItemEntry> remove_shared_link(const std::string& file_id) const;
  BoxResult<std::string> download_file(const std::string& file_id) const;
  // Streams a 2xx body into `dest` (created or truncated; no folder made)
  // and gives the bytes written. A refused request leaves `dest` untouched;
  // a failure after the opening leaves what was written so far.
  BoxResult<uint64_t> download_file_to_path(const std::string& file_id, const std::filesystem::path& dest) const;

 private:
  BoxResult<BoxItemEntry> put_file(const std::string& file_id, json::Value body) const;
  HandleCore core_;
};

class BoxFileVersion {
 public:
  explicit BoxFileVersion(HandleCore core) : core_(std::move(core)) {}
  BoxResult<BoxFileVersionsPage> list_file_versions(const std::string& file_id, std::optional<uint32_t> limit,
                                                    std::optional<uint64_t> offset) const;
  // Pages of `limit` (default 1000, REQUIRES: at least 1) by offset until
  // the offset reaches the last page's total_count, at most
  // kMaxVersionPages pages.
  BoxResult<BoxFileVersionList> list_all_file_versions(const std::string& file_id,
                                                       std::optional<uint32_t> limit) const;
  BoxResult<std::string> download_file_version(const std::string& file_id, const std::string& version_id) const;

 private:
  HandleCore core_;
};

class BoxRepresentation {
 public:
  explicit BoxRepresentation(HandleCore core) : core_(std::move(core)) {}
  BoxResult<BoxRepresentationInfo> get_representation_info(const std::string& file_id,
                                                           const std::string& rep_hint) const;
  BoxResult<BoxRepresentationInfo> refresh_representation_state(const std::string& info_url) const;
  BoxResult<std::string> download_representation(const std::string& url_template) const;

 private:
  HandleCore core_;
};

}  // namespace client

class BoxClient {
 public:
  // The production endpoints.
  static BoxClient new_with_access_token(std::string access_token);
  // Every trailing "/" of both bases is removed; nothing else is checked (a
  // bad base fails each request when it is built).
  static BoxClient new_with_base_urls(std::string access_token, std::string api_base, std::string upload_base);
  // All endpoints from one settings record (tests point it at a loopback
  // server); the bases are trimmed as above.
  static BoxClient new_with_endpoints(std::string access_token, const BoxEndpoints& endpoints);

  client::BoxFolder folder() const;
  client::BoxFile file() const;
  client::BoxFileVersion file_version() const;
  client::BoxSearch search() const;
  client::BoxUpload upload() const;
  client::BoxUser user() const;
  client::BoxRepresentation representation() const;

  const std::string& api_base() const { return core_.api_base; }
  const std::string& upload_base() const { return core_.upload_base; }
  const std::string& access_token() const { return core_.access_token; }
  // Whether two clients send through one HTTP client (tests).
  const void* http_identity() const { return core_.http.get(); }

 private:
  explicit BoxClient(HandleCore core) : core_(std::move(core)) {}
  HandleCore core_;
};

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_CLIENT_H_
