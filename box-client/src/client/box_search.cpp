/*
 * Turns a BoxSearchQuery into the query parameters of Box's search endpoint and sends the search.
 * search_query_pairs walks the query's optional fields in a fixed order and adds a pair only for
 * the fields that are set. Lists and ranges are added only when they carry at least one value;
 * lists are joined with commas and ranges are written as "from,to". search_items hands each pair
 * to the request in that order, then decodes the answer into a search page.
 */
#include "box_client/client.h"
#include "box_client/search_query.h"
#include "common/json/writer.h"
#include "common/log/log.h"
#include "pipeline.h"

namespace kovo::box {

namespace {

// Example: {"pdf","docx"} becomes "pdf,docx"; an empty list gives an empty string, although
// add_list never passes one.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

void add_list(url::FormPairs& pairs, const char* key, const std::optional<std::vector<std::string>>& list) {
  // A list that is set but empty is skipped, just like an unset one.
  if (list && !list->empty()) pairs.emplace_back(key, join(*list));
}

void add_text(url::FormPairs& pairs, const char* key, const std::optional<std::string>& text) {
  if (text) pairs.emplace_back(key, *text);
}

void add_dates(url::FormPairs& pairs, const char* key, const std::optional<BoxSearchDateRange>& range) {
  // An open side is written as blank. Example: a range with only from set to F is sent as "F,".
  if (!range || (!range->from && !range->to)) return;
  pairs.emplace_back(key, range->from.value_or("") + "," + range->to.value_or(""));
}

// The metadata filter is sent as one JSON object string holding scope, template_key and a filters
// array whose values are copied one by one.
std::string metadata_filter_json(const BoxSearchMetadataFilter& f) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("scope");
  w.string(f.scope);
  w.key("template_key");
  w.string(f.template_key);
  w.key("filters");
  w.begin_array();
  for (const json::Value& v : f.filters) w.value(v);
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace

url::FormPairs search_query_pairs(const BoxSearchQuery& q) {
  url::FormPairs pairs;
  add_text(pairs, "query", q.query);
  add_text(pairs, "scope", q.scope);
  add_list(pairs, "file_extensions", q.file_extensions);
  add_dates(pairs, "created_at_range", q.created_at_range);
  add_dates(pairs, "updated_at_range", q.updated_at_range);
  // Sizes follow the same "lower,upper" form. Example: lower 1024 with no upper gives "1024,".
  if (q.size_range && (q.size_range->lower || q.size_range->upper)) {
    auto side = [](std::optional<uint64_t> v) { return v ? std::to_string(*v) : std::string(); };
    pairs.emplace_back("size_range", side(q.size_range->lower) + "," + side(q.size_range->upper));
  }
  add_list(pairs, "owner_user_ids", q.owner_user_ids);
  add_list(pairs, "recent_updater_user_ids", q.recent_updater_user_ids);
  add_list(pairs, "ancestor_folder_ids", q.ancestor_folder_ids);
  add_list(pairs, "content_types", q.content_types);
  add_text(pairs, "type", q.type);
  add_text(pairs, "trash_content", q.trash_content);
  if (q.mdfilters) pairs.emplace_back("mdfilters", metadata_filter_json(*q.mdfilters));
  add_text(pairs, "sort", q.sort);
  add_text(pairs, "direction", q.direction);
  if (q.limit) pairs.emplace_back("limit", std::to_string(*q.limit));
  if (q.include_recent_shared_links) {
    // The flag is written as "true" or "false" only when it is set; an unset flag is left out.
    pairs.emplace_back("include_recent_shared_links", *q.include_recent_shared_links ? "true" : "false");
  }
  add_list(pairs, "fields", q.fields);
  if (q.offset) pairs.emplace_back("offset", std::to_string(*q.offset));
  add_list(pairs, "deleted_user_ids", q.deleted_user_ids);
  add_dates(pairs, "deleted_at_range", q.deleted_at_range);
  return pairs;
}

namespace client {

BoxResult<BoxSearchItemsPage> BoxSearch::search_items(BoxSearchQuery query) const {
  constexpr std::string_view kTarget = "box_client::client::box_search";
  // Limit and offset are widened so debug_field formats them in the same way as in the other
  // listings.
  auto widen = [](std::optional<uint32_t> v) { return v ? std::optional<uint64_t>(*v) : std::nullopt; };
  const std::string limit_text = internal::debug_field(widen(query.limit));
  const std::string offset_text = internal::debug_field(widen(query.offset));
  // Only limit and offset are recorded; the search text and filters appear in neither the span nor
  // the log event.
  internal::OperationSpan span(kTarget, "search_items", {{"limit", limit_text}, {"offset", offset_text}});
  log::event(log::Level::Debug, kTarget, "search items",
             {{"request.limit", limit_text}, {"request.offset", offset_text}});
  internal::RequestBuilder req(core_, "GET", core_.api_base + "/search");
  // Pairs are added in the order search_query_pairs built them, and each one becomes a query
  // parameter.
  for (const auto& [key, value] : search_query_pairs(query)) req.query(key, value);
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  return internal::from_json(parse_box_search_items_page(*body));
}

}  // namespace client
}  // namespace kovo::box
