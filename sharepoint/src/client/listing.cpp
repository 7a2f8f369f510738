// One page of a drive collection: children of the root or of a folder, the
// versions of a file, and the drive search.
#include "client/request.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "graph_url.h"
#include "sharepoint/client.h"

namespace sharepoint {

namespace {
// Log target for the paging and search calls. The same text is used by the item and transfer
// modules, so every drive call logs under one name.
constexpr std::string_view kTarget = "sharepoint::client::site_drive";
using kovo::log::Level;
}  // namespace

// Builds one page request under the site's drive, sends it with the Graph handle's client and
// token, and turns the collection reply into a GraphPage. item_id is used only to tag the
// body-read error event. A transport failure goes through wrap_graph_failure. A non-2xx status is
// handled by parse_collection_bytes.
template <class T>
Result<GraphPage<T>> SiteDrive::list_page(std::string_view relative, std::optional<uint64_t> top,
                                          const std::optional<std::string>& skip_token,
                                          std::optional<std::string_view> item_id) const {
  std::string url = graph_.endpoint + "/sites/" + detail::graph_segment(site_id_) + "/drive/" +
                    std::string(relative);
  std::vector<std::pair<std::string, std::string>> query;
  // Parameters are added only when given, $top before $skipToken. With neither, the URL gets no
  // "?" at all.
  if (top) query.emplace_back("$top", std::to_string(*top));
  if (skip_token) query.emplace_back("$skipToken", *skip_token);
  if (!query.empty()) url += "?" + kovo::url::form_serialize(query);
  // A fresh bearer request is built for each page, so a caller that follows pages sends the token
  // again each time.
  auto sent = graph_.http.send(detail::bearer_request("GET", std::move(url), graph_.access_token));
  if (auto* err = std::get_if<HttpError>(&sent)) return wrap_graph_failure(err->message, err->debug);
  const HttpResponse& reply = std::get<HttpResponse>(sent);
  if (reply.body_error) {
    if (item_id) {
      kovo::log::event(Level::Error, kTarget, "Failed to read response body",
                       {{"error", reply.body_error->debug, true}, {"item_id", *item_id, true}});
    } else {
      kovo::log::event(Level::Error, kTarget, "Failed to read response body", {{"error", reply.body_error->debug, true}});
    }
    return SharePointError::http(reply.body_error->message);
  }
  // parse_collection_bytes checks the status first, so an error reply returns here as the parsed
  // Graph error. Its body is never decoded as a page.
  auto page = parse_collection_bytes<T>(reply.status, reply.body);
  if (!page) return page.error();
  GraphPage<T> out;
  out.context = std::move(page->odata_context);
  // The nextLink is reduced to its top and skip token, so the caller can ask for the next page
  // through these same methods. An absent link leaves next_link empty.
  out.next_link = parse_next_link(page->odata_next_link);
  out.value = std::move(page->value);
  return out;
}

namespace {
// Writes the optional in the log style used for top, e.g. 25 becomes "Some(25)" and absence
// "None".
std::string top_text(std::optional<uint64_t> top) { return top ? "Some(" + std::to_string(*top) + ")" : "None"; }
}  // namespace

Result<GraphPage<DriveItem>> SiteDrive::list_root_children(std::optional<uint64_t> top,
                                                           const std::optional<std::string>& skip_token) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "list_root_children", {});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Fetching DriveItems under the root",
                   {{"top", top_text(top)}, {"skip_token", debug_optional(skip_token)}});
  // The root is addressed as the literal "root/children", with no item id segment. No id is passed
  // for error tagging.
  return list_page<DriveItem>("root/children", top, skip_token, std::nullopt);
}

Result<GraphPage<DriveItem>> SiteDrive::list_item_children(std::string_view item_id, std::optional<uint64_t> top,
                                                           const std::optional<std::string>& skip_token) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "list_item_children", {{"item_id", item_id, true}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Fetching DriveItems under the item",
                   {{"item_id", item_id, true}, {"top", top_text(top)}, {"skip_token", debug_optional(skip_token)}});
  // The item id is one graph_segment between "items/" and "/children". The raw id is passed on for
  // the body-error event.
  return list_page<DriveItem>("items/" + detail::graph_segment(item_id) + "/children", top, skip_token, item_id);
}

Result<GraphPage<DriveItemVersion>> SiteDrive::list_item_versions(std::string_view item_id,
                                                                  std::optional<uint64_t> top,
                                                                  const std::optional<std::string>& skip_token) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "list_item_versions", {{"item_id", item_id, true}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(Level::Debug, kTarget, "Fetching versions of DriveItem",
                   {{"item_id", item_id, true}, {"top", top_text(top)}, {"skip_token", debug_optional(skip_token)}});
  return list_page<DriveItemVersion>("items/" + detail::graph_segment(item_id) + "/versions", top,
                                     skip_token, item_id);
}

Result<GraphPage<DriveItem>> SiteDrive::search_drive_items(std::string_view query, std::optional<uint64_t> top,
                                                           const std::optional<std::string>& skip_token) const {
  kovo::log::Span span = kovo::log::Span::open(Level::Info, kTarget, "search_drive_items", {});
  kovo::log::SpanScope scope(span);
  // Only whether a skip token is present is logged here, and the query text is not logged.
  kovo::log::event(Level::Debug, kTarget, "Searching DriveItems",
                   {{"top", top_text(top)}, {"has_skip_token", skip_token ? "true" : "false"}});
  // An OData string literal: quotes doubled; the whole call is one segment.
  std::string literal = "search(q='";
  // Each single quote is written twice, so a query of it's becomes search(q='it''s').
  for (char c : query) {
    literal.push_back(c);
    if (c == '\'') literal.push_back('\'');
  }
  literal += "')";
  // The whole search(...) call passes through graph_segment as a single segment, not split into
  // path steps.
  return list_page<DriveItem>(detail::graph_segment(literal), top, skip_token, std::nullopt);
}

}  // namespace sharepoint
