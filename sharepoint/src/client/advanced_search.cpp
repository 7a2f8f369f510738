// Search across SharePoint through the Graph search API, for drive items.
#include <limits>

#include "client/request.h"
#include "common/json/record.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "kovo_unicode/utf.h"
#include "sharepoint/client.h"

namespace sharepoint {

namespace {

constexpr std::string_view kTarget = "sharepoint::client::advanced_search";
// The page size used when params.size is unset; `from` defaults to 0.
constexpr uint32_t kDefaultSize = 25;

// read_search_page skips a hit that has no resource.
struct Hit {
  std::optional<DriveItem> resource;
};
struct HitsContainer {
  std::vector<Hit> hits;
};
struct SearchResponseItem {
  std::vector<HitsContainer> hitsContainers;
};
struct SearchEnvelope {
  std::vector<SearchResponseItem> value;
};
// Totals are read by a second, separate decode of the same body; if that decode fails, the total
// stays 0.
struct TotalsContainer {
  uint64_t total = 0;
};
struct TotalsItem {
  std::vector<TotalsContainer> hitsContainers;
};
struct TotalsEnvelope {
  std::vector<TotalsItem> value;
};

using kovo::json::field;

// Every field in these tables is marked defaulted(), so a reply that omits a key gives an empty
// list or a total of 0 instead of a decode failure.
const Record<Hit>& json_record(Tag<Hit>) {
  static const Record<Hit> r("Hit", {field<&Hit::resource>("resource").defaulted()});
  return r;
}
const Record<HitsContainer>& json_record(Tag<HitsContainer>) {
  static const Record<HitsContainer> r("HitsContainer", {field<&HitsContainer::hits>("hits").defaulted()});
  return r;
}
const Record<SearchResponseItem>& json_record(Tag<SearchResponseItem>) {
  static const Record<SearchResponseItem> r("SearchResponseItem",
                                            {field<&SearchResponseItem::hitsContainers>("hitsContainers").defaulted()});
  return r;
}
const Record<SearchEnvelope>& json_record(Tag<SearchEnvelope>) {
  static const Record<SearchEnvelope> r("SearchEnvelope", {field<&SearchEnvelope::value>("value").defaulted()});
  return r;
}
const Record<TotalsContainer>& json_record(Tag<TotalsContainer>) {
  static const Record<TotalsContainer> r("TotalsContainer", {field<&TotalsContainer::total>("total").defaulted()});
  return r;
}
const Record<TotalsItem>& json_record(Tag<TotalsItem>) {
  static const Record<TotalsItem> r("TotalsItem", {field<&TotalsItem::hitsContainers>("hitsContainers").defaulted()});
  return r;
}
const Record<TotalsEnvelope>& json_record(Tag<TotalsEnvelope>) {
  static const Record<TotalsEnvelope> r("TotalsEnvelope", {field<&TotalsEnvelope::value>("value").defaulted()});
  return r;
}

// A KQL phrase. The text is the user's own search of their own files, so
// only its quotes are escaped; Graph reads everything else as written.
std::string quoted(std::string_view text) {
  // Only double quotes are escaped. For example, ab"c becomes "ab\"c", and backslashes are left as
  // written.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// For example, {fileExtension:pdf, fileExtension:docx} gives (fileExtension:pdf OR
// fileExtension:docx). Callers pass only non-empty lists.
std::string or_group(const std::vector<std::string>& terms) {
  std::string out = "(";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += " OR ";
    out += terms[i];
  }
  return out + ")";
}

}  // namespace

// Clauses are built in a fixed order (keyword, extensions, size, created, modified, sites) and
// joined with AND. With no clauses the query is "*". For example, keyword " report ", extensions
// {".pdf"} and min size 10 give "report" AND (fileExtension:pdf) AND size>=10.
std::string build_search_query(const AdvancedSearchParams& p) {
  std::vector<std::string> clauses;
  if (p.keyword) {
    // A keyword that is only whitespace adds no clause.
    std::string_view k = kovo::unicode::trim_white_space(*p.keyword);
    if (!k.empty()) clauses.push_back(quoted(k));
  }
  if (p.file_extensions) {
    std::vector<std::string> terms;
    for (std::string_view e : *p.file_extensions) {
      while (!e.empty() && e.front() == '.') e.remove_prefix(1);
      if (!e.empty()) terms.push_back("fileExtension:" + std::string(e));
    }
    if (!terms.empty()) clauses.push_back(or_group(terms));
  }
  if (p.size_range) {
    if (p.size_range->min) clauses.push_back("size>=" + std::to_string(*p.size_range->min));
    if (p.size_range->max) clauses.push_back("size<=" + std::to_string(*p.size_range->max));
  }
  if (p.created_at_range) {
    // Date strings are appended as given, without quotes or checks.
    if (p.created_at_range->from) clauses.push_back("created>=" + *p.created_at_range->from);
    if (p.created_at_range->to) clauses.push_back("created<=" + *p.created_at_range->to);
  }
  if (p.updated_at_range) {
    if (p.updated_at_range->from) clauses.push_back("lastModifiedTime>=" + *p.updated_at_range->from);
    if (p.updated_at_range->to) clauses.push_back("lastModifiedTime<=" + *p.updated_at_range->to);
  }
  if (p.site_ids) {
    std::vector<std::string> terms;
    for (const std::string& s : *p.site_ids) {
      // Site ids are quoted, and empty ids are skipped.
      if (!s.empty()) terms.push_back("site:" + quoted(s));
    }
    if (!terms.empty()) clauses.push_back(or_group(terms));
  }
  if (clauses.empty()) return "*";
  std::string out;
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) out += " AND ";
    out += clauses[i];
  }
  return out;
}

