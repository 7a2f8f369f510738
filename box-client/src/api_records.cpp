/*
 * Decodes four Box API records from response text: the user, the folder listing page, the search
 * page and the error response. Each decode template gives read_record four things: the record's
 * member table, the indices of its required members, its extra map and a switch that maps a field
 * index to the reader call for that field. The public parse functions only pass the body to
 * read_body for the record type.
 */
#include "box_client/api_records.h"

#include <array>
#include <limits>

#include "member_source.h"
#include "record_decoders.h"

namespace kovo::box {

namespace internal {

// These tables follow the index rule of member_names.h: a name's place in the array is its case
// number in the matching decode switch. Reordering a table without its switch reads members into
// the wrong fields.
constexpr std::array<std::string_view, 5> kBoxUserMembers = {"id", "type", "name", "login", "avatar_url"};
constexpr std::array<std::string_view, 4> kFolderItemsPageMembers = {"entries", "limit", "next_marker",
                                                                     "prev_marker"};
constexpr std::array<std::string_view, 4> kSearchItemsPageMembers = {"entries", "total_count", "limit", "offset"};
constexpr std::array<std::string_view, 4> kApiErrorMembers = {"type", "status", "code", "message"};

// These are the upper limits handed to bounded, held as uint64_t so they compare with the 64-bit
// value read.
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kU16Max = std::numeric_limits<uint16_t>::max();

// Reads an unsigned value capped at kU32Max under the label "u32". out is written only after
// bounded succeeds, so a failed read leaves it as it was.
template <class Src>
bool u32(Src& in, uint32_t& out) {
  uint64_t v = 0;
  if (!in.bounded(kU32Max, "u32", v)) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

template <class Src>
bool decode(Src& in, BoxUser& out) {
  // Fields 0 and 1 (id, type) are required; name, login and avatar_url may be absent. Index 4,
  // avatar_url, falls to the default branch.
  return read_record(in, "struct BoxUser", kBoxUserMembers, required_mask({0, 1}), out.extra, [&](int f) {
    switch (f) {
      case 0:
        return in.string(out.id);
      case 1:
        return in.string(out.type);
      case 2:
        return opt_string(in, out.name);
      case 3:
        return opt_string(in, out.login);
      default:
        return opt_string(in, out.avatar_url);
    }
  });
}

template <class Src>
bool decode(Src& in, BoxFolderItemsPage& out) {
  // entries and limit are required; the two markers are optional texts.
  return read_record(in, "struct BoxFolderItemsPage", kFolderItemsPageMembers, required_mask({0, 1}), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return record_list(in, out.entries);
                         case 1:
                           return u32(in, out.limit);
                         case 2:
                           return opt_string(in, out.next_marker);
                         default:
                           return opt_string(in, out.prev_marker);
                       }
                     });
}

template <class Src>
bool decode(Src& in, BoxSearchItemsPage& out) {
  // All four members are required here, unlike the folder page, where only entries and limit are.
  return read_record(in, "struct BoxSearchItemsPage", kSearchItemsPageMembers, required_mask({0, 1, 2, 3}),
                     out.extra, [&](int f) {
                       switch (f) {
                         case 0:
                           return record_list(in, out.entries);
                         case 1:
                           return in.u64(out.total_count);
                         case 2:
                           return u32(in, out.limit);
                         default:
                           return u32(in, out.offset);
                       }
                     });
}

template <class Src>
bool decode(Src& in, BoxApiErrorResponse& out) {
  // Only type is required. status is an optional number, read with the same capped pattern as u32
  // but limited to 65535 under the label "u16".
  return read_record(in, "struct BoxApiErrorResponse", kApiErrorMembers, required_mask({0}), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.type);
                         case 1:
                           return read_optional(in, out.status, [&](uint16_t& status) {
                             uint64_t v = 0;
                             if (!in.bounded(kU16Max, "u16", v)) return false;
                             status = static_cast<uint16_t>(v);
                             return true;
                           });
                         case 2:
                           return opt_string(in, out.code);
                         default:
                           return opt_string(in, out.message);
                       }
                     });
}

}  // namespace internal

json::Result<BoxUser> parse_box_user(std::string_view body) {
  return internal::read_body<BoxUser>(body);
}

json::Result<BoxFolderItemsPage> parse_box_folder_items_page(std::string_view body) {
  return internal::read_body<BoxFolderItemsPage>(body);
}

json::Result<BoxSearchItemsPage> parse_box_search_items_page(std::string_view body) {
  return internal::read_body<BoxSearchItemsPage>(body);
}

json::Result<BoxApiErrorResponse> parse_box_api_error_response(std::string_view body) {
  return internal::read_body<BoxApiErrorResponse>(body);
}

}  // namespace kovo::box
