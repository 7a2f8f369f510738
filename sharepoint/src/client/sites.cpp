// Site lookups: search, by id, by host name and path.
#include "client/get_json.h"
#include "common/log/span.h"
#include "graph_url.h"
#include "sharepoint/client.h"

namespace sharepoint {

namespace {
constexpr std::string_view kTarget = "sharepoint::client::sites";
// One error-reader style shared by every lookup in this module.
constexpr ErrorReaderStyle kErrorReader{kTarget, "Failed to parse graph error", false};

// Joins the trimmed base and relative with exactly one "/". relative is expected to start without
// a slash.
std::string sites_url(std::string_view base, std::string_view relative) {
  return std::string(detail::trim_trailing_slashes(base)) + "/" + std::string(relative);
}

// A server-relative path keeps its "/" steps; each step is one segment.
std::string encode_path(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // When no "/" remains, slash is npos and substr takes the rest of the path. For example,
    // "teams/a b" becomes graph_segment("teams") + "/" + graph_segment("a b"), so each step is
    // escaped on its own.
    out += detail::graph_segment(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}
}  // namespace

// Sends one GET and decodes the success body as a Site through send_for_record. Failures carry
// this module's log texts and the "Failed to parse response: " prefix.
Result<Site> send_graph_get_json(const HttpClient& http, std::string_view access_token, std::string_view url) {
  kovo::log::Span span =
      kovo::log::Span::open(kovo::log::Level::Info, kTarget, "send_graph_get_json", {{"url", url, true}});
  kovo::log::SpanScope scope(span);
  static constexpr detail::ReplyStyle kStyle{kTarget, "request failed", "Failed to read response body", kErrorReader,
                                             "Failed to parse response: "};
  return detail::send_for_record<Site>(http, detail::bearer_request("GET", std::string(url), access_token), kStyle);
}

// The site id is one graph_segment directly after "sites/".
Result<Site> Sites::get_site_by_id(std::string_view site_id) const {
  kovo::log::Span span =
      kovo::log::Span::open(kovo::log::Level::Info, kTarget, "get_site_by_id", {{"site_id", site_id, true}});
  kovo::log::SpanScope scope(span);
  return send_graph_get_json(http_, access_token_,
                             sites_url(base_url_, "sites/" + detail::graph_segment(site_id)));
}

Result<Site> Sites::get_site_by_path(std::string_view hostname, std::string_view server_relative_path) const {
  kovo::log::Span span = kovo::log::Span::open(
      kovo::log::Level::Info, kTarget, "get_site_by_path",
      {{"hostname", hostname, true}, {"server_relative_path", server_relative_path, true}});
  kovo::log::SpanScope scope(span);
  std::string_view path = server_relative_path;
  // At most one leading "/" is dropped, and ":/" below supplies the separator, so "/teams/x" and
  // "teams/x" yield the same URL.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The host name, then ":/" and the encoded path, address a site by host and server-relative
  // path.
  std::string relative = "sites/" + detail::graph_segment(hostname) + ":/" + encode_path(path);
  return send_graph_get_json(http_, access_token_, sites_url(base_url_, relative));
}

Result<std::vector<Site>> Sites::search_sites(std::string_view query, std::optional<uint64_t> top) const {
  const std::string top_text = top ? "Some(" + std::to_string(*top) + ")" : "None";
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "search_sites",
                                               {{"query", query, true}, {"top", top_text}});
  kovo::log::SpanScope scope(span);
  // The search text is a form parameter that form_serialize escapes along with the rest. $top
  // follows only when given.
  std::vector<std::pair<std::string, std::string>> pairs{{"search", std::string(query)}};
  if (top) pairs.emplace_back("$top", std::to_string(*top));
  std::string url = sites_url(base_url_, "sites") + "?" + kovo::url::form_serialize(pairs);
  static constexpr detail::ReplyStyle kStyle{kTarget, "search_sites request failed", "Failed to read search_sites body",
                                             kErrorReader, "Failed to parse sites collection: "};
  auto found = detail::send_for_record<SitesCollectionResponse>(
      http_, detail::bearer_request("GET", std::move(url), access_token_), kStyle);
  if (!found) return found.error();
  // The found count is logged only after a successful decode; a failure returns above without this
  // event.
  kovo::log::event(kovo::log::Level::Debug, kTarget, "search_sites returned",
                   {{"found", std::to_string(found->value.size())}});
  // Only the list of sites is returned, and the other fields of the collection reply are dropped.
  return std::move(found->value);
}

}  // namespace sharepoint
