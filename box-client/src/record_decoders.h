// One decoder per Box record, written once over a member source
// (member_source.h): the response text and a parsed value go through the same
// member rules, so the accepted kinds, the treatment of null, the required
// members and their order, the messages and the `extra` maps are the same on
// both roads by construction.
//
// The object procedure, for every record: members in the source's order; a
// listed name fills its field (a second occurrence is a duplicate before its
// value is read, also when the first was null); an unlisted name's value is
// kept whole with the name, in arrival order; when the object has closed,
// the first required member not seen, in declaration order, is missing; only
// then is `extra` built. The first error ends everything; the caller throws
// the partly filled record away.
// Internal to box-client.
#ifndef KOVO_BOX_CLIENT_RECORD_DECODERS_H_
#define KOVO_BOX_CLIENT_RECORD_DECODERS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "member_source.h"

#include "box_client/json_map.h"
#include "box_client/member_names.h"
#include "box_client/model.h"
#include "common/json/value.h"

namespace kovo::box::internal {

// Room reserved up front for a list taken from a parsed array; a longer array
// grows as its elements are decoded.
inline constexpr size_t kListReserveBytes = size_t{1} << 20;
// Likewise for the entries of `metadata`.
inline constexpr size_t kMapReserveEntries = 18724;

// Sets bit f for each listed field index f, so {0, 1, 4} gives 0b10011 = 19. Each index must be
// below 64 for the shift to be defined, which matches the one-word seen set in read_record.
constexpr uint64_t required_mask(std::initializer_list<int> fields) {
  uint64_t mask = 0;
  for (int f : fields) mask |= uint64_t{1} << f;
  return mask;
}
// Sets the low N bits, so N = 3 gives 0b111 = 7. N == 64 takes its own branch because shifting a
// 64-bit one left by 64 is undefined behaviour in C++.
template <size_t N>
constexpr uint64_t all_required() {
  return N == 64 ? ~uint64_t{0} : (uint64_t{1} << N) - 1;
}

// The shared object loop. Src supplies begin_object, next_member, member_value, any and
// end_object, and owns the error. on_field(field) runs once the source sits at a listed member's
// value and must consume exactly that value. Bit i of required means names[i] must appear. The
// function returns false at the first failure with the error left in the source. extra is assigned
// only on success.
template <class Src, size_t N, class OnField>
bool read_record(Src& in, std::string_view expected, const std::array<std::string_view, N>& names, uint64_t required,
                 JsonMap& extra, OnField&& on_field) {
  // seen keeps one bit per listed name, and each field index is used as a shift below, so more
  // than 64 names would not fit.
  static_assert(N <= 64, "the seen set is one word");
  // expected is the description handed to begin_object for the record being opened.
  if (!in.begin_object(expected)) return false;
  uint64_t seen = 0;
  // Unlisted members wait here as (name, value) pairs in arrival order. They turn into extra only
  // after the missing check, so a record that fails never has extra assigned.
  PendingMembers pending;
  // first is true only on the first pass and is handed to next_member, so the source knows no
  // member has been read yet in this object.
  for (bool first = true;; first = false) {
    std::string_view name;
    bool more;
    if (!in.next_member(first, name, more)) return false;
    // more is false once the object has no further member; the loop ends and end_object closes the
    // object.
    if (!more) break;
    // match_member returns the member's index in names, or kUnlisted when the name is not in the
    // list.
    const int field = match_member(names, name);
    if (field == kUnlisted) {
      // The pair is pushed with an empty Value first so in.any can fill it in place. If reading
      // fails, the whole decode is abandoned and the half-filled pair never reaches extra.
      pending.emplace_back(std::string(name), json::Value());
      if (!in.member_value() || !in.any(pending.back().second)) return false;
      continue;
    }
    // field is an index into names, so it is below N (at most 64) and the shift is defined.
    const uint64_t bit = uint64_t{1} << field;
    if ((seen & bit) != 0) return in.fail_duplicate(names[field]);
    seen |= bit;
    // member_value moves the source onto the value, and on_field then decodes it into the matching
    // record field. A false from either ends the record.
    if (!in.member_value() || !on_field(field)) return false;
  }
  if (!in.end_object()) return false;
  // missing holds the required bits never seen, and countr_zero picks the lowest of them. For
  // example, required 0b10011 with seen 0b00010 leaves missing 0b10001, so names[0] is reported.
  if (const uint64_t missing = required & ~seen; missing != 0) {
    return in.fail_missing(names[std::countr_zero(missing)]);
  }
  // pending is moved into collect_extra_fields, so it is used up here and the result replaces
  // whatever extra held before.
  extra = collect_extra_fields(std::move(pending));
  return true;
}

// Decodes an array into out by default-constructing each element in place with emplace_back and
// letting on_element fill it. At the first failing element it returns false, and that partly
// filled element stays in out.
template <class Src, class T, class OnElement>
bool read_list(Src& in, std::vector<T>& out, OnElement&& on_element) {
  if (!in.begin_array("a sequence")) return false;
  // The reservation is the smaller of the source's size hint and kListReserveBytes / sizeof(T).
  // With sizeof(T) = 32 the cap is 32768 elements, so a large hint cannot reserve more than about
  // a megabyte up front.
  out.reserve(std::min(in.size_hint(), kListReserveBytes / sizeof(T)));
  for (bool first = true;; first = false) {
    bool more;
    if (!in.next_element(first, more)) return false;
    if (!more) break;
    // emplace_back returns a reference to the new default-constructed element, which on_element
    // fills directly.
    if (!on_element(out.emplace_back())) return false;
  }
  return in.end_array();
}

// --- Optional kinds: null and absence both leave the field empty. ---

template <class Src, class T, class Read>
bool read_optional(Src& in, std::optional<T>& out, Read&& read) {
  // take_null reports whether the value is null. A null resets out and reads nothing further.
  // Otherwise read decodes into a freshly emplaced T. An absent member never reaches this
  // function, so its field keeps the record's default.
  bool is_null;
  if (!in.take_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  // emplace destroys any earlier value and default-constructs a new T, so the value read replaces
  // rather than merges.
  return read(out.emplace());
}

template <class Src>
bool opt_string(Src& in, std::optional<std::string>& out) {
  return read_optional(in, out, [&](std::string& s) { return in.string(s); });
}
template <class Src>
bool opt_bool(Src& in, std::optional<bool>& out) {
  return read_optional(in, out, [&](bool& b) { return in.boolean(b); });
}
template <class Src>
bool opt_u64(Src& in, std::optional<uint64_t>& out) {
  return read_optional(in, out, [&](uint64_t& n) { return in.u64(n); });
}
// A null gives an empty optional, while [] gives a present but empty vector. Every element must be
// a string.
template <class Src>
bool opt_string_list(Src& in, std::optional<std::vector<std::string>>& out) {
  return read_optional(in, out, [&](std::vector<std::string>& list) {
    return read_list(in, list, [&](std::string& s) { return in.string(s); });
  });
}
// An object whose members are any values; a name met twice keeps the later.
template <class Src>
bool opt_map(Src& in, std::optional<JsonMap>& out) {
  // Unlike read_record, a repeated name here is accepted, and insert_or_assign keeps the later
  // value: {"a":1,"a":2} maps a to 2. Values of any kind are stored whole as json::Value.
  return read_optional(in, out, [&](JsonMap& map) {
    if (!in.begin_object("a map")) return false;
    // The reservation is capped at kMapReserveEntries whatever the source's size hint says.
    map.reserve(std::min(in.size_hint(), kMapReserveEntries));
    for (bool first = true;; first = false) {
      std::string_view name;
      bool more;
      if (!in.next_member(first, name, more)) return false;
      if (!more) break;
      std::string key(name);
      json::Value value;
      if (!in.member_value() || !in.any(value)) return false;
      map.insert_or_assign(std::move(key), std::move(value));
    }
    return in.end_object();
  });
}

// --- Records. Each decode() reads the whole object at the current value. ---

template <class Src>
bool decode(Src& in, FileVersion& out) {
  // f is the member's index in kFileVersionMembers, so the case order must follow that array: 0 is
  // id, 1 is type, and the default takes the last index, sha1. All three are required.
  return read_record(in, "struct FileVersion", kFileVersionMembers, all_required<3>(), out.extra, [&](int f) {
    switch (f) {
      case 0:
        return in.string(out.id);
      case 1:
        return in.string(out.type);
      default:
        return in.string(out.sha1);
    }
  });
}

template <class Src>
bool decode(Src& in, BoxMiniUserSummary& out) {
  // All four members are required strings. The default branch takes index 3, login.
  return read_record(in, "struct BoxMiniUserSummary", kBoxMiniUserSummaryMembers, all_required<4>(), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.id);
                         case 1:
                           return in.string(out.type);
                         case 2:
                           return in.string(out.name);
                         default:
                           return in.string(out.login);
                       }
                     });
}

