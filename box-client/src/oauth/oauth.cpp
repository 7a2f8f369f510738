/*
 * The client side of Box OAuth. It builds the authorize URL with a fresh random state and posts
 * form-encoded token requests (an authorization code or a refresh token) to the token URL with
 * HTTP Basic client credentials. create parses all three configured URLs once; it keeps the
 * authorize URL parsed and the token and redirect URLs as serialized text. A token response must
 * pass a status check, a Content-Type check and a JSON shape check before BoxOAuthTokens is
 * filled, and error bodies become one-line messages. One base64 routine serves both the padded
 * standard alphabet and the unpadded URL-safe one.
 */
#include "box_client/oauth.h"


#include "common/json/record.h"
#include "common/url/form.h"
#include "http_client.h"
#include "kovo_unicode/utf.h"
#include "pipeline.h"
#include "common/random/random.h"

namespace kovo::box {

namespace {

constexpr std::string_view kTarget = "box_client::oauth";

// Each full group of 3 bytes becomes 4 characters, so "Man" (0x4D616E) becomes "TWFu". The reserve
// is the padded length.
std::string base64(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                       uint32_t(uint8_t(bytes[i + 2]));
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // A tail of 1 byte gives 2 characters, as "M" gives "TQ", plus "==" when padding. A tail of 2
  // bytes gives 3 characters plus one "=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) {
      out += alphabet[(n >> 6) & 63];
    } else if (pad) {
      out += '=';
    }
    if (pad) out += '=';
  }
  return out;
}

