/*
 * Describes the Graph error JSON through function-local static records and wraps that and every
 * other failure in a SharePointError, whose display() gives one line of text per kind.
 * parse_error_response is the path for an HTTP error reply. It tries to decode the body as a Graph
 * error envelope and returns a GraphApi error on success. On failure it logs the reader's message
 * and returns an Http error. Body text kept in either error first goes through error_body_text,
 * which makes it valid UTF-8 and caps its length.
 */
#include "sharepoint/error.h"

#include "common/json/writer.h"
#include "common/log/log.h"
#include "common/log/span.h"
#include "kovo_unicode/utf.h"

namespace sharepoint {

using kovo::json::field;
using kovo::json::Record;
using kovo::json::Tag;
using kovo::json::unknown_keys;

// The static is built on the first call and every later call returns the same record. Fields
// marked defaulted may be absent from the JSON, and keys not listed are collected in extra rather
// than rejected.
const Record<GraphApiInnerError>& json_record(Tag<GraphApiInnerError>) {
  static const Record<GraphApiInnerError> r("GraphApiInnerError", {
      field<&GraphApiInnerError::request_id>("request-id").defaulted(),
      field<&GraphApiInnerError::client_request_id>("client-request-id").defaulted(),
      field<&GraphApiInnerError::date>("date").defaulted(),
      unknown_keys<&GraphApiInnerError::extra>(),
  });
  return r;
}

const Record<GraphApiError>& json_record(Tag<GraphApiError>) {
  static const Record<GraphApiError> r("GraphApiError", {
      field<&GraphApiError::code>("code").defaulted(),
      field<&GraphApiError::message>("message").defaulted(),
      field<&GraphApiError::inner_error>("innerError").defaulted(),
      unknown_keys<&GraphApiError::extra>(),
  });
  return r;
}

// Unlike the other two records, error has neither .defaulted() nor an unknown_keys catch-all.
const Record<GraphApiErrorResponse>& json_record(Tag<GraphApiErrorResponse>) {
  static const Record<GraphApiErrorResponse> r("GraphApiErrorResponse", {
      field<&GraphApiErrorResponse::error>("error"),
  });
  return r;
}

namespace {
template <class T>
bool decode_object_only(kovo::json::Reader& r, T& out, std::string_view expected) {
  // Any value other than an object is refused before out is touched. out is then reset, so no
  // field from an earlier value in out can outlive the decode.
  if (r.peek() != '{') return r.fail_invalid_type_here(expected);
  out = T();
  return kovo::json::detail::decode_record(r, &out, json_record(Tag<T>{}).info());
}
template <class T>
void encode_object(kovo::json::Writer& w, const T& v) {
  w.begin_object();
  kovo::json::detail::encode_fields(w, &v, json_record(Tag<T>{}).info());
  w.end_object();
}
}  // namespace

}  // namespace sharepoint

bool kovo::json::Codec<sharepoint::GraphApiInnerError>::decode(Reader& r, sharepoint::GraphApiInnerError& out) {
  return sharepoint::decode_object_only(r, out, "struct GraphApiInnerError");
}
void kovo::json::Codec<sharepoint::GraphApiInnerError>::encode(Writer& w, const sharepoint::GraphApiInnerError& v) {
  sharepoint::encode_object(w, v);
}
bool kovo::json::Codec<sharepoint::GraphApiError>::decode(Reader& r, sharepoint::GraphApiError& out) {
  return sharepoint::decode_object_only(r, out, "struct GraphApiError");
}
void kovo::json::Codec<sharepoint::GraphApiError>::encode(Writer& w, const sharepoint::GraphApiError& v) {
  sharepoint::encode_object(w, v);
}

namespace sharepoint {

SharePointError SharePointError::upload_too_large(uint64_t size, uint64_t limit) {
  SharePointError e(Kind::UploadTooLarge, {});
  e.size_ = size;
  e.limit_ = limit;
  return e;
}

SharePointError SharePointError::graph_api(uint16_t status, std::string body, GraphApiErrorResponse details) {
  SharePointError e(Kind::GraphApi, std::move(body));
  e.status_ = status;
  e.details_ = std::move(details);
  return e;
}

// A missing value prints as None and a present one as Some( followed by the escaped text and ), so
// "code=None" and an empty code stay distinct in display().
std::string debug_optional(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(";
  kovo::json::append_escaped(out, *text);
  out += ")";
  return out;
}

std::string SharePointError::display() const {
  switch (kind_) {
    case Kind::GraphSdk: return "graph sdk error: " + text_;
    case Kind::Http: return "http error: " + text_;
    case Kind::GraphApi:
      return "graph api error: status=" + std::to_string(status_) + ", code=" + debug_optional(code()) +
             ", message=" + debug_optional(message());
    case Kind::OAuth: return "oauth error: " + text_;
    case Kind::OAuthInvalidGrant: return "oauth invalid_grant: " + text_;
    case Kind::UploadTooLarge:
      return "upload too large: " + std::to_string(size_) + " bytes exceeds small-upload limit of " +
             std::to_string(limit_) + " bytes";
    case Kind::UrlParse: return "url parse error: " + text_;
    case Kind::Io: return "io error: " + text_;
  }
  // Reached only when kind_ holds a value outside the listed enumerators.
  return {};
}

std::string lossy_utf8(std::string_view s) { return kovo::unicode::sanitize_utf8(s); }

// Sanitizing comes first, so the length check applies to the sanitized text rather than the raw
// bytes.
std::string error_body_text(std::string_view bytes) {
  std::string text = lossy_utf8(bytes);
  if (text.size() <= kMaxErrorBodyBytes) return text;
  size_t cut = kMaxErrorBodyBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) >> 6) == 2) --cut;
  std::string out = text.substr(0, cut);
  // The count reported is the raw body size, not the sanitized or truncated length.
  out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

SharePointError parse_error_response(uint16_t status, std::string_view body, const ErrorReaderStyle& style) {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, style.target, "parse_error_response", {});
  kovo::log::SpanScope scope(span);
  auto decoded = kovo::json::decode<GraphApiErrorResponse>(body);
  if (decoded) return SharePointError::graph_api(status, error_body_text(body), std::move(*decoded));
  const std::string reader_text = decoded.error().message_with_position();
  const std::string status_text = std::to_string(status);
  // The reader's message is logged alongside the status even though the returned error also
  // carries it, so the failure shows up in logs at Error level.
  kovo::log::event(kovo::log::Level::Error, style.target, style.event_message,
                   {{"error", reader_text, true}, {"status", status_text}});
  std::string text = "Failed to parse graph api error: " + reader_text;
  // style chooses whether the body itself may appear in the error text or only its size.
  if (style.body_length_only) {
    text += "; body_length: " + std::to_string(body.size());
  } else {
    text += "; body: " + error_body_text(body);
  }
  span.end();
  return SharePointError::http(std::move(text));
}

// Only display_text goes into the returned error; debug_text is written to the log and then
// dropped.
SharePointError wrap_graph_failure(std::string display_text, std::string_view debug_text) {
  kovo::log::event(kovo::log::Level::Error, "sharepoint::client", "Graph API call failed",
                   {{"error", debug_text, true}});
  return SharePointError::graph_sdk(std::move(display_text));
}

}  // namespace sharepoint