// Null leaves the optional empty. Otherwise the decode overload for T reads the whole nested
// object.
template <class Src, class T>
bool opt_record(Src& in, std::optional<T>& out) {
  return read_optional(in, out, [&](T& record) { return decode(in, record); });
}

// A list whose elements must each be the record's object.
template <class Src, class T>
bool record_list(Src& in, std::vector<T>& out) {
  return read_list(in, out, [&](T& record) { return decode(in, record); });
}

template <class Src>
bool decode(Src& in, BoxPathEntry& out) {
  // Two members, id at index 0 and name at index 1, both required strings.
  return read_record(in, "struct BoxPathEntry", kBoxPathEntryMembers, all_required<2>(), out.extra,
                     [&](int f) { return f == 0 ? in.string(out.id) : in.string(out.name); });
}

template <class Src>
bool decode(Src& in, BoxPathCollection& out) {
  // total_count must be an unsigned 64-bit number, and entries a list of records of the entries
  // element type. Both are required.
  return read_record(in, "struct BoxPathCollection", kPathCollectionMembers, all_required<2>(), out.extra,
                     [&](int f) { return f == 0 ? in.u64(out.total_count) : record_list(in, out.entries); });
}

template <class Src>
bool decode(Src& in, BoxMiniItemEntry& out) {
  // required_mask({0, 1, 4}) = 19 requires id, type and name. The other seven members are
  // optional, so null and absence both leave them empty.
  return read_record(in, "struct BoxMiniItemEntry", kBoxMiniItemEntryMembers, required_mask({0, 1, 4}), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.id);
                         case 1:
                           return in.string(out.type);
                         case 2:
                           return opt_string(in, out.etag);
                         case 3:
                           return opt_string(in, out.sequence_id);
                         case 4:
                           return in.string(out.name);
                         case 5:
                           return opt_string(in, out.sha1);
                         case 6:
                           return opt_record(in, out.file_version);
                         case 7:
                           return opt_u64(in, out.size);
                         case 8:
                           return opt_string(in, out.modified_at);
                         default:
                           // The default branch takes the last index, 9, path_collection.
                           return opt_record(in, out.path_collection);
                       }
                     });
}

