// The error value of every Box client operation, the reading of a refused
// request's body (the central response check) and of the Retry-After header.
//
//   kovo::box::BoxError e = kovo::box::api_error_from_response(404, std::nullopt, body);
//   e.to_string();  // api error: status=404, code=Some("not_found"), message=Some("Not Found")
//   if (e.kind == kovo::box::BoxErrorKind::kApi && e.api->status == 401) refresh();
//
// Display texts are fixed prefixes followed by the cause: "io error: ",
// "http error: ", "api error: status=", "json parse error: ",
// "url parse error: ", "oauth error: ", "invalid response: ".
//
// Thread safety: value types and pure functions (the check may log).
#ifndef KOVO_BOX_CLIENT_ERROR_H_
#define KOVO_BOX_CLIENT_ERROR_H_

#include "common/result/result.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "box_client/api_records.h"
#include "common/json/error.h"

namespace kovo::box {

enum class BoxErrorKind : uint8_t { kIo, kHttp, kApi, kJson, kUrl, kOAuth, kInvalidResponse };

// The payload of the Api variant, fields in their fixed order.
struct BoxApiError {
  uint16_t status = 0;  // the HTTP status, not the body's "status"
  std::optional<std::string> code;
  std::optional<std::string> message;
  BoxApiErrorResponse error;  // the body, or the substitute record
  std::string raw_body;       // the body as UTF-8, invalid sequences replaced
  std::optional<uint64_t> retry_after_secs;
};

struct BoxError {
  BoxErrorKind kind = BoxErrorKind::kHttp;
  // Io, Http, Url, OAuth: the cause; Json: the reader's message with its
  // position; InvalidResponse: the message.
  std::string message;
  std::string raw_body;             // InvalidResponse only; never displayed
  std::optional<BoxApiError> api;   // Api only

  static BoxError io(std::string cause) { return {BoxErrorKind::kIo, std::move(cause), {}, {}}; }
  static BoxError http(std::string cause) { return {BoxErrorKind::kHttp, std::move(cause), {}, {}}; }
  static BoxError url(std::string cause) { return {BoxErrorKind::kUrl, std::move(cause), {}, {}}; }
  static BoxError oauth(std::string cause) { return {BoxErrorKind::kOAuth, std::move(cause), {}, {}}; }
  static BoxError invalid_response(std::string message, std::string raw_body) {
    return {BoxErrorKind::kInvalidResponse, std::move(message), std::move(raw_body), {}};
  }

  std::string to_string() const;
};

// "json parse error: " + the reader's message with " at line L column C"
// when the error carries a position (value-road errors carry none).
BoxError box_error_from_json(const json::Error& error);

// A value or the BoxError that ended the operation.
template <class T>
using BoxResult = kovo::Result<T, BoxError>;

// An operation that returns nothing on success.
using BoxStatus = BoxResult<std::monostate>;

// Response headers as received (names in any case).
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Seconds of the first Retry-After header: visible ASCII and tabs only,
// trimmed, an optional "+" then decimal digits that fit 64 bits; anything
// else (a date, "-5", "1.5", empty, overflow) gives nothing.
std::optional<uint64_t> parse_retry_after(const HeaderList& headers);

// The central response check for a status outside 200..299: always the Api
// variant. A body that is no Box error body logs one ERROR event (the body
// cut to kLoggedBodyLimit bytes) and gets the substitute record, whose
// message is the whole body.
BoxError api_error_from_response(uint16_t status, std::optional<uint64_t> retry_after, std::string_view body);

// At most this many bytes of an answer body go into a log line.
inline constexpr size_t kLoggedBodyLimit = 1024;

// An optional text the way the Api display writes it: None, or
// Some("...") with quotes, backslashes and controls escaped.
std::string debug_optional_text(const std::optional<std::string>& text);

}  // namespace kovo::box

#endif  // KOVO_BOX_CLIENT_ERROR_H_
