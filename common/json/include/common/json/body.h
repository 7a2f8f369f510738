// Request-body acceptance and the reply envelope, free of any HTTP library.
//
// accept_json_body() is the whole body rule of the JSON routes: the
// Content-Type check (415), decoding with path tracking (400 for text that is
// not JSON, 422 for JSON that does not fit the record) and the trailing-bytes
// check. The HTTP layer sends a Rejection as a text/plain reply.
//
//   auto req = kovo::json::accept_json_body<LintCheckRequest>(content_type, body);
//   if (auto* rej = std::get_if<kovo::json::Rejection>(&req)) return send(rej->status, rej->body);
//   LintCheckRequest& r = std::get<LintCheckRequest>(req);
//   ...
//   kovo::json::ApiResponse reply{"success", std::move(tree), std::nullopt};
//   send(kovo::json::kEnvelopeStatus, kovo::json::kJsonContentType, kovo::json::write_api_response(reply));
//
// Thread safety: pure functions.
#ifndef KOVO_COMMON_JSON_BODY_H_
#define KOVO_COMMON_JSON_BODY_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/error.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/json/writer.h"

namespace kovo::json {

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";
inline constexpr int kEnvelopeStatus = 200;

// A refused request: HTTP status and the plain-text body (kTextContentType).
struct Rejection {
  int status = 400;
  std::string body;
};

// True for application/json and application/<anything>+json (any case,
// parameters ignored). The header value must be printable ASCII or tab.
bool is_json_content_type(std::optional<std::string_view> content_type);

// 415 "Expected request with `Content-Type: application/json`".
Rejection unsupported_media_type();
// 400 "Failed to buffer the request body: <reason>".
Rejection body_read_failed(std::string_view reason);
// 400 "Failed to parse the request body as JSON: <detail>" for syntax errors,
// 422 "Failed to deserialize the JSON body into the target type: <detail>"
// for data errors.
Rejection rejection_for(const Error& error);

template <class T>
using BodyResult = std::variant<T, Rejection>;

template <class T>
BodyResult<T> accept_json_body(std::optional<std::string_view> content_type, std::string_view body) {
  if (!is_json_content_type(content_type)) return unsupported_media_type();
  Result<T> r = decode<T>(body);
  if (!r.ok()) return rejection_for(r.error());
  return BodyResult<T>(std::in_place_index<0>, std::move(r.value()));
}

// The reply envelope: "status" always, "result" and "message" only when set
// (never null because absent). R is Value or a record with a table.
template <class R>
struct ApiResponseOf {
  std::string status;
  std::optional<R> result;
  std::optional<std::string> message;
};
using ApiResponse = ApiResponseOf<Value>;

// The envelope's body bytes, sent with kEnvelopeStatus and kJsonContentType.
template <class R>
std::string write_api_response(const ApiResponseOf<R>& resp) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  w.begin_object();
  w.key("status");
  w.string(resp.status);
  if (resp.result) {
    w.key("result");
    Codec<R>::encode(w, *resp.result);
  }
  if (resp.message) {
    w.key("message");
    w.string(*resp.message);
  }
  w.end_object();
  return out;
}

}  // namespace kovo::json

#endif  // KOVO_COMMON_JSON_BODY_H_