Result<AdvancedSearchPage> AdvancedSearch::search_advanced(AdvancedSearchParams params) const {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "search_advanced", {});
  kovo::log::SpanScope scope(span);
  const std::string query = build_search_query(params);
  const uint32_t from = params.from.value_or(0);
  const uint32_t size = params.size.value_or(kDefaultSize);
  // Trailing slashes are trimmed so the path joins with exactly one slash.
  std::string url = std::string(detail::trim_trailing_slashes(base_url_)) + "/search/query";
  kovo::log::event(kovo::log::Level::Debug, kTarget, "Searching driveItem via /search/query",
                   {{"from", std::to_string(from)}, {"size", std::to_string(size)}});

  // Written by hand: the member order of the request object is fixed.
  std::string body = "{\"requests\":[{\"entityTypes\":[\"driveItem\"],\"from\":" + std::to_string(from) +
                     ",\"query\":{\"queryString\":";
  // The query and the sort property are written as escaped JSON strings; the numbers come from
  // std::to_string.
  kovo::json::append_escaped(body, query);
  body += "},\"size\":" + std::to_string(size);
  if (params.sort) {
    body += ",\"sortProperties\":[{\"isDescending\":";
    body += params.sort->is_descending ? "true" : "false";
    body += ",\"name\":";
    kovo::json::append_escaped(body, params.sort->property);
    body += "}]";
  }
  body += "}]}";
  HttpRequest request = detail::bearer_request("POST", std::move(url), access_token_);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);

  auto sent = http_.send(request);
  if (auto* err = std::get_if<HttpError>(&sent)) {
    // The log gets the debug form of the error, with the libcurl code; the caller gets the display
    // form.
    kovo::log::event(kovo::log::Level::Error, kTarget, "search_advanced request failed", {{"error", err->debug, true}});
    return SharePointError::http(err->message);
  }
  const HttpResponse& reply = std::get<HttpResponse>(sent);
  // A body that failed to arrive is an Http error, whatever the status.
  if (reply.body_error) return SharePointError::http(reply.body_error->message);
  if (!detail::is_success(reply.status)) {
    // body_length_only makes the fallback error name the body's length instead of its content.
    return parse_error_response(reply.status, reply.body,
                                ErrorReaderStyle{kTarget, "Failed to parse graph error from /search/query", true});
  }
  return read_search_page(reply.body, from);
}

Result<AdvancedSearchPage> read_search_page(std::string_view body, uint32_t from) {
  auto envelope = kovo::json::decode<SearchEnvelope>(body);
  if (!envelope) {
    // The message carries the decode position, to help find where the reply broke.
    return SharePointError::http("Failed to parse search envelope: " + envelope.error().message_with_position());
  }
  AdvancedSearchPage page;
  page.items.reserve(4);
  // Items are flattened in reply order across every value entry and every container.
  for (SearchResponseItem& item : envelope->value) {
    for (HitsContainer& container : item.hitsContainers) {
      for (Hit& hit : container.hits) {
        if (hit.resource) page.items.push_back(std::move(*hit.resource));
      }
    }
  }
  auto totals = kovo::json::decode<TotalsEnvelope>(body);
  // Only the first container of the first value entry gives the total.
  if (totals && !totals->value.empty() && !totals->value.front().hitsContainers.empty()) {
    page.total = totals->value.front().hitsContainers.front().total;
  }
  // The count is clamped to the uint32 range before the addition.
  const uint64_t n = std::min<uint64_t>(page.items.size(), std::numeric_limits<uint32_t>::max());
  const uint64_t next = static_cast<uint64_t>(from) + n;
  // next_from counts only hits that had a resource. For example, from 25 with 25 items and total
  // 60 gives next_from 50; from 50 with 10 items reaches 60, which is not below the total, so
  // next_from stays unset.
  if (next < page.total && next <= std::numeric_limits<uint32_t>::max()) page.next_from = static_cast<uint32_t>(next);
  return page;
}

}  // namespace sharepoint
