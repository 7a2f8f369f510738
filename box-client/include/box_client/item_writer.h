// The written form of the Box records, as the Box service sends them back to
// the add-in.
//
// Named members come in declaration order, then the `extra` members (in no
// fixed order). BoxItemEntry, its nested records and BoxFileVersionFull write
// every named member, an absent one as null; BoxMiniItemEntry writes null for
// an absent etag, sequence_id, sha1 or file_version and leaves out an absent
// size, modified_at or path_collection. Kept JSON values are written as read,
// their objects' members sorted by name.
//
//   std::string out = kovo::box::to_json(item);
//   // or inside a larger reply:
//   kovo::json::Writer w(buffer);
//   w.begin_object(); w.key("entry"); kovo::box::write_json(w, item); w.end_object();
//
// The Codec specialisations let record tables (common/json/record.h) hold
// these records as fields: they decode on the text road (item_reader.h) and
// write this form.
//
// Writing into memory does not fail. Thread safety: pure functions.
#ifndef KOVO_BOX_CLIENT_ITEM_WRITER_H_
#define KOVO_BOX_CLIENT_ITEM_WRITER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box_client/item_reader.h"
#include "box_client/model.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"

namespace kovo::box {

void write_json(json::Writer& w, const BoxItemEntry& item);
void write_json(json::Writer& w, const BoxMiniItemEntry& item);
void write_json(json::Writer& w, const BoxFileVersionFull& version);
void write_json(json::Writer& w, const BoxMiniUserSummary& user);

// Member writers for replies that hold Box records among members of their
// own: each writes the key (with a comma before it when the object already
// has a member) and then the value, into an object the caller opened.
void json_entry_box_mini_user_summary(json::Writer& w, std::string_view key, const BoxMiniUserSummary& user);
// An absent user is null.
void json_entry_opt_box_mini_user_summary(json::Writer& w, std::string_view key,
                                          const std::optional<BoxMiniUserSummary>& user);
void json_entry_box_mini_items(json::Writer& w, std::string_view key, const std::vector<BoxMiniItemEntry>& items);
// One kept member, its value as read.
void json_entry_extra_value(json::Writer& w, std::string_view key, const json::Value& value);

std::string to_json(const BoxItemEntry& item);
std::string to_json(const BoxMiniItemEntry& item);
std::string to_json(const BoxFileVersionFull& version);

}  // namespace kovo::box

namespace kovo::json {

template <>
struct Codec<box::BoxItemEntry> {
  static bool decode(Reader& r, box::BoxItemEntry& out) { return box::read_box_item_entry(r, out); }
  static void encode(Writer& w, const box::BoxItemEntry& v) { box::write_json(w, v); }
};
template <>
struct Codec<box::BoxMiniItemEntry> {
  static bool decode(Reader& r, box::BoxMiniItemEntry& out) { return box::read_box_mini_item_entry(r, out); }
  static void encode(Writer& w, const box::BoxMiniItemEntry& v) { box::write_json(w, v); }
};
template <>
struct Codec<box::BoxFileVersionFull> {
  static bool decode(Reader& r, box::BoxFileVersionFull& out) { return box::read_box_file_version_full(r, out); }
  static void encode(Writer& w, const box::BoxFileVersionFull& v) { box::write_json(w, v); }
};

}  // namespace kovo::json

#endif  // KOVO_BOX_CLIENT_ITEM_WRITER_H_
