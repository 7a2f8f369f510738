// The Box item model: a file or folder with all its nested parts exactly as
// the Box API sends it, the compact item of listings and ancestor paths, the
// representations block and the page of file versions.
//
// Every record keeps, after its named fields, an `extra` map of the members
// that its table does not list, so that a record read and written again
// carries everything Box sent. Required members are plain fields, optional
// ones std::optional (JSON null and a missing member both give absent; no
// default is ever filled in). Texts are kept exactly as received: times stay
// text, nothing is trimmed or checked against a list of values.
//
// Records are plain values that own all their texts, lists and maps; nothing
// refers back to the response body. The readers are in item_reader.h, the
// written form in item_writer.h.
//
// Thread safety: value types; const use from many threads is safe.
#ifndef KOVO_BOX_CLIENT_MODEL_H_
#define KOVO_BOX_CLIENT_MODEL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "box_client/json_map.h"

namespace kovo::box {

// The version reference of an item and of a compact item.
struct FileVersion {
  std::string id;
  std::string type;
  std::string sha1;
  JsonMap extra;
  bool operator==(const FileVersion&) const = default;
};

// A user reference (created_by, modified_by, owned_by, a lock's creator, the
// users of a file version).
struct BoxMiniUserSummary {
  std::string id;
  std::string type;
  std::string name;
  std::string login;
  JsonMap extra;
  bool operator==(const BoxMiniUserSummary&) const = default;
};

// One ancestor in the path of a compact item.
struct BoxPathEntry {
  std::string id;
  std::string name;
  JsonMap extra;
  bool operator==(const BoxPathEntry&) const = default;
};

struct BoxPathCollection {
  uint64_t total_count = 0;  // never compared with entries.size()
  std::vector<BoxPathEntry> entries;
  JsonMap extra;
  bool operator==(const BoxPathCollection&) const = default;
};

// The compact item: an entry of listings and search pages, an item's parent,
// its ancestors and the object of a scope restriction. Note the member order
// differs from BoxItemEntry's (etag before sequence_id).
struct BoxMiniItemEntry {
  std::string id;
  std::string type;
  std::optional<std::string> etag;
  std::optional<std::string> sequence_id;
  std::string name;
  std::optional<std::string> sha1;
  std::optional<FileVersion> file_version;
  std::optional<uint64_t> size;
  std::optional<std::string> modified_at;
  std::optional<BoxPathCollection> path_collection;
  JsonMap extra;
  bool operator==(const BoxMiniItemEntry&) const = default;
};

// The folders above a full item.
struct PathCollection {
  uint64_t total_count = 0;
  std::vector<BoxMiniItemEntry> entries;
  JsonMap extra;
  bool operator==(const PathCollection&) const = default;
};

struct SharedLinkPermissions {
  std::optional<bool> can_download;
  std::optional<bool> can_preview;
  std::optional<bool> can_edit;
  JsonMap extra;
  bool operator==(const SharedLinkPermissions&) const = default;
};

struct SharedLink {
  std::string url;
  std::string effective_access;
  std::string effective_permission;
  bool is_password_enabled = false;
  uint64_t download_count = 0;
  uint64_t preview_count = 0;
  std::optional<std::string> download_url;
  std::optional<std::string> vanity_url;
  std::optional<std::string> vanity_name;
  std::string access;
  std::optional<std::string> unshared_at;
  SharedLinkPermissions permissions;
  JsonMap extra;
  bool operator==(const SharedLink&) const = default;
};

// What the caller may do with the item; all twelve are required.
struct BoxPermissions {
  bool can_delete = false;
  bool can_download = false;
  bool can_invite_collaborator = false;
  bool can_rename = false;
  bool can_set_share_access = false;
  bool can_share = false;
  bool can_annotate = false;
  bool can_comment = false;
  bool can_preview = false;
  bool can_upload = false;
  bool can_view_annotations_all = false;
  bool can_view_annotations_self = false;
  JsonMap extra;
  bool operator==(const BoxPermissions&) const = default;
};

struct BoxLock {
  std::string id;
  std::string type;
  BoxMiniUserSummary created_by;
  std::string created_at;
  std::string expired_at;
  bool is_download_prevented = false;
  std::string app_type;
  JsonMap extra;
  bool operator==(const BoxLock&) const = default;
};

struct ScopeRestriction {
  std::string scope;
  BoxMiniItemEntry object;
  JsonMap extra;
  bool operator==(const ScopeRestriction&) const = default;
};

struct ExpiringEmbedLink {
  std::string access_token;
  uint64_t expires_in = 0;
  std::string token_type;
  std::vector<ScopeRestriction> restricted_to;
  std::string url;
  JsonMap extra;
  bool operator==(const ExpiringEmbedLink&) const = default;
};

struct WatermarkInfo {
  bool is_watermarked = false;
  JsonMap extra;
  bool operator==(const WatermarkInfo&) const = default;
};

struct Classification {
  std::string name;
  std::string definition;
  std::string color;
  JsonMap extra;
  bool operator==(const Classification&) const = default;
};

// The four parts of one representation; every named member is a required
// text ("paged" and "thumb" included: Box sends them as strings).
struct RepresentationContent {
  std::string url_template;  // placeholders left unfilled
  JsonMap extra;
  bool operator==(const RepresentationContent&) const = default;
};

struct RepresentationInfo {
  std::string url;
  JsonMap extra;
  bool operator==(const RepresentationInfo&) const = default;
};

struct RepresentationProperties {
  std::string dimensions;
  std::string paged;
  std::string thumb;
  JsonMap extra;
  bool operator==(const RepresentationProperties&) const = default;
};

struct RepresentationStatus {
  std::string state;
  JsonMap extra;
  bool operator==(const RepresentationStatus&) const = default;
};

struct RepresentationEntry {
  RepresentationContent content;
  RepresentationInfo info;
  RepresentationProperties properties;
  std::string representation;
  RepresentationStatus status;
  JsonMap extra;
  bool operator==(const RepresentationEntry&) const = default;
};

struct Representations {
  std::vector<RepresentationEntry> entries;
  JsonMap extra;
  bool operator==(const Representations&) const = default;
};

// One Box file or folder. The 43 named fields stand in the declaration order
// of the item's member table (member_names.h); nine are required.
struct BoxItemEntry {
  std::string id;
  std::string type;
  std::optional<std::string> sequence_id;
  std::optional<std::string> etag;
  std::string name;
  std::optional<std::string> sha1;
  std::optional<FileVersion> file_version;
  std::optional<std::string> description;
  std::optional<uint64_t> size;
  std::optional<PathCollection> path_collection;
  std::string created_at;
  std::string modified_at;
  std::optional<std::string> trashed_at;
  std::optional<std::string> purged_at;
  std::optional<std::string> content_created_at;
  std::optional<std::string> content_modified_at;
  BoxMiniUserSummary created_by;
  BoxMiniUserSummary modified_by;
  BoxMiniUserSummary owned_by;
  std::optional<SharedLink> shared_link;
  std::optional<BoxMiniItemEntry> parent;
  std::string item_status;
  std::optional<std::string> version_number;  // text, never a number
  std::optional<uint64_t> comment_count;
  std::optional<BoxPermissions> permissions;
  std::optional<std::vector<std::string>> tags;
  std::optional<BoxLock> lock;
  std::optional<std::string> extension;
  std::optional<bool> is_package;
  std::optional<ExpiringEmbedLink> expiring_embed_link;
  std::optional<WatermarkInfo> watermark_info;
  std::optional<bool> is_accessible_via_shared_link;
  std::optional<std::vector<std::string>> allowed_invitee_roles;
  std::optional<bool> is_externally_owned;
  std::optional<bool> has_collaborations;
  std::optional<JsonMap> metadata;  // kept whole, nothing inside interpreted
  std::optional<std::string> expires_at;
  std::optional<Representations> representations;
  std::optional<Classification> classification;
  std::optional<std::string> uploader_display_name;
  std::optional<std::string> disposition_at;
  std::optional<std::vector<std::string>> shared_link_permission_options;
  std::optional<bool> is_associated_with_app_item;
  JsonMap extra;
  bool operator==(const BoxItemEntry&) const = default;
};

// The sort order Box reports for a page of file versions.
struct BoxFileVersionsOrder {
  std::string by;
  std::string direction;
  JsonMap extra;
  bool operator==(const BoxFileVersionsOrder&) const = default;
};

// One version of a file.
struct BoxFileVersionFull {
  std::string id;
  std::string type;
  std::optional<std::string> sha1;
  std::optional<std::string> name;
  std::optional<uint64_t> size;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
  std::optional<BoxMiniUserSummary> modified_by;
  std::optional<std::string> trashed_at;
  std::optional<BoxMiniUserSummary> trashed_by;
  std::optional<std::string> restored_at;
  std::optional<BoxMiniUserSummary> restored_by;
  std::optional<std::string> purged_at;
  std::optional<std::string> uploader_display_name;
  std::optional<std::string> version_number;
  JsonMap extra;
  bool operator==(const BoxFileVersionFull&) const = default;
};

// One page of a file's version history. The counts are not checked against
// each other or against entries.size().
struct BoxFileVersionsPage {
  std::vector<BoxFileVersionFull> entries;
  uint64_t total_count = 0;
  uint64_t limit = 0;
  uint64_t offset = 0;
  std::optional<BoxFileVersionsOrder> order;
  JsonMap extra;
  bool operator==(const BoxFileVersionsPage&) const = default;
};

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_MODEL_H_
