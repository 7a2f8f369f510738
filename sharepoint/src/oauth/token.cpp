// The token endpoint: authorization-code and refresh-token grants.
#include "common/log/log.h"
#include "sharepoint/oauth.h"

namespace sharepoint {

namespace {

constexpr std::string_view kTarget = "sharepoint::oauth::token";

std::string token_url(const SharePointOAuthConfig& config) {
  std::string_view authority = config.authority;
  while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  return std::string(authority) + "/" + config.tenant + "/oauth2/v2.0/token";
}

Result<TokenSuccessBody> post_form(const SharePointOAuthConfig& config,
                                   const std::vector<std::pair<std::string, std::string>>& form) {
  HttpRequest request;
  request.method = "POST";
  request.url = token_url(config);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = kovo::url::form_encode(form);
  auto sent = HttpClient(config.token_http).send(request);
  if (auto* err = std::get_if<HttpError>(&sent)) {
    return SharePointError::oauth("token endpoint request failed: " + err->message);
  }
  return parse_token_response(std::get<HttpResponse>(sent));
}

std::string status_text(uint16_t status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

// The body as text: a UTF-8 byte-order mark is dropped; other encodings are
// not expected from the endpoint and read as UTF-8 with replacements.
std::string body_text(const std::string& body) {
  std::string_view view = body;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return lossy_utf8(view);
}

}  // namespace

Result<TokenSuccessBody> parse_token_response(const HttpResponse& reply) {
  if (reply.body_error) {
    return SharePointError::oauth("failed to read token response body: " + reply.body_error->message);
  }
  const std::string text = body_text(reply.body);
  if (reply.status >= 200 && reply.status <= 299) {
    auto tokens = kovo::json::decode<TokenSuccessBody>(text);
    if (!tokens) {
      return SharePointError::oauth("failed to parse token success body: " + tokens.error().message_with_position());
    }
    // A negative lifetime means nothing usable: treat it as not given.
    if (tokens->expires_in && *tokens->expires_in < 0) tokens->expires_in.reset();
    return std::move(*tokens);
  }
  const std::string status = status_text(reply.status);
  auto error = kovo::json::decode<TokenErrorBody>(text);
  if (!error) {
    const std::string shown = error_body_text(text);
    kovo::log::event(kovo::log::Level::Warn, kTarget, "token endpoint returned non-JSON error body",
                     {{"status", status, true}, {"body", shown, true}});
    return SharePointError::oauth("token endpoint returned " + status + ": parse failed: " +
                                  error.error().message_with_position() + "; body=" + shown);
  }
  const std::string description = error->error_description.value_or("");
  kovo::log::event(kovo::log::Level::Warn, kTarget, "token endpoint returned error",
                   {{"status", status, true}, {"error", error->error, true}, {"error_description", description, true}});
  if (error->error == "invalid_grant") return SharePointError::oauth_invalid_grant(description);
  return SharePointError::oauth("token endpoint returned " + status + ": " + error->error + " (" +
                                error->error_description.value_or("no description") + ")");
}

Result<TokenSuccessBody> exchange_authorization_code(const SharePointOAuthConfig& config, std::string_view code,
                                                     std::string_view verifier) {
  return post_form(config, {{"client_id", config.client_id},
                            {"grant_type", "authorization_code"},
                            {"code", std::string(code)},
                            {"redirect_uri", config.redirect_url},
                            {"code_verifier", std::string(verifier)},
                            {"scope", config.scopes}});
}

Result<TokenSuccessBody> refresh_access_token(const SharePointOAuthConfig& config, std::string_view refresh_token) {
  return post_form(config, {{"client_id", config.client_id},
                            {"grant_type", "refresh_token"},
                            {"refresh_token", std::string(refresh_token)},
                            {"scope", config.scopes}});
}

}  // namespace sharepoint