template <class Src>
bool decode(Src& in, PathCollection& out) {
  return read_record(in, "struct PathCollection", kPathCollectionMembers, all_required<2>(), out.extra,
                     [&](int f) { return f == 0 ? in.u64(out.total_count) : record_list(in, out.entries); });
}

template <class Src>
bool decode(Src& in, SharedLinkPermissions& out) {
  // The required mask is 0, so {} decodes with all three flags empty, and any subset may appear.
  return read_record(in, "struct SharedLinkPermissions", kSharedLinkPermissionsMembers, 0, out.extra, [&](int f) {
    switch (f) {
      case 0:
        return opt_bool(in, out.can_download);
      case 1:
        return opt_bool(in, out.can_preview);
      default:
        return opt_bool(in, out.can_edit);
    }
  });
}

template <class Src>
bool decode(Src& in, SharedLink& out) {
  // Eight members are required: indices 0 to 5, 9 (access) and 11 (permissions). The rest are
  // optional strings.
  return read_record(in, "struct SharedLink", kSharedLinkMembers, required_mask({0, 1, 2, 3, 4, 5, 9, 11}), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.url);
                         case 1:
                           return in.string(out.effective_access);
                         case 2:
                           return in.string(out.effective_permission);
                         case 3:
                           return in.boolean(out.is_password_enabled);
                         case 4:
                           return in.u64(out.download_count);
                         case 5:
                           return in.u64(out.preview_count);
                         case 6:
                           return opt_string(in, out.download_url);
                         case 7:
                           return opt_string(in, out.vanity_url);
                         case 8:
                           return opt_string(in, out.vanity_name);
                         case 9:
                           return in.string(out.access);
                         case 10:
                           return opt_string(in, out.unshared_at);
                         default:
                           // permissions is decoded with decode rather than opt_record, so no null
                           // check happens before its object is opened.
                           return decode(in, out.permissions);
                       }
                     });
}

