// Member-name tables of the Box records, shared by the reader of response
// text and the decoder of parsed values.
//
// A table lists a record's JSON member names in the declaration order of its
// fields; a field's index is its place in the table. A lookup matches the
// whole name byte for byte after the reader has resolved its escapes: no case
// folding, trimming, aliases or prefixes, and the empty name is unlisted. An
// unlisted name gives kUnlisted; the decoder then keeps the member, under the
// name as sent, in the record's `extra`. Tables are per record: `expired_at`
// is a BoxLock field but an unlisted name inside an item.
//
//   int i = kovo::box::box_item_entry_field("sha1");  // 5
//   int j = kovo::box::box_item_entry_field("SHA1");  // kUnlisted
//
// Lookups allocate nothing, hold no state and never fail.
#ifndef KOVO_BOX_CLIENT_MEMBER_NAMES_H_
#define KOVO_BOX_CLIENT_MEMBER_NAMES_H_

#include <array>
#include <span>
#include <string_view>

namespace kovo::box {

inline constexpr int kUnlisted = -1;

// clang-format off
inline constexpr std::array<std::string_view, 43> kBoxItemEntryMembers = {
    "id", "type", "sequence_id", "etag", "name", "sha1", "file_version", "description", "size", "path_collection",
    "created_at", "modified_at", "trashed_at", "purged_at", "content_created_at", "content_modified_at",
    "created_by", "modified_by", "owned_by", "shared_link", "parent", "item_status", "version_number",
    "comment_count", "permissions", "tags", "lock", "extension", "is_package", "expiring_embed_link",
    "watermark_info", "is_accessible_via_shared_link", "allowed_invitee_roles", "is_externally_owned",
    "has_collaborations", "metadata", "expires_at", "representations", "classification", "uploader_display_name",
    "disposition_at", "shared_link_permission_options", "is_associated_with_app_item"};
inline constexpr std::array<std::string_view, 7> kBoxLockMembers = {
    "id", "type", "created_by", "created_at", "expired_at", "is_download_prevented", "app_type"};
inline constexpr std::array<std::string_view, 4> kBoxMiniUserSummaryMembers = {"id", "type", "name", "login"};
inline constexpr std::array<std::string_view, 3> kSharedLinkPermissionsMembers = {
    "can_download", "can_preview", "can_edit"};
inline constexpr std::array<std::string_view, 5> kExpiringEmbedLinkMembers = {
    "access_token", "expires_in", "token_type", "restricted_to", "url"};
inline constexpr std::array<std::string_view, 12> kSharedLinkMembers = {
    "url", "effective_access", "effective_permission", "is_password_enabled", "download_count", "preview_count",
    "download_url", "vanity_url", "vanity_name", "access", "unshared_at", "permissions"};
inline constexpr std::array<std::string_view, 12> kBoxPermissionsMembers = {
    "can_delete", "can_download", "can_invite_collaborator", "can_rename", "can_set_share_access", "can_share",
    "can_annotate", "can_comment", "can_preview", "can_upload", "can_view_annotations_all",
    "can_view_annotations_self"};
inline constexpr std::array<std::string_view, 3> kClassificationMembers = {"name", "definition", "color"};
inline constexpr std::array<std::string_view, 3> kFileVersionMembers = {"id", "type", "sha1"};
inline constexpr std::array<std::string_view, 2> kPathCollectionMembers = {"total_count", "entries"};
inline constexpr std::array<std::string_view, 2> kScopeRestrictionMembers = {"scope", "object"};
inline constexpr std::array<std::string_view, 1> kWatermarkInfoMembers = {"is_watermarked"};
inline constexpr std::array<std::string_view, 1> kRepresentationsMembers = {"entries"};
inline constexpr std::array<std::string_view, 10> kBoxMiniItemEntryMembers = {
    "id", "type", "etag", "sequence_id", "name", "sha1", "file_version", "size", "modified_at", "path_collection"};
inline constexpr std::array<std::string_view, 2> kBoxPathEntryMembers = {"id", "name"};
inline constexpr std::array<std::string_view, 5> kRepresentationEntryMembers = {
    "content", "info", "properties", "representation", "status"};
inline constexpr std::array<std::string_view, 1> kRepresentationContentMembers = {"url_template"};
inline constexpr std::array<std::string_view, 1> kRepresentationInfoMembers = {"url"};
inline constexpr std::array<std::string_view, 3> kRepresentationPropertiesMembers = {"dimensions", "paged", "thumb"};
inline constexpr std::array<std::string_view, 1> kRepresentationStatusMembers = {"state"};
inline constexpr std::array<std::string_view, 5> kBoxFileVersionsPageMembers = {
    "entries", "total_count", "limit", "offset", "order"};
inline constexpr std::array<std::string_view, 15> kBoxFileVersionFullMembers = {
    "id", "type", "sha1", "name", "size", "created_at", "modified_at", "modified_by", "trashed_at", "trashed_by",
    "restored_at", "restored_by", "purged_at", "uploader_display_name", "version_number"};
inline constexpr std::array<std::string_view, 2> kBoxFileVersionsOrderMembers = {"by", "direction"};
// clang-format on

// The index of `name` in `table`, or kUnlisted. Compares lengths first, so a
// name of another length costs no byte comparison.
int match_member(std::span<const std::string_view> table, std::string_view name);

inline int box_item_entry_field(std::string_view name) { return match_member(kBoxItemEntryMembers, name); }
inline int box_lock_field(std::string_view name) { return match_member(kBoxLockMembers, name); }
inline int box_mini_user_summary_field(std::string_view name) { return match_member(kBoxMiniUserSummaryMembers, name); }
inline int shared_link_permissions_field(std::string_view name) {
  return match_member(kSharedLinkPermissionsMembers, name);
}
inline int expiring_embed_link_field(std::string_view name) { return match_member(kExpiringEmbedLinkMembers, name); }
inline int shared_link_field(std::string_view name) { return match_member(kSharedLinkMembers, name); }
inline int box_permissions_field(std::string_view name) { return match_member(kBoxPermissionsMembers, name); }
inline int classification_field(std::string_view name) { return match_member(kClassificationMembers, name); }
inline int box_mini_item_entry_field(std::string_view name) { return match_member(kBoxMiniItemEntryMembers, name); }
inline int representation_entry_field(std::string_view name) { return match_member(kRepresentationEntryMembers, name); }
inline int representation_properties_field(std::string_view name) {
  return match_member(kRepresentationPropertiesMembers, name);
}

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_MEMBER_NAMES_H_
