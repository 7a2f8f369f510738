#pragma once
// The Box service: the credentials a /box request carries in its headers,
// the token refresh (ahead of expiry, or once after Box answered 401), the
// headers that hand refreshed tokens back, and one operation per /box route.
//
//   auto creds = box_credentials_from_headers(ctx.request(), BoxTokenSource::kBoxAccessTokenHeader);
//   if (!creds) return 401;
//   BoxFrameOutcome<BoxItemEntry> out = run_box_frame<BoxItemEntry>(state, *creds,
//       [&](const std::string& token) { return state.get_file(token, id); });
//
// The server keeps no Box tokens: every operation builds a Box client for
// the token it is given and drops it before it returns. Every call here
// blocks on the network; the route module runs it on the blocking pool.
//
// Thread safety: a BoxState is immutable after start-up and shared by every
// handler; all functions may run concurrently.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "box_client/client.h"
#include "box_client/endpoints.h"
#include "box_client/error.h"
#include "box_client/oauth.h"
#include "box_client/oauth_flow.h"
#include "token_headers.h"

namespace kovo_server {

using kovo::box::BoxError;
using kovo::box::BoxResult;

inline constexpr std::string_view kBoxRouteTarget = "kovo_server::routes::box_integration";
inline constexpr std::string_view kBoxStateTarget = "kovo_server::box_state";

// A token with fewer seconds than this left is refreshed before it is used.
inline constexpr int64_t kProactiveRefreshSeconds = 300;
// Page size of the two folder listings.
inline constexpr uint32_t kBoxListingPageSize = 100;

// Response headers of a refresh, in the order they are set.
using BoxHeaderList = std::vector<std::pair<std::string, std::string>>;

struct BoxRequestCredentials {
  std::string access_token;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> token_expires_at;  // Unix seconds
};

struct BoxClientCredentials {
  std::string client_id;
  std::string client_secret;
};

// Where the Box access token is read from. The /box routes use the
// x-box-access-token header: "Authorization" carries the server's own token.
enum class BoxTokenSource { kAuthorizationBearer, kBoxAccessTokenHeader };

std::optional<BoxRequestCredentials> box_credentials_from_headers(const HeaderLookup& headers, BoxTokenSource source);
std::optional<BoxClientCredentials> box_client_credentials_from_headers(const HeaderLookup& headers);

// A signed decimal number: optional "+" or "-", then digits only, in range.
std::optional<int64_t> parse_box_expiry(std::string_view text);

// The three "x-box-new-*" headers; empty when the access token is empty.
BoxHeaderList box_token_response_headers(const std::string& access_token,
                                         const std::optional<std::string>& refresh_token,
                                         std::optional<uint64_t> expires_in_secs);
BoxHeaderList box_token_response_headers(const kovo::box::BoxOAuthTokens& tokens);

// Whole seconds of a token lifetime; a negative one counts as 0.
std::optional<uint64_t> lifetime_seconds(const kovo::box::BoxOAuthTokens& tokens);

// What an existing item that blocks an upload is reported as.
struct BoxUploadConflict {
  std::string existing_file_id;
  std::optional<std::string> sha1;
  std::string error_code;
};

// The existing item named by a Box API error body ("context_info" ->
// "conflicts"), or nothing.
std::optional<BoxUploadConflict> upload_conflict_from_error(const BoxError& error);

// The content of an upload: standard alphabet, canonical "=" padding, zero
// unused bits, nothing else (no white space, no URL-safe symbols).
struct Base64Fault {
  std::string description;
};
std::variant<std::string, Base64Fault> decode_upload_content(std::string_view text);

// The result of the refresh-and-retry frame around one operation.
template <class T>
struct BoxFrameOutcome {
  BoxResult<T> result;
  BoxHeaderList token_headers;  // set when a refresh succeeded
};

class BoxState {
 public:
  // Production endpoints, xdg-open for the sign-in, the system clock.
  BoxState();
  // Tests: a loopback stand-in of Box, a fake browser, a fixed clock.
  BoxState(kovo::box::BoxEndpoints endpoints, std::shared_ptr<kovo::box::BrowserLauncher> launcher,
           std::function<int64_t()> unix_now);