template <class Src>
bool decode(Src& in, BoxPermissions& out) {
  // This pointer table is indexed by member position, so one lambda serves all twelve flags. Its
  // order must match kBoxPermissionsMembers. It lives on this frame, which outlasts the
  // read_record call that uses it.
  bool* const fields[] = {&out.can_delete,
                          &out.can_download,
                          &out.can_invite_collaborator,
                          &out.can_rename,
                          &out.can_set_share_access,
                          &out.can_share,
                          &out.can_annotate,
                          &out.can_comment,
                          &out.can_preview,
                          &out.can_upload,
                          &out.can_view_annotations_all,
                          &out.can_view_annotations_self};
  return read_record(in, "struct BoxPermissions", kBoxPermissionsMembers, all_required<12>(), out.extra,
                     [&](int f) { return in.boolean(*fields[f]); });
}

template <class Src>
bool decode(Src& in, BoxLock& out) {
  // All seven members are required. created_by (index 2) is a nested record read with its own
  // decode.
  return read_record(in, "struct BoxLock", kBoxLockMembers, all_required<7>(), out.extra, [&](int f) {
    switch (f) {
      case 0:
        return in.string(out.id);
      case 1:
        return in.string(out.type);
      case 2:
        return decode(in, out.created_by);
      case 3:
        return in.string(out.created_at);
      case 4:
        return in.string(out.expired_at);
      case 5:
        return in.boolean(out.is_download_prevented);
      default:
        return in.string(out.app_type);
    }
  });
}

template <class Src>
bool decode(Src& in, ScopeRestriction& out) {
  // scope is a required string, and object is a required nested record decoded by the overload for
  // its type.
  return read_record(in, "struct ScopeRestriction", kScopeRestrictionMembers, all_required<2>(), out.extra,
                     [&](int f) { return f == 0 ? in.string(out.scope) : decode(in, out.object); });
}

template <class Src>
bool decode(Src& in, ExpiringEmbedLink& out) {
  // All five members are required. restricted_to must be an array whose elements are each decoded
  // as records.
  return read_record(in, "struct ExpiringEmbedLink", kExpiringEmbedLinkMembers, all_required<5>(), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.access_token);
                         case 1:
                           return in.u64(out.expires_in);
                         case 2:
                           return in.string(out.token_type);
                         case 3:
                           return record_list(in, out.restricted_to);
                         default:
                           return in.string(out.url);
                       }
                     });
}

template <class Src>
bool decode(Src& in, WatermarkInfo& out) {
  // The only listed member is index 0, so the lambda ignores the index. The same holds for the
  // other one-member records below.
  return read_record(in, "struct WatermarkInfo", kWatermarkInfoMembers, all_required<1>(), out.extra,
                     [&](int) { return in.boolean(out.is_watermarked); });
}

template <class Src>
bool decode(Src& in, Classification& out) {
  return read_record(in, "struct Classification", kClassificationMembers, all_required<3>(), out.extra, [&](int f) {
    switch (f) {
      case 0:
        return in.string(out.name);
      case 1:
        return in.string(out.definition);
      default:
        return in.string(out.color);
    }
  });
}

