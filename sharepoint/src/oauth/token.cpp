// The token endpoint: authorization-code and refresh-token grants.
#include <iconv.h>

#include "common/log/log.h"
#include "common/url/form.h"
#include "kovo_unicode/utf.h"
#include "sharepoint/oauth.h"

namespace sharepoint {

namespace {

constexpr std::string_view kTarget = "sharepoint::oauth::token";

std::string token_url(const SharePointOAuthConfig& config) {
  std::string_view authority = config.authority;
  while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  return std::string(authority) + "/" + config.tenant + "/oauth2/v2.0/token";
}

// Sends the grant as a form-encoded POST through an HttpClient built from config.token_http. A
// transport failure becomes an OAuth error carrying the transport message. Any HTTP reply,
// whatever its status, goes to parse_token_response.
Result<TokenSuccessBody> post_form(const SharePointOAuthConfig& config,
                                   const std::vector<std::pair<std::string, std::string>>& form) {
  HttpRequest request;
  request.method = "POST";
  request.url = token_url(config);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = kovo::url::form_serialize(form);
  auto sent = HttpClient(config.token_http).send(request);
  if (auto* err = std::get_if<HttpError>(&sent)) {
    return SharePointError::oauth("token endpoint request failed: " + err->message);
  }
  return parse_token_response(std::get<HttpResponse>(sent));
}

// Joins the code with its reason phrase, for example 400 gives "400 " followed by
// reason_phrase(400). It is used in both the log fields and the error texts.
std::string status_text(uint16_t status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

// Converts `bytes` from `charset` to UTF-8 with iconv; nothing when the
// character set is unknown to iconv or the bytes do not convert.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 4 + 16, '\0');
  // iconv takes a non-const char** for its input and only advances that pointer through the bytes.
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* dst = out.data();
  size_t out_left = out.size();
  size_t rc = ::iconv(cd, &in, &in_left, &dst, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  // out_left is the unused tail of the buffer, so this keeps only the bytes iconv wrote.
  out.resize(out.size() - out_left);
  return out;
}

// The charset parameter of a Content-Type value, lower case, or empty.
std::string charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return {};
  std::string lower = kovo::unicode::to_ascii_lower(*content_type);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.erase(0, 1);
  return value;
}

// The body as text: a byte-order mark decides the encoding, else the
// charset of the Content-Type, else UTF-8; what does not decode becomes U+FFFD.
std::string body_text(const HttpResponse& reply) {
  std::string_view view = reply.body;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") return lossy_utf8(view.substr(3));
  std::string charset;
  if (view.substr(0, 2) == "\xFF\xFE") {
    charset = "UTF-16LE";
    view.remove_prefix(2);
  } else if (view.substr(0, 2) == "\xFE\xFF") {
    charset = "UTF-16BE";
    view.remove_prefix(2);
  } else {
    charset = charset_of(reply.header("content-type"));
  }
  // An empty charset means none was declared, and it is read as UTF-8 like the listed UTF-8 names,
  // with no iconv call.
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") {
    return lossy_utf8(view);
  }
  // Converted text is still passed through lossy_utf8. An unknown charset or a failed conversion
  // falls back to decoding the raw bytes.
  if (auto converted = convert_to_utf8(view, charset)) return lossy_utf8(*converted);
  return lossy_utf8(view);
}

}  // namespace

// A body read error is reported before the status is looked at. A 2xx reply decodes as
// TokenSuccessBody, and any other reply decodes as TokenErrorBody. invalid_grant gets its own
// error kind, which ensure_fresh_token uses to tell a revoked refresh token from other failures.
Result<TokenSuccessBody> parse_token_response(const HttpResponse& reply) {
  if (reply.body_error) {
    return SharePointError::oauth("failed to read token response body: " + reply.body_error->message);
  }
  const std::string text = body_text(reply);
  if (reply.status >= 200 && reply.status <= 299) {
    auto tokens = kovo::json::decode<TokenSuccessBody>(text);
    if (!tokens) {
      return SharePointError::oauth("failed to parse token success body: " + tokens.error().message_with_position());
    }
    // A negative lifetime means nothing usable: treat it as not given.
    if (tokens->expires_in && *tokens->expires_in < 0) tokens->expires_in.reset();
    return std::move(*tokens);
  }
  // The status text is computed once and shared by the log fields and the error message.
  const std::string status = status_text(reply.status);
  auto error = kovo::json::decode<TokenErrorBody>(text);
  if (!error) {
    // The body, as error_body_text renders it, is both logged and put into the returned message.
    const std::string shown = error_body_text(text);
    kovo::log::event(kovo::log::Level::Warn, kTarget, "token endpoint returned non-JSON error body",
                     {{"status", status, true}, {"body", shown, true}});
    return SharePointError::oauth("token endpoint returned " + status + ": parse failed: " +
                                  error.error().message_with_position() + "; body=" + shown);
  }
  // An absent description becomes "" for the log and for invalid_grant, while the generic message
  // below says "no description" instead.
  const std::string description = error->error_description.value_or("");
  kovo::log::event(kovo::log::Level::Warn, kTarget, "token endpoint returned error",
                   {{"status", status, true}, {"error", error->error, true}, {"error_description", description, true}});
  // The match is exact and case-sensitive. Any other error code takes the generic path.
  if (error->error == "invalid_grant") return SharePointError::oauth_invalid_grant(description);
  return SharePointError::oauth("token endpoint returned " + status + ": " + error->error + " (" +
                                error->error_description.value_or("no description") + ")");
}

// Redeems an authorization code. redirect_uri comes from the config, and code_verifier carries the
// caller's verifier for the PKCE exchange.
Result<TokenSuccessBody> exchange_authorization_code(const SharePointOAuthConfig& config, std::string_view code,
                                                     std::string_view verifier) {
  return post_form(config, {{"client_id", config.client_id},
                            {"grant_type", "authorization_code"},
                            {"code", std::string(code)},
                            {"redirect_uri", config.redirect_url},
                            {"code_verifier", std::string(verifier)},
                            {"scope", config.scopes}});
}

// The refresh grant carries no redirect_uri or verifier. The reply may leave out refresh_token,
// and ensure_fresh_token then keeps the old one.
Result<TokenSuccessBody> refresh_access_token(const SharePointOAuthConfig& config, std::string_view refresh_token) {
  return post_form(config, {{"client_id", config.client_id},
                            {"grant_type", "refresh_token"},
                            {"refresh_token", std::string(refresh_token)},
                            {"scope", config.scopes}});
}

}  // namespace sharepoint