  const kovo::box::BoxEndpoints& endpoints() const { return endpoints_; }
  // Seconds since the Unix epoch; 0 before 1970.
  int64_t unix_now() const { return clock_(); }

  kovo::box::BoxOAuthConfig oauth_config(const std::string& client_id, const std::string& client_secret) const;
  BoxResult<kovo::box::BoxOAuthTokens> refresh_box_tokens(const kovo::box::BoxOAuthConfig& config,
                                                          const std::string& refresh_token) const;
  // The token to use, and the tokens of a refresh made ahead of expiry.
  struct FreshToken {
    std::string access_token;
    std::optional<kovo::box::BoxOAuthTokens> refreshed;
  };
  BoxResult<FreshToken> ensure_fresh_box_token(const BoxRequestCredentials& creds) const;
  BoxResult<kovo::box::BoxOAuthTokens> sign_in(const BoxClientCredentials& creds) const;

  kovo::box::BoxClient client(std::string access_token) const;

  // Operations, one per route.
  BoxResult<kovo::box::BoxItemEntry> get_file(const std::string& token, const std::string& file_id) const;
  BoxResult<kovo::box::BoxFileVersionList> list_file_versions(const std::string& token,
                                                              const std::string& file_id) const;
  BoxResult<std::vector<kovo::box::BoxMiniItemEntry>> list_root_items(const std::string& token) const;
  BoxResult<std::vector<kovo::box::BoxMiniItemEntry>> list_folder_items(const std::string& token,
                                                                        const std::string& folder_id) const;
  BoxResult<kovo::box::BoxSearchItemsPage> search(const std::string& token, const std::string& query,
                                                  std::optional<uint32_t> limit,
                                                  std::optional<uint32_t> offset) const;
  BoxResult<std::string> download_file(const std::string& token, const std::string& file_id,
                                       const std::optional<std::string>& version) const;

 private:
  kovo::box::BoxEndpoints endpoints_;
  std::shared_ptr<kovo::box::BrowserLauncher> launcher_;
  std::function<int64_t()> clock_;
};

// Runs `op` with the token to use: refresh ahead of expiry, then one
// refresh and one more call after a Box 401 when the request carried a
// refresh token and nothing was refreshed before. Logs the frame's events.
template <class T, class Op>
BoxFrameOutcome<T> run_box_frame(const BoxState& state, const BoxRequestCredentials& creds, const Op& op);

namespace detail {
bool is_box_401(const BoxError& error);
void log_box_401_refresh();
void log_box_refresh_after_401_failed(const BoxError& error);
}  // namespace detail

template <class T, class Op>
BoxFrameOutcome<T> run_box_frame(const BoxState& state, const BoxRequestCredentials& creds, const Op& op) {
  BoxResult<BoxState::FreshToken> fresh = state.ensure_fresh_box_token(creds);
  if (!fresh.ok()) return {BoxResult<T>(fresh.error()), {}};
  if (fresh->refreshed) {
    BoxHeaderList headers = box_token_response_headers(*fresh->refreshed);
    return {op(fresh->access_token), std::move(headers)};
  }
  BoxResult<T> first = op(fresh->access_token);
  if (first.ok() || !detail::is_box_401(first.error()) || !creds.refresh_token) return {std::move(first), {}};
  detail::log_box_401_refresh();
  auto refreshed = state.refresh_box_tokens(state.oauth_config(creds.client_id, creds.client_secret),
                                            *creds.refresh_token);
  if (!refreshed.ok()) {
    detail::log_box_refresh_after_401_failed(refreshed.error());
    return {BoxResult<T>(refreshed.error()), {}};
  }
  BoxHeaderList headers = box_token_response_headers(*refreshed);
  return {op(refreshed->access_token), std::move(headers)};
}

}  // namespace kovo_server
