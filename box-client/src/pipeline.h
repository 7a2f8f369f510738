// The request pipeline every Box operation shares: URL from a base and a
// path with one-segment identifiers, the bearer header, form-encoded query
// pairs, a compact JSON or a multipart body, one send, and the status rule.
// Internal to box-client.
#ifndef KOVO_BOX_CLIENT_PIPELINE_H_
#define KOVO_BOX_CLIENT_PIPELINE_H_

#include <optional>
#include <string>
#include <string_view>

#include "box_client/client.h"
#include "box_client/error.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/log/span.h"
#include "http_client.h"

namespace kovo::box::internal {

// A request under construction; the first failed step is kept and comes
// out of send() as the Http error, with nothing sent.
class RequestBuilder {
 public:
  RequestBuilder(const HandleCore& core, std::string method, std::string url);
  RequestBuilder& query(std::string_view key, std::string_view value);
  // Compact JSON text; sets Content-Type application/json unless set.
  RequestBuilder& json_body(std::string json);
  // The two-part upload form: "attributes" (JSON text), then "file".
  RequestBuilder& multipart(std::string attributes, std::string_view file_name, std::string_view content);
  RequestBuilder& header(std::string name, std::string value);
  // A 2xx answer's body is not read (for operations that need none).
  RequestBuilder& skip_success_body() {
    request_.read_success_body = false;
    return *this;
  }
  BoxResult<HttpResponse> send(BodySink* sink = nullptr);

 private:
  const HandleCore& core_;
  HttpRequest request_;
  std::optional<BoxError> failed_;
};

// base + "/files/" + one encoded segment + suffix.
std::string id_url(std::string_view base, std::string_view collection, std::string_view id,
                   std::string_view suffix = {});

// The body of a 2xx answer, or the error (send failure, or the central
// response check with the Retry-After value for any other status).
BoxResult<std::string> checked_body(BoxResult<HttpResponse> response);
// Nothing for a 2xx answer (its body unread by the caller).
BoxStatus checked_status(BoxResult<HttpResponse> response);

template <class T>
BoxResult<T> from_json(json::Result<T> decoded) {
  if (!decoded.ok()) return box_error_from_json(decoded.error());
  return std::move(decoded.value());
}

// The multipart form text for `boundary` (exposed for tests of the layout).
std::string multipart_form(std::string_view boundary, std::string_view attributes, std::string_view file_name,
                           std::string_view content);
// Four random 64-bit numbers as 16 lower-case hex digits each, joined by "-".
std::string new_boundary();

// An INFO span current on this thread until the operation returns.
class OperationSpan {
 public:
  OperationSpan(std::string_view target, std::string_view name, std::initializer_list<log::Field> fields)
      : span_(log::Span::open(log::Level::Info, target, name, fields)), scope_(span_) {}
  ~OperationSpan() { span_.end(); }
  OperationSpan(const OperationSpan&) = delete;
  OperationSpan& operator=(const OperationSpan&) = delete;

 private:
  log::Span span_;
  log::SpanScope scope_;
};

// "Some(x)" / "None" for a span field.
std::string debug_field(const std::optional<std::string>& v);
std::string debug_field(std::optional<uint64_t> v);
std::string debug_field(std::optional<bool> v);

}  // namespace kovo::box::internal

#endif  // KOVO_BOX_CLIENT_PIPELINE_H_
