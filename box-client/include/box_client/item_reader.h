// Readers of the Box item model (model.h) on its two roads.
//
// Text road: the body of a 2xx answer is read in one pass, without a value
// tree. Strict about kinds (every listed member must have its JSON kind;
// required members must be present and not null), lenient about content
// (unlisted members are kept in `extra`). Errors are the JSON reader's
// messages with " at line L column C": a missing member stands just after
// its object's closing brace, a repeated listed member just after the
// repeated name, a value of the wrong kind at that value. Objects and arrays
// nest at most 127 deep counted from the body's outermost value; the 128th
// level fails with "recursion limit exceeded".
//
// Value road: a value already parsed (the entry of an upload answer) goes
// through the same member rules, with three differences that come from the
// parsed value alone: messages carry no position; a parsed object holds each
// name once, so there is no duplicate-member error; members come in
// ascending byte order of their names, so of several faulty members the one
// whose name sorts first decides the error.
//
//   kovo::json::Result<kovo::box::BoxItemEntry> item = kovo::box::parse_box_item_entry(body);
//   if (!item.ok()) return "json parse error: " + item.error().message_with_position();
//
// No state survives a call; a failed call returns only the error, never a
// partial record. Thread safety: any number of calls may run concurrently.
#ifndef KOVO_BOX_CLIENT_ITEM_READER_H_
#define KOVO_BOX_CLIENT_ITEM_READER_H_

#include <optional>
#include <string_view>
#include <vector>

#include "box_client/model.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/value.h"

namespace kovo::box {

// --- Text road: whole bodies (only whitespace may surround the object). ---

json::Result<BoxItemEntry> parse_box_item_entry(std::string_view body);
json::Result<BoxFileVersionsPage> deserialize_box_file_versions_page(std::string_view body);

// --- Text road: parts of a larger answer, for the page readers. ---
// Each returns false on an error, which the reader then holds; the caller
// returns at once. Errors take their position from the reader.

// Reader before a value: one item object, or one version of a file.
bool read_box_item_entry(json::Reader& r, BoxItemEntry& out);
bool read_box_file_version_full(json::Reader& r, BoxFileVersionFull& out);
// Reader before a value: one compact item object (an array or null is no
// record: "expected struct BoxMiniItemEntry").
bool read_box_mini_item_entry(json::Reader& r, BoxMiniItemEntry& out);
// Reader after a member name: the colon, then an array of compact items.
bool deserialize_box_mini_item_list(json::Reader& r, std::vector<BoxMiniItemEntry>& out);
// Reader after a member name: the colon, then null (absent) or a FileVersion.
bool deserialize_file_version(json::Reader& r, std::optional<FileVersion>& out);
// Reader before a value (the caller took the colon and any null): one user.
bool deserialize_box_mini_user_summary(json::Reader& r, BoxMiniUserSummary& out);

// --- Value road. The value is taken over and used up whatever the outcome. ---

json::Result<BoxItemEntry> box_item_entry_from_value(json::Value value);
json::Result<BoxMiniItemEntry> box_mini_item_entry_from_value(json::Value value);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_ITEM_READER_H_
