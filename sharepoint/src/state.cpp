/*
 * Holds the SharePoint sign-in state: client id, settings, the default OAuth config, a browser
 * launcher and an optional clock. It derives from them the OAuth config used for refresh and
 * login, and the Graph clients. ensure_fresh_token takes a stored token with its expiry and gives
 * back one of three outcomes: the current token, a refreshed one, or a Revoked marker with no
 * token. run_sharepoint_login holds a mutex for the whole interactive flow.
 */
#include "sharepoint/state.h"

#include <chrono>

#include "common/log/log.h"
#include "common/log/span.h"

namespace sharepoint {

namespace {
constexpr std::string_view kTarget = "kovo_server::sharepoint_state";
}

// A null launcher becomes an XdgOpenLauncher. An empty now function makes now_secs read the system
// clock.
SharePointState::SharePointState(std::string client_id, SharePointSettings settings,
                                 std::shared_ptr<BrowserLauncher> launcher, std::function<int64_t()> now)
    : client_id_(std::move(client_id)),
      settings_(std::move(settings)),
      defaults_(default_oauth_config()),
      launcher_(launcher ? std::move(launcher) : std::make_shared<XdgOpenLauncher>()),
      now_(std::move(now)) {}

uint64_t SharePointState::now_secs() const {
  int64_t now = now_ ? now_()
                     : std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // Negative times are clamped to 0, so the unsigned arithmetic in ensure_fresh_token never wraps.
  return now < 0 ? 0 : static_cast<uint64_t>(now);
}

SharePointOAuthConfig SharePointState::oauth_config() const {
  // Starts from the defaults and overrides only client id, authority and token_http. Tenant,
  // scopes and redirect URL keep their default values.
  SharePointOAuthConfig c = defaults_;
  c.client_id = client_id_;
  c.authority = settings_.authority;
  c.token_http = settings_.token_http;
  return c;
}

SharePointClient SharePointState::build_graph_client(std::string_view access_token) const {
  return sharepoint::build_graph_client(settings_, access_token);
}

FreshToken SharePointState::ensure_fresh_token(std::string access_token, std::optional<std::string> refresh_token,
                                               std::optional<uint64_t> expires_at_unix_secs) const {
  const std::string expiry_text =
      expires_at_unix_secs ? "Some(" + std::to_string(*expires_at_unix_secs) + ")" : "None";
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "ensure_fresh_token",
                                               {{"expires_at_unix_secs", expiry_text}});
  kovo::log::SpanScope scope(span);
  FreshToken current;
  current.access_token = std::move(access_token);
  // Without a known expiry the token is returned as is and never refreshed.
  if (!expires_at_unix_secs) return current;
  const uint64_t now = now_secs();
  // A past expiry counts as zero remaining. For example, expiry 1000 at now 1200 gives 0, so a
  // refresh is tried.
  const uint64_t remaining = *expires_at_unix_secs > now ? *expires_at_unix_secs - now : 0;
  // A refresh happens only when at most kRenewWithinSeconds remain and a refresh token exists.
  if (remaining > kRenewWithinSeconds || !refresh_token) return current;

  auto refreshed = refresh_access_token(oauth_config(), *refresh_token);
  if (refreshed) {
    FreshToken fresh;
    fresh.kind = FreshToken::Kind::Refreshed;
    fresh.access_token = std::move(refreshed->access_token);
    fresh.refresh_token = refreshed->refresh_token ? std::move(*refreshed->refresh_token) : std::move(*refresh_token);
    // parse_token_response already drops a negative lifetime.
    fresh.expires_in = refreshed->expires_in ? static_cast<uint64_t>(*refreshed->expires_in) : kDefaultExpiresIn;
    // The expiry uses a fresh clock reading taken after the request returned.
    fresh.expires_at = now_secs() + fresh.expires_in;
    return fresh;
  }
  const SharePointError& error = refreshed.error();
  // A rejected grant yields Revoked with no token, so the caller cannot keep using the old pair.
  if (error.kind() == SharePointError::Kind::OAuthInvalidGrant) {
    kovo::log::event(kovo::log::Level::Warn, kTarget, "refresh_token revoked; clearing client storage",
                     {{"description", error.text(), true}});
    FreshToken revoked;
    revoked.kind = FreshToken::Kind::Revoked;
    return revoked;
  }
  // Any other failure returns the current token unchanged, even if it is already expired.
  kovo::log::event(kovo::log::Level::Warn, kTarget, "refresh_access_token failed; falling back to current token",
                   {{"error", error.display(), true}});
  return current;
}

Result<TokenSuccessBody> SharePointState::run_sharepoint_login() {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "login", {});
  kovo::log::SpanScope scope(span);
  // The lock is held across the whole browser flow, so a second login waits for the first to
  // finish.
  std::lock_guard<std::mutex> hold(login_lock_);
  return run_local_oauth_flow_with_auto_webbrowser(oauth_config(), *launcher_);
}

}  // namespace sharepoint
