#pragma once
// The per-request Graph client and its four handles, with every operation on
// Graph that the SharePoint service uses.
//
//   sharepoint::SharePointSettings settings;               // public endpoints
//   auto client = sharepoint::build_graph_client(settings, access_token);
//   sharepoint::SiteDrive drive = client.site_drive(site_id);
//   auto page = drive.list_root_children(std::nullopt, std::nullopt);
//   if (!page) log(page.error().display());
//
// Every id, name and token is sent as given by the caller, but each id is
// percent-encoded as exactly one path segment, so no id can step into another
// Graph path. Every request carries "Authorization: Bearer <token>" (except a
// chunk upload to a session URL); the token is never logged.
//
// Operations are blocking: each sends one request and waits for its whole
// reply. A caller on an asynchronous runtime runs them on its blocking pool.
//
// Ownership: handles hold copies of what they need and stay usable after the
// client is gone. Thread safety: handles are immutable; any number of
// operations may run on one handle at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/value.h"
#include "sharepoint/error.h"
#include "sharepoint/http.h"
#include "sharepoint/records.h"

namespace sharepoint {

inline constexpr std::string_view kDefaultGraphBaseUrl = "https://graph.microsoft.com/v1.0";
inline constexpr std::string_view kDefaultAuthority = "https://login.microsoftonline.com";
inline constexpr uint64_t kSmallUploadLimit = 4194304;

// Where the Graph and identity services are, and how their requests are sent.
// Production uses the public defaults; tests point both at a loopback fake.
struct SharePointSettings {
  std::string graph_base_url = std::string(kDefaultGraphBaseUrl);
  std::string authority = std::string(kDefaultAuthority);
  HttpSettings graph_http{};
  // Token endpoint calls must end: a sign-in holds the one sign-in slot.
  HttpSettings token_http{10, std::chrono::milliseconds(15000), std::chrono::milliseconds(60000)};
};

// The stand-in for a Graph SDK client: an endpoint and the bearer token.
struct GraphClient {
  std::string endpoint;  // no trailing "/"
  std::string access_token;
  HttpClient http;
};

class SiteDrive;
class AdvancedSearch;
class Me;
class Sites;

class SharePointClient {
 public:
  GraphClient graph_client;
  std::string access_token;
  std::string base_url;  // exactly as configured
  HttpSettings http_settings;

  SiteDrive site_drive(std::string_view site_id) const;
  AdvancedSearch advanced_search() const;
  Me me() const;
  Sites sites() const;
};

// Never fails: a base URL that does not parse leaves the Graph client on the
// public endpoint (with a warning) while `base_url` keeps the text.
SharePointClient build_graph_client(const SharePointSettings& settings, std::string_view access_token);

// ------------------------------------------------------------ drive items --

enum class CheckInAs : uint8_t { Published, Minor };
enum class ConflictBehavior : uint8_t { Fail, Replace, Rename };
enum class SharingLinkScope : uint8_t { Anonymous, Organization, Users };

struct FileUpdate {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};
using FolderUpdate = FileUpdate;

struct SharingLinkOptions {
  std::optional<std::string> password;
  std::optional<std::string> expiration_date_time;
  SharingLinkScope scope = SharingLinkScope::Organization;
  std::optional<bool> allow_download;
};

struct UploadChunkResult {
  // Completed when `item` is set; otherwise still in progress.
  std::vector<std::string> next_expected_ranges;
  std::unique_ptr<DriveItem> item;
  bool completed() const { return item != nullptr; }
};

// The cursor of the next page as the add-in receives it.
struct NextPage {
  std::optional<std::string> top;
  std::optional<std::string> skip_token;
};

template <class T>
struct GraphPage {
  std::string context;
  std::optional<NextPage> next_link;
  std::vector<T> value;
};

class SiteDrive {
 public:
  SiteDrive(GraphClient graph_client, std::string site_id, std::string access_token, std::string base_url,
            HttpSettings http_settings);

  const std::string& site_id() const { return site_id_; }
  const std::string& access_token() const { return access_token_; }
  const std::string& base_url() const { return base_url_; }
  const HttpClient& http_client() const { return http_; }

  // Shared item requests.
  Result<DriveItem> patch_drive_item(std::string_view item_id, const kovo::json::Value& body) const;
  Status delete_drive_item(std::string_view item_id) const;
  std::variant<HttpResponse, SharePointError> post_drive_item_action(std::string_view item_id, std::string_view action,
                                                                     const std::optional<kovo::json::Value>& body) const;

  // Changes.
  Status delete_file(std::string_view item_id) const;
  Status delete_folder(std::string_view item_id) const;
  Status checkin_file(std::string_view item_id, const std::optional<std::string>& comment,
                      std::optional<CheckInAs> check_in_as) const;
  Status checkout_file(std::string_view item_id) const;
  Result<DriveItem> create_folder(std::string_view parent_id, std::string_view name,
                                  ConflictBehavior conflict_behavior) const;
  Result<DriveItem> rename_or_move_file(std::string_view item_id, FileUpdate update) const;
  Result<DriveItem> rename_or_move_folder(std::string_view item_id, FolderUpdate update) const;

  // Sharing links.
  Result<Permission> create_sharing_link(std::string_view item_id, SharingLinkOptions options) const;
  Status delete_sharing_link(std::string_view item_id, std::string_view permission_id) const;

