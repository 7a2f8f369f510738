#pragma once
// Sign-in to the identity platform: settings, PKCE, the authorize URL, the
// token endpoint's two grants and the browser flow with a loopback callback.
//
//   sharepoint::SharePointOAuthConfig config = sharepoint::default_oauth_config();
//   config.client_id = client_id;
//   auto tokens = sharepoint::run_local_oauth_flow_with_auto_webbrowser(config, launcher);
//
// No token, authorization code, PKCE verifier or refresh token is ever logged.
// Thread safety: every function may run on any thread; the flow blocks its
// caller until the sign-in ends (at most the time-out plus one token call).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/url/url.h"
#include "sharepoint/client.h"
#include "sharepoint/error.h"
#include "sharepoint/http.h"
#include "sharepoint/records.h"

namespace sharepoint {

inline constexpr std::chrono::seconds kDefaultCallbackWait{300};

struct SharePointOAuthConfig {
  std::string tenant;
  std::string client_id;
  std::string redirect_url;
  std::string scopes;     // separated by single spaces
  std::string authority;  // absolute URL, no path
  std::optional<std::chrono::milliseconds> timeout;  // callback wait; none: 300 s
  // How the token endpoint is called; its time limits keep a stuck endpoint
  // from holding the sign-in slot.
  HttpSettings token_http = SharePointSettings{}.token_http;
};

SharePointOAuthConfig default_oauth_config();

struct PkcePair {
  std::string verifier;   // 43 base64url characters
  std::string challenge;  // base64url(SHA-256(verifier)), 43 characters
};

// RFC 4648 section 5, no padding.
std::string base64url_encode(std::span<const uint8_t> bytes);
// Both abort the process with "OS CSPRNG must succeed" when the random source fails.
PkcePair generate_pkce_pair();
std::string generate_oauth_state();  // 22 characters

Result<kovo::url::Url> build_authorize_url(const SharePointOAuthConfig& config, std::string_view challenge,
                                           std::string_view state);

// ---------------------------------------------------------- token endpoint --

Result<TokenSuccessBody> exchange_authorization_code(const SharePointOAuthConfig& config, std::string_view code,
                                                     std::string_view verifier);
Result<TokenSuccessBody> refresh_access_token(const SharePointOAuthConfig& config, std::string_view refresh_token);
Result<TokenSuccessBody> parse_token_response(const HttpResponse& reply);

// ------------------------------------------------------------ browser flow --

// Opens a URL in the user's browser; gives the failure text when it cannot.
class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

// Runs `xdg-open <url>` (no shell) and waits for it to hand over.
class XdgOpenLauncher : public BrowserLauncher {
 public:
  std::optional<std::string> open(const std::string& url) override;
};

// The page the browser shows after a good callback (240 bytes).
std::string_view success_page();

// Binds the loopback listener, hands the authorize URL to `hand_off` once,
// waits for the browser's redirect and redeems the code.
Result<TokenSuccessBody> run_local_oauth_flow_with_callback(SharePointOAuthConfig config,
                                                            const std::function<void(const std::string&)>& hand_off);
// The same, with the URL opened by `launcher` (a failure to launch only warns).
Result<TokenSuccessBody> run_local_oauth_flow_with_auto_webbrowser(SharePointOAuthConfig config,
                                                                   BrowserLauncher& launcher);

}  // namespace sharepoint