std::string new_state() {
  std::uint8_t bytes[16] = {};
  // A state that cannot be unpredictable must not be sent at all.
  if (kovo::random::fill(bytes) != 0) std::abort();
  // 16 bytes are 5 full groups plus 1 byte, which encode to 20 + 2 = 22 URL-safe characters with
  // no padding.
  return base64_url_no_pad(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// A key that is present but null counts as absent, so the optional fields below may be null. The
// required ones are read with find, so a null there fails the is_string check.
const json::Value* member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

// For example, {"error":"invalid_grant","error_description":"x"} gives "Server returned error
// response: invalid_grant: x".
std::string error_answer_text(std::string_view body) {
  if (body.empty()) return "Other error: server returned empty error response";
  json::Result<json::Value> v = json::decode<json::Value>(body);
  if (!v.ok() || !v->is_object()) return "Failed to parse server response";
  const json::Value* code = v->find("error");
  const json::Value* description = member(*v, "error_description");
  const json::Value* uri = member(*v, "error_uri");
  if (code == nullptr || !code->is_string() || (description != nullptr && !description->is_string()) ||
      (uri != nullptr && !uri->is_string())) {
    return "Failed to parse server response";
  }
  std::string text = "Server returned error response: " + code->as_string();
  if (description != nullptr) text += ": " + description->as_string();
  if (uri != nullptr) text += " (see " + uri->as_string() + ")";
  return text;
}

BoxResult<BoxOAuthTokens> token_answer(const internal::HttpResponse& r) {
  // Any status but 200 is taken as an error answer, even another 2xx.
  if (r.status != 200) return BoxError::oauth(error_answer_text(r.body));
  for (const auto& [name, value] : r.headers) {
    // Only the first Content-Type header is checked, and no header at all passes. Only the first
    // 16 characters are compared, ignoring case, so "application/json; charset=utf-8" is accepted.
    if (!unicode::equals_ignore_ascii_case(name, "content-type")) continue;
    if (!unicode::equals_ignore_ascii_case(std::string_view(value).substr(0, 16), "application/json")) {
      return BoxError::oauth("Other error: unexpected response Content-Type: \"" + value +
                             "\", should be `application/json`");
    }
    break;
  }
  if (r.body.empty()) return BoxError::oauth("Other error: server returned empty response body");
  json::Result<json::Value> v = json::decode<json::Value>(r.body);
  const std::string kUnreadable = "Failed to parse server response";
  if (!v.ok() || !v->is_object()) return BoxError::oauth(kUnreadable);
  const json::Value* access = v->find("access_token");
  const json::Value* type = v->find("token_type");
  const json::Value* expires = member(*v, "expires_in");
  const json::Value* refresh = member(*v, "refresh_token");
  const json::Value* scope = member(*v, "scope");
  // expires_in must be an integer of unsigned kind. token_type and scope must have the right type,
  // but they are not stored.
  if (access == nullptr || !access->is_string() || type == nullptr || !type->is_string() ||
      (expires != nullptr && expires->kind() != json::Value::Kind::kUnsigned) ||
      (refresh != nullptr && !refresh->is_string()) || (scope != nullptr && !scope->is_string())) {
    return BoxError::oauth(kUnreadable);
  }
  BoxOAuthTokens tokens;
  tokens.access_token = access->as_string();
  if (refresh != nullptr) tokens.refresh_token = refresh->as_string();
  if (expires != nullptr) tokens.expires_in = std::chrono::seconds(static_cast<int64_t>(expires->as_unsigned()));
  return tokens;
}

}  // namespace

std::string base64_standard(std::string_view bytes) {
  return base64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string base64_url_no_pad(std::string_view bytes) {
  return base64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

BoxOAuthConfig BoxOAuthConfig::from_endpoints(const BoxEndpoints& e) {
  BoxOAuthConfig c;
  c.redirect_url = e.redirect_url;
  c.auth_url = e.authorize_url;
  c.token_url = e.token_url;
  return c;
}

BoxOAuthConfig BoxOAuthConfig::defaults() { return from_endpoints(BoxEndpoints{}); }

BoxResult<BoxOAuthClient> BoxOAuthClient::create(BoxOAuthConfig config) {
  url::ParseResult auth = url::parse_url(config.auth_url);
  if (!auth) return BoxError::url(auth.error());
  url::ParseResult token = url::parse_url(config.token_url);
  if (!token) return BoxError::url(token.error());
  url::ParseResult redirect = url::parse_url(config.redirect_url);
  if (!redirect) return BoxError::url(redirect.error());
  BoxOAuthClient client;
  client.client_id_ = std::move(config.client_id);
  client.client_secret_ = std::move(config.client_secret);
  client.auth_url_ = std::move(*auth);
  // The serialized redirect text is sent both in the authorize URL and in the code exchange, so
  // the two always carry the same value.
  client.token_text_ = token->serialize();
  client.redirect_text_ = redirect->serialize();
  client.http_ = std::make_shared<internal::HttpClient>();
  return client;
}

AuthorizeUrl BoxOAuthClient::authorize_url() const {
  AuthorizeUrl out;
  out.state = new_state();
  // The call works on a copy, so each call starts from the configured query.
  url::Url u = auth_url_;
  const std::string pairs = url::form_serialize(
      {{"response_type", "code"}, {"client_id", client_id_}, {"state", out.state}, {"redirect_uri", redirect_text_}});
  // A non-empty existing query is kept and the pairs go after "&". For example, "?lang=en" becomes
  // "?lang=en&response_type=code&…"; an empty or absent query is replaced by the pairs.
  u.query = u.query && !u.query->empty() ? *u.query + "&" + pairs : pairs;
  out.url = u.serialize();
  return out;
}

BoxResult<BoxOAuthTokens> BoxOAuthClient::token_request(std::string body) const {
  internal::HttpRequest request;
  request.method = "POST";
  request.url = token_text_;
  request.headers = {
      {"Accept", "application/json"},
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Authorization",
       "Basic " + base64_standard(url::form_encode(client_id_) + ":" + url::form_encode(client_secret_))},
  };
  request.body = std::move(body);
  BoxResult<internal::HttpResponse> response = http_->send(std::move(request));
  // The transport's own message could name the request; the text is fixed.
  if (!response.ok()) return BoxError::oauth("Request failed");
  return token_answer(response.value());
}

BoxResult<BoxOAuthTokens> BoxOAuthClient::exchange_code(const std::string& code) const {
  internal::OperationSpan span(kTarget, "exchange_code", {});
  return token_request(url::form_serialize(
      {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirect_text_}}));
}

BoxResult<BoxOAuthTokens> BoxOAuthClient::exchange_refresh_token(const std::string& refresh_token) const {
  internal::OperationSpan span(kTarget, "exchange_refresh_token", {});
  return token_request(url::form_serialize({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}}));
}

}  // namespace kovo::box
