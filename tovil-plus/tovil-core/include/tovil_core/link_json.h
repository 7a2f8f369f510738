// Compact JSON of links (with their tokens, nested links included) and of
// abbreviation scopes: keys in field order, every key always written, absent
// optional values as null, enumerations by name.
//
//   std::string out;
//   tovil_core::write_link_json(link, out);   // {"link_type":"HouNm","offset":0,...}
//
// Writing into memory cannot fail. Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tovil_core/link.h"

namespace kovo::json {
class Writer;
}

namespace tovil_core {

// Appends the link's JSON object to `out`.
void write_link_json(const Link& link, std::string& out);
// The same through a writer, as the value of the member being written.
void write_link_json(const Link& link, kovo::json::Writer& w);
// Writes the member `key` of an open object: a JSON array of scope objects.
void write_scope_list_json(kovo::json::Writer& w, std::string_view key, const std::vector<Scope>& scopes);
// {"scope_type":...,"scope_list":[...],"error_message":...}
void write_scope_info_json(const ScopeInfo& info, kovo::json::Writer& w);
void write_jkg_level(JkgLevel v, kovo::json::Writer& w);
void write_hss_level(HssLevel v, kovo::json::Writer& w);

}  // namespace tovil_core