  // Uploads.
  Result<DriveItem> upload_small_file(std::string_view parent_id, std::string_view file_name,
                                      std::shared_ptr<const std::string> content, ConflictBehavior behavior) const;
  Result<UploadSession> create_upload_session(std::string_view parent_id, std::string_view file_name,
                                              ConflictBehavior behavior) const;
  Result<UploadChunkResult> upload_chunk(std::string_view upload_url, uint64_t range_start, uint64_t range_end,
                                         uint64_t total_size, std::shared_ptr<const std::string> chunk) const;
  Result<DriveItem> upload_file_version(std::string_view item_id, std::shared_ptr<const std::string> content) const;

  // Downloads.
  Result<std::string> download_file(std::string_view item_id) const;
  Result<std::string> download_file_version(std::string_view item_id, std::string_view version_id) const;

  // Listing and search.
  Result<GraphPage<DriveItem>> list_root_children(std::optional<uint64_t> top,
                                                  const std::optional<std::string>& skip_token) const;
  Result<GraphPage<DriveItem>> list_item_children(std::string_view item_id, std::optional<uint64_t> top,
                                                  const std::optional<std::string>& skip_token) const;
  Result<GraphPage<DriveItemVersion>> list_item_versions(std::string_view item_id, std::optional<uint64_t> top,
                                                         const std::optional<std::string>& skip_token) const;
  Result<GraphPage<DriveItem>> search_drive_items(std::string_view query, std::optional<uint64_t> top,
                                                  const std::optional<std::string>& skip_token) const;

 private:
  // base URL without trailing "/" + "/sites/" + site + "/drive/" + relative.
  std::string drive_url(std::string_view relative) const;
  Result<DriveItem> rename_or_move(std::string_view item_id, FileUpdate update, std::string_view empty_text) const;
  template <class T>
  Result<GraphPage<T>> list_page(std::string_view relative, std::optional<uint64_t> top,
                                 const std::optional<std::string>& skip_token,
                                 std::optional<std::string_view> item_id) const;

  GraphClient graph_;
  std::string site_id_;
  std::string access_token_;
  std::string base_url_;
  HttpClient http_;
};

// The JSON body of a rename or move: {"name":..,"parentReference":{"id":..}}.
kovo::json::Value build_item_update_body(const std::optional<std::string>& name,
                                         const std::optional<std::string>& parent_id);

// ---------------------------------------------------------------- readers --

template <class T>
Result<CollectionResponse<T>> parse_collection_bytes(uint16_t status, std::string_view body);
extern template Result<CollectionResponse<DriveItem>> parse_collection_bytes(uint16_t, std::string_view);
extern template Result<CollectionResponse<DriveItemVersion>> parse_collection_bytes(uint16_t, std::string_view);
Result<DriveItem> read_drive_item_response(const HttpResponse& reply);
Status expect_empty_success(const HttpResponse& reply);
std::optional<NextPage> parse_next_link(const std::optional<std::string>& link);

// ------------------------------------------------------------------ sites --

class Sites {
 public:
  Sites(std::string access_token, std::string base_url, HttpSettings http_settings)
      : access_token_(std::move(access_token)), base_url_(std::move(base_url)), http_(http_settings) {}
  Result<std::vector<Site>> search_sites(std::string_view query, std::optional<uint64_t> top) const;
  Result<Site> get_site_by_id(std::string_view site_id) const;
  Result<Site> get_site_by_path(std::string_view hostname, std::string_view server_relative_path) const;

 private:
  std::string access_token_;
  std::string base_url_;
  HttpClient http_;
};

// An authorised GET whose success body is read as a Site.
Result<Site> send_graph_get_json(const HttpClient& http, std::string_view access_token, std::string_view url);

// --------------------------------------------------------------------- me --

class Me {
 public:
  Me(std::string access_token, std::string base_url, HttpSettings http_settings)
      : access_token_(std::move(access_token)), base_url_(std::move(base_url)), http_(http_settings) {}
  Result<SharePointUser> get_me() const;

 private:
  std::string access_token_;
  std::string base_url_;
  HttpClient http_;
};

// -------------------------------------------------------- advanced search --

struct SizeRange {
  std::optional<int64_t> min;
  std::optional<int64_t> max;
};
struct DateTimeRange {
  std::optional<std::string> from;
  std::optional<std::string> to;
};
struct SearchSort {
  std::string property;
  bool is_descending = false;
};
struct AdvancedSearchParams {
  std::optional<std::string> keyword;
  std::optional<std::vector<std::string>> file_extensions;
  std::optional<SizeRange> size_range;
  std::optional<DateTimeRange> created_at_range;
  std::optional<DateTimeRange> updated_at_range;
  std::optional<std::vector<std::string>> site_ids;
  std::optional<SearchSort> sort;
  std::optional<uint32_t> from;
  std::optional<uint32_t> size;
};
struct AdvancedSearchPage {
  std::vector<DriveItem> items;
  uint64_t total = 0;
  std::optional<uint32_t> next_from;
};

// The KQL text of the criteria ("*" when there is none).
std::string build_search_query(const AdvancedSearchParams& params);

// The page of a search reply's success body for a search that began at
// `from`: the hits' drive items, the first hits container's total and the
// "from" of the next page while that lies below the total.
Result<AdvancedSearchPage> read_search_page(std::string_view body, uint32_t from);

class AdvancedSearch {
 public:
  AdvancedSearch(std::string access_token, std::string base_url, HttpSettings http_settings)
      : access_token_(std::move(access_token)), base_url_(std::move(base_url)), http_(http_settings) {}
  Result<AdvancedSearchPage> search_advanced(AdvancedSearchParams params) const;

 private:
  std::string access_token_;
  std::string base_url_;
  HttpClient http_;
};

}  // namespace sharepoint
