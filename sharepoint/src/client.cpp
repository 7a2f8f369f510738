/*
 * Builds a SharePointClient from settings and a bearer token, and makes the per-area handles (site
 * drive, advanced search, me, sites) from it. Each handle gets its own copies of the token, the
 * unparsed base URL and the Graph HTTP settings. Only the GraphClient endpoint uses the parsed,
 * slash-trimmed base URL, and it falls back to kDefaultGraphBaseUrl when parsing fails. Every
 * method opens an Info span so that its Debug event nests under it.
 */
#include "sharepoint/client.h"

#include "client/request.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "graph_url.h"

namespace sharepoint {

namespace {
constexpr std::string_view kTarget = "sharepoint::client";
}

SharePointClient build_graph_client(const SharePointSettings& settings, std::string_view access_token) {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "new", {});
  kovo::log::SpanScope scope(span);
  SharePointClient client;
  client.http_settings = settings.graph_http;
  client.access_token = std::string(access_token);
  // The GraphClient starts at the default base URL, so a base_url that fails to parse still leaves
  // a working endpoint.
  client.graph_client = GraphClient{std::string(kDefaultGraphBaseUrl), client.access_token, HttpClient(settings.graph_http)};
  kovo::url::ParseResult parsed = detail::parse_web_url(settings.graph_base_url);
  if (parsed) {
    // The endpoint is the parsed URL's serialized form with trailing slashes removed.
    client.graph_client.endpoint = std::string(detail::trim_trailing_slashes(parsed->serialize()));
  } else {
    kovo::log::event(kovo::log::Level::Warn, kTarget, "failed to parse base_url; keeping default GraphClient endpoint",
                     {{"error", parsed.error(), true}, {"base_url", settings.graph_base_url, true}});
  }
  // base_url keeps the setting exactly as given, even when it failed to parse; the handles built
  // from it get this raw value.
  client.base_url = settings.graph_base_url;
  return client;
}

SiteDrive SharePointClient::site_drive(std::string_view site_id) const {
  kovo::log::Span span =
      kovo::log::Span::open(kovo::log::Level::Info, kTarget, "site_drive", {{"site_id", site_id, true}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(kovo::log::Level::Debug, kTarget, "Initializing SiteDrive handle", {{"site_id", site_id, true}});
  // The SiteDrive gets its own copies of the GraphClient, token, base URL and HTTP settings, so it
  // does not depend on this client staying alive.
  return SiteDrive(graph_client, std::string(site_id), access_token, base_url, http_settings);
}

SiteDrive::SiteDrive(GraphClient graph_client, std::string site_id, std::string access_token, std::string base_url,
                     HttpSettings http_settings)
    : graph_(std::move(graph_client)),
      site_id_(std::move(site_id)),
      access_token_(std::move(access_token)),
      base_url_(std::move(base_url)),
      http_(http_settings) {
  // This target is the same literal as the default ErrorReaderStyle target, so the drive's events
  // and its error-reader events share one target.
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, "sharepoint::client::site_drive", "new",
                                               {{"site_id", site_id_, true}});
  kovo::log::SpanScope scope(span);
  kovo::log::event(kovo::log::Level::Debug, "sharepoint::client::site_drive", "Initializing SiteDrive");
}

AdvancedSearch SharePointClient::advanced_search() const {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "advanced_search", {});
  kovo::log::SpanScope scope(span);
  kovo::log::event(kovo::log::Level::Debug, kTarget, "Initializing AdvancedSearch handle");
  return AdvancedSearch(access_token, base_url, http_settings);
}

Me SharePointClient::me() const {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "me", {});
  kovo::log::SpanScope scope(span);
  kovo::log::event(kovo::log::Level::Debug, kTarget, "Initializing Me handle");
  return Me(access_token, base_url, http_settings);
}

Sites SharePointClient::sites() const {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "sites", {});
  kovo::log::SpanScope scope(span);
  kovo::log::event(kovo::log::Level::Debug, kTarget, "Initializing Sites handle");
  return Sites(access_token, base_url, http_settings);
}

}  // namespace sharepoint
