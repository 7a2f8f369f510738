#pragma once
// The Graph records: drive items with their facets, versions, permissions and
// sharing links, sites, the signed-in user, collection pages, upload sessions
// and the token endpoint's bodies. Each is read in one pass from reply bytes
// by its common/json table and written back for the add-in by the same table.
//
//   auto item = sharepoint::drive_item_from_slice(body);  // kovo::json::Result<DriveItem>
//   std::string json = kovo::json::to_json(*item);          // all 17 keys, nulls included
//
// Thread safety: value types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.h"

namespace sharepoint {

using kovo::json::Record;
using kovo::json::Tag;

struct Identity {
  std::string displayName;
  std::string id;
};
struct IdentitySet {
  Identity user;
};
struct FileSystemInfo {
  std::string createdDateTime;
  std::string lastModifiedDateTime;
};
struct Folder {
  int64_t childCount = 0;
};
struct Hashes {
  std::string quickXorHash;
};
struct File {
  std::optional<Hashes> hashes;
  std::string mimeType;
};
struct Shared {
  std::string scope;
};
struct ParentReference {
  std::string driveId;
  std::string driveType;
  std::string id;
  std::string name;
  std::string path;
  std::string siteId;
};
struct SearchResult {
  std::optional<std::string> onClickTelemetryUrl;
};

struct DriveItem {
  std::string id;
  std::string cTag;
  IdentitySet createdBy;
  std::string createdDateTime;
  std::string eTag;
  FileSystemInfo fileSystemInfo;
  std::optional<Folder> folder;
  std::optional<File> file;
  IdentitySet lastModifiedBy;
  std::string lastModifiedDateTime;
  std::string name;
  ParentReference parentReference;
  Shared shared;
  int64_t size = 0;
  std::string webUrl;
  std::optional<std::string> downloadUrl;
  std::optional<SearchResult> searchResult;
};

struct DriveItemVersion {
  std::string id;
  IdentitySet lastModifiedBy;
  std::string lastModifiedDateTime;
  int64_t size = 0;
  std::optional<std::string> downloadUrl;
};

struct SharingLink {
  std::string webUrl;
  std::optional<std::string> type;
  std::optional<std::string> scope;
  std::optional<bool> preventsDownload;
};

struct Permission {
  std::string id;
  std::optional<SharingLink> link;
  std::vector<std::string> roles;
  std::optional<std::string> expirationDateTime;
  std::optional<bool> hasPassword;
};

struct Site {
  std::string id;
  std::string name;
  std::string displayName;
  std::string webUrl;
  std::optional<std::string> description;
};

struct SitesCollectionResponse {
  std::vector<Site> value;
};

struct SharePointUser {
  std::string id;
  std::optional<std::string> displayName;
  std::optional<std::string> mail;
  std::optional<std::string> userPrincipalName;
};

// One page of a Graph collection.
template <class T>
struct CollectionResponse {
  std::string odata_context;
  std::optional<std::string> odata_next_link;
  std::vector<T> value;
};

struct UploadSession {
  std::string uploadUrl;
  std::string expirationDateTime;
  std::vector<std::string> nextExpectedRanges;
};

struct InProgressBody {
  std::vector<std::string> nextExpectedRanges;
};

struct TokenSuccessBody {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> expires_in;
  std::optional<std::string> scope;
  std::optional<std::string> token_type;
};

struct TokenErrorBody {
  std::string error;
  std::optional<std::string> error_description;
};

const Record<Identity>& json_record(Tag<Identity>);
const Record<IdentitySet>& json_record(Tag<IdentitySet>);
const Record<FileSystemInfo>& json_record(Tag<FileSystemInfo>);
const Record<Folder>& json_record(Tag<Folder>);
const Record<Hashes>& json_record(Tag<Hashes>);
const Record<File>& json_record(Tag<File>);
const Record<Shared>& json_record(Tag<Shared>);
const Record<ParentReference>& json_record(Tag<ParentReference>);
const Record<SearchResult>& json_record(Tag<SearchResult>);
const Record<DriveItem>& json_record(Tag<DriveItem>);
const Record<DriveItemVersion>& json_record(Tag<DriveItemVersion>);
const Record<SharingLink>& json_record(Tag<SharingLink>);
const Record<Permission>& json_record(Tag<Permission>);
const Record<Site>& json_record(Tag<Site>);
const Record<SitesCollectionResponse>& json_record(Tag<SitesCollectionResponse>);
const Record<SharePointUser>& json_record(Tag<SharePointUser>);
const Record<CollectionResponse<DriveItem>>& json_record(Tag<CollectionResponse<DriveItem>>);
const Record<CollectionResponse<DriveItemVersion>>& json_record(Tag<CollectionResponse<DriveItemVersion>>);
const Record<UploadSession>& json_record(Tag<UploadSession>);
const Record<InProgressBody>& json_record(Tag<InProgressBody>);
const Record<TokenSuccessBody>& json_record(Tag<TokenSuccessBody>);
const Record<TokenErrorBody>& json_record(Tag<TokenErrorBody>);

// One DriveItem from a whole body; only whitespace may follow it.
kovo::json::Result<DriveItem> drive_item_from_slice(std::string_view body);

// The add-in's forms: every key, in declaration order, absent optionals as null.
void serialize_drive_item(std::string& out, const DriveItem& item);
void serialize_site(std::string& out, const Site& site);
void serialize_sharepoint_user(std::string& out, const SharePointUser& user);

}  // namespace sharepoint