template <class Src>
bool decode(Src& in, RepresentationContent& out) {
  return read_record(in, "struct RepresentationContent", kRepresentationContentMembers, all_required<1>(), out.extra,
                     [&](int) { return in.string(out.url_template); });
}

template <class Src>
bool decode(Src& in, RepresentationInfo& out) {
  return read_record(in, "struct RepresentationInfo", kRepresentationInfoMembers, all_required<1>(), out.extra,
                     [&](int) { return in.string(out.url); });
}

template <class Src>
bool decode(Src& in, RepresentationProperties& out) {
  return read_record(in, "struct RepresentationProperties", kRepresentationPropertiesMembers, all_required<3>(),
                     out.extra, [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.dimensions);
                         case 1:
                           return in.string(out.paged);
                         default:
                           return in.string(out.thumb);
                       }
                     });
}

template <class Src>
bool decode(Src& in, RepresentationStatus& out) {
  return read_record(in, "struct RepresentationStatus", kRepresentationStatusMembers, all_required<1>(), out.extra,
                     [&](int) { return in.string(out.state); });
}

template <class Src>
bool decode(Src& in, RepresentationEntry& out) {
  // Four of the five members are nested records (content, info, properties and status) decoded
  // directly. representation is a string, and all five are required.
  return read_record(in, "struct RepresentationEntry", kRepresentationEntryMembers, all_required<5>(), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return decode(in, out.content);
                         case 1:
                           return decode(in, out.info);
                         case 2:
                           return decode(in, out.properties);
                         case 3:
                           return in.string(out.representation);
                         default:
                           return decode(in, out.status);
                       }
                     });
}

template <class Src>
bool decode(Src& in, Representations& out) {
  // entries is the one required member and must be an array of records.
  return read_record(in, "struct Representations", kRepresentationsMembers, all_required<1>(), out.extra,
                     [&](int) { return record_list(in, out.entries); });
}

template <class Src>
bool decode(Src& in, BoxItemEntry& out) {
  // Bits 0, 1, 4, 10, 11, 16, 17, 18 and 21 require id, type, name, created_at, modified_at,
  // created_by, modified_by, owned_by and item_status. The default branch is index 42, so 43 names
  // fit within the one-word seen set.
  constexpr uint64_t kRequired = required_mask({0, 1, 4, 10, 11, 16, 17, 18, 21});
  return read_record(in, "struct BoxItemEntry", kBoxItemEntryMembers, kRequired, out.extra, [&](int f) {
    switch (f) {
      case 0:
        return in.string(out.id);
      case 1:
        return in.string(out.type);
      case 2:
        return opt_string(in, out.sequence_id);
      case 3:
        return opt_string(in, out.etag);
      case 4:
        return in.string(out.name);
      case 5:
        return opt_string(in, out.sha1);
      case 6:
        return opt_record(in, out.file_version);
      case 7:
        return opt_string(in, out.description);
      case 8:
        return opt_u64(in, out.size);
      case 9:
        return opt_record(in, out.path_collection);
      case 10:
        return in.string(out.created_at);
      case 11:
        return in.string(out.modified_at);
      case 12:
        return opt_string(in, out.trashed_at);
      case 13:
        return opt_string(in, out.purged_at);
      case 14:
        return opt_string(in, out.content_created_at);
      case 15:
        return opt_string(in, out.content_modified_at);
      case 16:
        return decode(in, out.created_by);
      case 17:
        return decode(in, out.modified_by);
      case 18:
        return decode(in, out.owned_by);
      case 19:
        return opt_record(in, out.shared_link);
      case 20:
        return opt_record(in, out.parent);
      case 21:
        return in.string(out.item_status);
      case 22:
        return opt_string(in, out.version_number);
      case 23:
        return opt_u64(in, out.comment_count);
      case 24:
        return opt_record(in, out.permissions);
      case 25:
        return opt_string_list(in, out.tags);
      case 26:
        return opt_record(in, out.lock);
      case 27:
        return opt_string(in, out.extension);
      case 28:
        return opt_bool(in, out.is_package);
      case 29:
        return opt_record(in, out.expiring_embed_link);
      case 30:
        return opt_record(in, out.watermark_info);
      case 31:
        return opt_bool(in, out.is_accessible_via_shared_link);
      case 32:
        return opt_string_list(in, out.allowed_invitee_roles);
      case 33:
        return opt_bool(in, out.is_externally_owned);
      case 34:
        return opt_bool(in, out.has_collaborations);
      case 35:
        // metadata goes through opt_map, so a repeated key inside it keeps the later value instead
        // of failing as a duplicate.
        return opt_map(in, out.metadata);
      case 36:
        return opt_string(in, out.expires_at);
      case 37:
        return opt_record(in, out.representations);
      case 38:
        return opt_record(in, out.classification);
      case 39:
        return opt_string(in, out.uploader_display_name);
      case 40:
        return opt_string(in, out.disposition_at);
      case 41:
        return opt_string_list(in, out.shared_link_permission_options);
      default:
        return opt_bool(in, out.is_associated_with_app_item);
    }
  });
}

