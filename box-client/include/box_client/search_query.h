// The parameters of a Box search and their query pairs.
//
//   kovo::box::BoxSearchQuery q;
//   q.query = "契約書"; q.limit = 20;
//   kovo::url::FormPairs pairs = kovo::box::search_query_pairs(q);  // query, limit
//
// Every member is optional; an absent member, an empty list and a range
// with both sides absent write no pair. Pairs come in a fixed order (the
// member order below). Thread safety: value types and a pure function.
#ifndef KOVO_BOX_CLIENT_SEARCH_QUERY_H_
#define KOVO_BOX_CLIENT_SEARCH_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "common/url/form.h"

namespace kovo::box {

// Written "from,to", an absent side empty.
struct BoxSearchDateRange {
  std::optional<std::string> from;
  std::optional<std::string> to;
};

// Written "lower,upper" in decimal, an absent side empty.
struct BoxSearchSizeRange {
  std::optional<uint64_t> lower;
  std::optional<uint64_t> upper;
};

// Written as the compact object {"scope":…,"template_key":…,"filters":[…]}.
struct BoxSearchMetadataFilter {
  std::string scope;
  std::string template_key;
  std::vector<json::Value> filters;
};

struct BoxSearchQuery {
  std::optional<std::string> query;
  std::optional<std::string> scope;
  std::optional<std::vector<std::string>> file_extensions;
  std::optional<BoxSearchDateRange> created_at_range;
  std::optional<BoxSearchDateRange> updated_at_range;
  std::optional<BoxSearchSizeRange> size_range;
  std::optional<std::vector<std::string>> owner_user_ids;
  std::optional<std::vector<std::string>> recent_updater_user_ids;
  std::optional<std::vector<std::string>> ancestor_folder_ids;
  std::optional<std::vector<std::string>> content_types;
  std::optional<std::string> type;
  std::optional<std::string> trash_content;
  std::optional<BoxSearchMetadataFilter> mdfilters;
  std::optional<std::string> sort;
  std::optional<std::string> direction;
  std::optional<uint32_t> limit;
  std::optional<bool> include_recent_shared_links;
  std::optional<std::vector<std::string>> fields;
  std::optional<uint32_t> offset;
  std::optional<std::vector<std::string>> deleted_user_ids;
  std::optional<BoxSearchDateRange> deleted_at_range;
};

// At most 21 pairs, in member order.
url::FormPairs search_query_pairs(const BoxSearchQuery& query);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_SEARCH_QUERY_H_
