// The OAuth side of the Box client: the sign-in settings, the OAuth client
// made from them, the authorize URL and the two grants at the token endpoint
// (authorization code, refresh token). The client authenticates with HTTP
// Basic; no PKCE, no scope.
//
//   kovo::box::BoxOAuthConfig config = kovo::box::BoxOAuthConfig::defaults();
//   config.client_id = id; config.client_secret = secret;
//   auto client = kovo::box::BoxOAuthClient::create(config);
//   if (!client.ok()) return client.error();
//   kovo::box::BoxResult<kovo::box::BoxOAuthTokens> tokens = client->exchange_refresh_token(refresh);
//
// Nothing here stores or logs a token, a code or the client secret. Every
// grant failure is the OAuth variant of BoxError with a fixed text.
// Thread safety: a BoxOAuthClient is immutable; exchanges may run from any
// thread.
#ifndef KOVO_BOX_CLIENT_OAUTH_H_
#define KOVO_BOX_CLIENT_OAUTH_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "box_client/endpoints.h"
#include "box_client/error.h"
#include "common/url/url.h"

namespace kovo::box {

namespace internal {
class HttpClient;
}

struct BoxOAuthConfig {
  std::string client_id;
  std::string client_secret;
  std::string redirect_url;
  std::string auth_url;
  std::string token_url;
  // Absent: the loopback sign-in waits 300 seconds.
  std::optional<std::chrono::nanoseconds> callback_timeout;

  // Empty client id and secret, the production endpoints.
  static BoxOAuthConfig defaults();
  static BoxOAuthConfig from_endpoints(const BoxEndpoints& endpoints);
};

struct BoxOAuthTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::chrono::seconds> expires_in;
};

struct AuthorizeUrl {
  std::string url;    // the full authorize URL
  std::string state;  // 22 URL-safe base64 characters, new for every call
};

class BoxOAuthClient {
 public:
  // Parses auth_url, token_url and redirect_url in that order; the first
  // that fails gives the Url error.
  static BoxResult<BoxOAuthClient> create(BoxOAuthConfig config);

  // The authorize URL keeps any query it has and gains response_type,
  // client_id, state and redirect_uri, in that order.
  AuthorizeUrl authorize_url() const;

  BoxResult<BoxOAuthTokens> exchange_code(const std::string& code) const;
  BoxResult<BoxOAuthTokens> exchange_refresh_token(const std::string& refresh_token) const;

  const std::string& redirect_url() const { return redirect_text_; }

 private:
  BoxOAuthClient() = default;
  BoxResult<BoxOAuthTokens> token_request(std::string body) const;

  std::string client_id_;
  std::string client_secret_;
  url::Url auth_url_;
  std::string token_text_;
  std::string redirect_text_;
  std::shared_ptr<internal::HttpClient> http_;
};

// Helpers of the grants, exposed for tests.
std::string base64_standard(std::string_view bytes);
std::string base64_url_no_pad(std::string_view bytes);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_OAUTH_H_
