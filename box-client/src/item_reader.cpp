/*
 * Exposes decoders for Box item records in three forms: a whole body string, an already parsed
 * json::Value, and a position in a streaming json::Reader. Every form wraps its input in a source
 * adapter and calls internal::decode, so one set of record decoders serves all entry points. The
 * list and optional-version readers first step to the member's value with member_value before
 * decoding.
 */
#include "box_client/item_reader.h"

#include <utility>

#include "member_source.h"
#include "record_decoders.h"

namespace kovo::box {

namespace {

template <class T>
json::Result<T> read_value(json::Value value) {
  internal::ValueSource in(value);
  json::Result<T> result{T{}};
  // On failure the partly filled T is discarded and only the source's error is returned.
  if (!internal::decode(in, result.value())) return json::Result<T>(in.error());
  return result;
}

}  // namespace

json::Result<BoxItemEntry> parse_box_item_entry(std::string_view body) { return internal::read_body<BoxItemEntry>(body); }

json::Result<BoxFileVersionsPage> deserialize_box_file_versions_page(std::string_view body) {
  return internal::read_body<BoxFileVersionsPage>(body);
}

bool read_box_item_entry(json::Reader& r, BoxItemEntry& out) {
  internal::StreamSource in(r);
  return internal::decode(in, out);
}

bool read_box_file_version_full(json::Reader& r, BoxFileVersionFull& out) {
  internal::StreamSource in(r);
  return internal::decode(in, out);
}

bool read_box_mini_item_entry(json::Reader& r, BoxMiniItemEntry& out) {
  internal::StreamSource in(r);
  return internal::decode(in, out);
}

bool deserialize_box_mini_item_list(json::Reader& r, std::vector<BoxMiniItemEntry>& out) {
  internal::StreamSource in(r);
  // Short-circuits: if member_value fails, the list is not touched.
  return in.member_value() && internal::record_list(in, out);
}

bool deserialize_file_version(json::Reader& r, std::optional<FileVersion>& out) {
  internal::StreamSource in(r);
  return in.member_value() && internal::opt_record(in, out);
}

bool deserialize_box_mini_user_summary(json::Reader& r, BoxMiniUserSummary& out) {
  internal::StreamSource in(r);
  return internal::decode(in, out);
}

json::Result<BoxItemEntry> box_item_entry_from_value(json::Value value) {
  return read_value<BoxItemEntry>(std::move(value));
}

json::Result<BoxMiniItemEntry> box_mini_item_entry_from_value(json::Value value) {
  return read_value<BoxMiniItemEntry>(std::move(value));
}

}  // namespace kovo::box