template <class Src>
bool decode(Src& in, BoxFileVersionsOrder& out) {
  // by and direction, both required strings.
  return read_record(in, "struct BoxFileVersionsOrder", kBoxFileVersionsOrderMembers, all_required<2>(), out.extra,
                     [&](int f) { return f == 0 ? in.string(out.by) : in.string(out.direction); });
}

template <class Src>
bool decode(Src& in, BoxFileVersionFull& out) {
  // Only id and type are required. The other thirteen members are optional and may be null.
  return read_record(in, "struct BoxFileVersionFull", kBoxFileVersionFullMembers, required_mask({0, 1}), out.extra,
                     [&](int f) {
                       switch (f) {
                         case 0:
                           return in.string(out.id);
                         case 1:
                           return in.string(out.type);
                         case 2:
                           return opt_string(in, out.sha1);
                         case 3:
                           return opt_string(in, out.name);
                         case 4:
                           return opt_u64(in, out.size);
                         case 5:
                           return opt_string(in, out.created_at);
                         case 6:
                           return opt_string(in, out.modified_at);
                         case 7:
                           return opt_record(in, out.modified_by);
                         case 8:
                           return opt_string(in, out.trashed_at);
                         case 9:
                           return opt_record(in, out.trashed_by);
                         case 10:
                           return opt_string(in, out.restored_at);
                         case 11:
                           return opt_record(in, out.restored_by);
                         case 12:
                           return opt_string(in, out.purged_at);
                         case 13:
                           return opt_string(in, out.uploader_display_name);
                         default:
                           return opt_string(in, out.version_number);
                       }
                     });
}

template <class Src>
bool decode(Src& in, BoxFileVersionsPage& out) {
  // entries, total_count, limit and offset are required. order at index 4 is an optional nested
  // record.
  return read_record(in, "struct BoxFileVersionsPage", kBoxFileVersionsPageMembers, required_mask({0, 1, 2, 3}),
                     out.extra, [&](int f) {
                       switch (f) {
                         case 0:
                           return record_list(in, out.entries);
                         case 1:
                           return in.u64(out.total_count);
                         case 2:
                           return in.u64(out.limit);
                         case 3:
                           return in.u64(out.offset);
                         default:
                           return opt_record(in, out.order);
                       }
                     });
}

// A whole answer body: one record object, only whitespace around it.
template <class T>
json::Result<T> read_body(std::string_view body) {
  // The reader and the stream source share this frame, and the source reads through r, so r
  // outlives every call.
  json::Reader r(body);
  StreamSource in(r);
  // The result starts out holding a default T that decode fills in place.
  json::Result<T> result{T{}};
  // finish runs only after a successful decode and fails on any non-whitespace left over. On
  // either failure the partly filled T is dropped and the source's error becomes the result.
  if (!decode(in, result.value()) || !r.finish()) return json::Result<T>(in.error());
  return result;
}

}  // namespace kovo::box::internal

#endif  // KOVO_BOX_CLIENT_RECORD_DECODERS_H_
