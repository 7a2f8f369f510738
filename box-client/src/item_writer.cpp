/*
 * Serializes Box records to JSON through one overload set of put functions, each writing a single
 * value on a json::Writer. Records go through ObjectOut, which opens an object, writes the listed
 * members in a fixed order and then the record's extra map before closing it. An absent optional
 * member is written as null unless m_if is used, which leaves the key out. The public write_json
 * and json_entry helpers reuse the same put overloads, and to_json renders one record into a new
 * string.
 */
#include "box_client/item_writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo::box {

namespace {

// Named members always written: an absent optional value is null.
void put(json::Writer& w, const std::string& s) { w.string(s); }
void put(json::Writer& w, bool b) { w.boolean(b); }
void put(json::Writer& w, uint64_t n) { w.unsigned_integer(n); }
// Declared before any use so that the templates and record writers that nest other records can
// call overloads defined further down.
void put(json::Writer& w, const JsonMap& map);
// This overload is a non-template, so overload resolution picks it over the generic vector
// template for std::vector<std::string>.
void put(json::Writer& w, const std::vector<std::string>& list);
template <class T>
void put(json::Writer& w, const std::vector<T>& list);
template <class T>
void put(json::Writer& w, const std::optional<T>& v);

void put(json::Writer& w, const FileVersion& v);
// Mini user and mini item reuse the public write_json, so nested and top-level output are the
// same.
void put(json::Writer& w, const BoxMiniUserSummary& v) { write_json(w, v); }
void put(json::Writer& w, const BoxMiniItemEntry& v) { write_json(w, v); }
void put(json::Writer& w, const BoxPathEntry& v);
void put(json::Writer& w, const BoxPathCollection& v);
void put(json::Writer& w, const PathCollection& v);
void put(json::Writer& w, const SharedLinkPermissions& v);
void put(json::Writer& w, const SharedLink& v);
void put(json::Writer& w, const BoxPermissions& v);
void put(json::Writer& w, const BoxLock& v);
void put(json::Writer& w, const ScopeRestriction& v);
void put(json::Writer& w, const ExpiringEmbedLink& v);
void put(json::Writer& w, const WatermarkInfo& v);
void put(json::Writer& w, const Classification& v);
void put(json::Writer& w, const RepresentationContent& v);
void put(json::Writer& w, const RepresentationInfo& v);
void put(json::Writer& w, const RepresentationProperties& v);
void put(json::Writer& w, const RepresentationStatus& v);
void put(json::Writer& w, const RepresentationEntry& v);
void put(json::Writer& w, const Representations& v);

template <class T>
void put(json::Writer& w, const std::optional<T>& v) {
  if (v.has_value()) {
    // Recurses into put for the held type, so an optional vector writes an array or null.
    put(w, *v);
  } else {
    w.null();
  }
}

void put(json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

template <class T>
void put(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  // Each element goes through put, so a vector of records becomes an array of objects.
  for (const T& v : list) put(w, v);
  w.end_array();
}

void put(json::Writer& w, const JsonMap& map) {
  w.begin_object();
  for (const auto& [name, value] : map) {
    w.key(name);
    w.value(value);
  }
  w.end_object();
}

// Writes `name: value` for each named member, then the unlisted ones, as one
// object.
class ObjectOut {
 public:
  // The constructor opens the object, so each chain must end with end() exactly once to close it.
  explicit ObjectOut(json::Writer& w) : w_(w) { w_.begin_object(); }
  template <class T>
  ObjectOut& m(std::string_view name, const T& value) {
    w_.key(name);
    put(w_, value);
    return *this;
  }
  // Left out when absent.
  template <class T>
  ObjectOut& m_if(std::string_view name, const std::optional<T>& value) {
    if (value.has_value()) m(name, *value);
    return *this;
  }
  // Extra members follow the named ones in the same object, written from their stored values.
  void end(const JsonMap& extra) {
    for (const auto& [name, value] : extra) {
      w_.key(name);
      w_.value(value);
    }
    w_.end_object();
  }

 private:
  json::Writer& w_;
};

void put(json::Writer& w, const FileVersion& v) {
  ObjectOut(w).m("id", v.id).m("type", v.type).m("sha1", v.sha1).end(v.extra);
}

void put(json::Writer& w, const BoxPathEntry& v) { ObjectOut(w).m("id", v.id).m("name", v.name).end(v.extra); }

void put(json::Writer& w, const BoxPathCollection& v) {
  ObjectOut(w).m("total_count", v.total_count).m("entries", v.entries).end(v.extra);
}

void put(json::Writer& w, const PathCollection& v) {
  ObjectOut(w).m("total_count", v.total_count).m("entries", v.entries).end(v.extra);
}

void put(json::Writer& w, const SharedLinkPermissions& v) {
  ObjectOut(w).m("can_download", v.can_download).m("can_preview", v.can_preview).m("can_edit", v.can_edit).end(v.extra);
}

void put(json::Writer& w, const SharedLink& v) {
  // m always writes its key, so all twelve keys appear, absent optionals as null, followed by the
  // extras.
  ObjectOut(w)
      .m("url", v.url)
      .m("effective_access", v.effective_access)
      .m("effective_permission", v.effective_permission)
      .m("is_password_enabled", v.is_password_enabled)
      .m("download_count", v.download_count)
      .m("preview_count", v.preview_count)
      .m("download_url", v.download_url)
      .m("vanity_url", v.vanity_url)
      .m("vanity_name", v.vanity_name)
      .m("access", v.access)
      .m("unshared_at", v.unshared_at)
      .m("permissions", v.permissions)
      .end(v.extra);
}

void put(json::Writer& w, const BoxPermissions& v) {
  // Twelve permission keys, each always written, then the extras.
  ObjectOut(w)
      .m("can_delete", v.can_delete)
      .m("can_download", v.can_download)
      .m("can_invite_collaborator", v.can_invite_collaborator)
      .m("can_rename", v.can_rename)
      .m("can_set_share_access", v.can_set_share_access)
      .m("can_share", v.can_share)
      .m("can_annotate", v.can_annotate)
      .m("can_comment", v.can_comment)
      .m("can_preview", v.can_preview)
      .m("can_upload", v.can_upload)
      .m("can_view_annotations_all", v.can_view_annotations_all)
      .m("can_view_annotations_self", v.can_view_annotations_self)
      .end(v.extra);
}

void put(json::Writer& w, const BoxLock& v) {
  ObjectOut(w)
      .m("id", v.id)
      .m("type", v.type)
      .m("created_by", v.created_by)
      .m("created_at", v.created_at)
      .m("expired_at", v.expired_at)
      .m("is_download_prevented", v.is_download_prevented)
      .m("app_type", v.app_type)
      .end(v.extra);
}

void put(json::Writer& w, const ScopeRestriction& v) {
  ObjectOut(w).m("scope", v.scope).m("object", v.object).end(v.extra);
}

void put(json::Writer& w, const ExpiringEmbedLink& v) {
  ObjectOut(w)
      .m("access_token", v.access_token)
      .m("expires_in", v.expires_in)
      .m("token_type", v.token_type)
      .m("restricted_to", v.restricted_to)
      .m("url", v.url)
      .end(v.extra);
}

void put(json::Writer& w, const WatermarkInfo& v) { ObjectOut(w).m("is_watermarked", v.is_watermarked).end(v.extra); }

void put(json::Writer& w, const Classification& v) {
  ObjectOut(w).m("name", v.name).m("definition", v.definition).m("color", v.color).end(v.extra);
}

void put(json::Writer& w, const RepresentationContent& v) {
  ObjectOut(w).m("url_template", v.url_template).end(v.extra);
}

void put(json::Writer& w, const RepresentationInfo& v) { ObjectOut(w).m("url", v.url).end(v.extra); }

void put(json::Writer& w, const RepresentationProperties& v) {
  ObjectOut(w).m("dimensions", v.dimensions).m("paged", v.paged).m("thumb", v.thumb).end(v.extra);
}

void put(json::Writer& w, const RepresentationStatus& v) { ObjectOut(w).m("state", v.state).end(v.extra); }

void put(json::Writer& w, const RepresentationEntry& v) {
  ObjectOut(w)
      .m("content", v.content)
      .m("info", v.info)
      .m("properties", v.properties)
      .m("representation", v.representation)
      .m("status", v.status)
      .end(v.extra);
}

void put(json::Writer& w, const Representations& v) { ObjectOut(w).m("entries", v.entries).end(v.extra); }

template <class T>
std::string to_text(const T& record) {
  std::string out;
  json::Writer w(out);
  write_json(w, record);
  return out;
}

}  // namespace

void write_json(json::Writer& w, const BoxMiniUserSummary& v) {
  ObjectOut(w).m("id", v.id).m("type", v.type).m("name", v.name).m("login", v.login).end(v.extra);
}

void write_json(json::Writer& w, const BoxMiniItemEntry& v) {
  // Unlike the members above, size, modified_at and path_collection use m_if, so a mini item
  // without size has no size key at all while the earlier keys always appear.
  ObjectOut(w)
      .m("id", v.id)
      .m("type", v.type)
      .m("etag", v.etag)
      .m("sequence_id", v.sequence_id)
      .m("name", v.name)
      .m("sha1", v.sha1)
      .m("file_version", v.file_version)
      .m_if("size", v.size)
      .m_if("modified_at", v.modified_at)
      .m_if("path_collection", v.path_collection)
      .end(v.extra);
}

void write_json(json::Writer& w, const BoxItemEntry& v) {
  // Every key listed here is always written, absent optionals as null; note sequence_id precedes
  // etag here, the reverse of the mini item's order.
  ObjectOut(w)
      .m("id", v.id)
      .m("type", v.type)
      .m("sequence_id", v.sequence_id)
      .m("etag", v.etag)
      .m("name", v.name)
      .m("sha1", v.sha1)
      .m("file_version", v.file_version)
      .m("description", v.description)
      .m("size", v.size)
      .m("path_collection", v.path_collection)
      .m("created_at", v.created_at)
      .m("modified_at", v.modified_at)
      .m("trashed_at", v.trashed_at)
      .m("purged_at", v.purged_at)
      .m("content_created_at", v.content_created_at)
      .m("content_modified_at", v.content_modified_at)
      .m("created_by", v.created_by)
      .m("modified_by", v.modified_by)
      .m("owned_by", v.owned_by)
      .m("shared_link", v.shared_link)
      .m("parent", v.parent)
      .m("item_status", v.item_status)
      .m("version_number", v.version_number)
      .m("comment_count", v.comment_count)
      .m("permissions", v.permissions)
      .m("tags", v.tags)
      .m("lock", v.lock)
      .m("extension", v.extension)
      .m("is_package", v.is_package)
      .m("expiring_embed_link", v.expiring_embed_link)
      .m("watermark_info", v.watermark_info)
      .m("is_accessible_via_shared_link", v.is_accessible_via_shared_link)
      .m("allowed_invitee_roles", v.allowed_invitee_roles)
      .m("is_externally_owned", v.is_externally_owned)
      .m("has_collaborations", v.has_collaborations)
      .m("metadata", v.metadata)
      .m("expires_at", v.expires_at)
      .m("representations", v.representations)
      .m("classification", v.classification)
      .m("uploader_display_name", v.uploader_display_name)
      .m("disposition_at", v.disposition_at)
      .m("shared_link_permission_options", v.shared_link_permission_options)
      .m("is_associated_with_app_item", v.is_associated_with_app_item)
      .end(v.extra);
}

void write_json(json::Writer& w, const BoxFileVersionFull& v) {
  // Fifteen keys, each always written, then the extras.
  ObjectOut(w)
      .m("id", v.id)
      .m("type", v.type)
      .m("sha1", v.sha1)
      .m("name", v.name)
      .m("size", v.size)
      .m("created_at", v.created_at)
      .m("modified_at", v.modified_at)
      .m("modified_by", v.modified_by)
      .m("trashed_at", v.trashed_at)
      .m("trashed_by", v.trashed_by)
      .m("restored_at", v.restored_at)
      .m("restored_by", v.restored_by)
      .m("purged_at", v.purged_at)
      .m("uploader_display_name", v.uploader_display_name)
      .m("version_number", v.version_number)
      .end(v.extra);
}

// Writes the key and then the user object, so the writer must already be inside an object.
void json_entry_box_mini_user_summary(json::Writer& w, std::string_view key, const BoxMiniUserSummary& user) {
  w.key(key);
  write_json(w, user);
}

void json_entry_opt_box_mini_user_summary(json::Writer& w, std::string_view key,
                                          const std::optional<BoxMiniUserSummary>& user) {
  w.key(key);
  put(w, user);
}

void json_entry_box_mini_items(json::Writer& w, std::string_view key, const std::vector<BoxMiniItemEntry>& items) {
  w.key(key);
  // An empty vector writes an empty array under the key.
  put(w, items);
}

void json_entry_extra_value(json::Writer& w, std::string_view key, const json::Value& value) {
  w.key(key);
  w.value(value);
}

std::string to_json(const BoxItemEntry& item) { return to_text(item); }
std::string to_json(const BoxMiniItemEntry& item) { return to_text(item); }
std::string to_json(const BoxFileVersionFull& version) { return to_text(version); }

}  // namespace kovo::box
