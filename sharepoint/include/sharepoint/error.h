#pragma once
// The one error type of the SharePoint code, the Graph error reply and the
// reader that turns a failed Graph reply into an error.
//
//   sharepoint::SharePointError e = sharepoint::parse_error_response(404, body);
//   std::string text = e.display();  // "graph api error: status=404, code=..."
//
// Thread safety: value types and pure functions (the reader logs one event).
#include "common/result/result.h"
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/json/record.h"
#include "common/json/value.h"

namespace sharepoint {

struct GraphApiInnerError {
  std::optional<std::string> request_id;
  std::optional<std::string> client_request_id;
  std::optional<std::string> date;
  std::map<std::string, kovo::json::Value> extra;
};

struct GraphApiError {
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<GraphApiInnerError> inner_error;
  std::map<std::string, kovo::json::Value> extra;
};

struct GraphApiErrorResponse {
  GraphApiError error;
};

const kovo::json::Record<GraphApiInnerError>& json_record(kovo::json::Tag<GraphApiInnerError>);
const kovo::json::Record<GraphApiError>& json_record(kovo::json::Tag<GraphApiError>);
const kovo::json::Record<GraphApiErrorResponse>& json_record(kovo::json::Tag<GraphApiErrorResponse>);

}  // namespace sharepoint

// Graph's error object and its inner error come only as JSON objects (no
// positional array form).
template <>
struct kovo::json::Codec<sharepoint::GraphApiInnerError> {
  static bool decode(Reader& r, sharepoint::GraphApiInnerError& out);
  static void encode(Writer& w, const sharepoint::GraphApiInnerError& v);
};
template <>
struct kovo::json::Codec<sharepoint::GraphApiError> {
  static bool decode(Reader& r, sharepoint::GraphApiError& out);
  static void encode(Writer& w, const sharepoint::GraphApiError& v);
};

namespace sharepoint {

class SharePointError {
 public:
  enum class Kind : uint8_t { GraphSdk, Http, GraphApi, OAuth, OAuthInvalidGrant, UploadTooLarge, UrlParse, Io };

  static SharePointError graph_sdk(std::string text) { return SharePointError(Kind::GraphSdk, std::move(text)); }
  static SharePointError http(std::string text) { return SharePointError(Kind::Http, std::move(text)); }
  static SharePointError oauth(std::string text) { return SharePointError(Kind::OAuth, std::move(text)); }
  static SharePointError oauth_invalid_grant(std::string description) {
    return SharePointError(Kind::OAuthInvalidGrant, std::move(description));
  }
  static SharePointError url_parse(std::string parser_text) { return SharePointError(Kind::UrlParse, std::move(parser_text)); }
  static SharePointError io(std::string os_text) { return SharePointError(Kind::Io, std::move(os_text)); }
  static SharePointError upload_too_large(uint64_t size, uint64_t limit);
  static SharePointError graph_api(uint16_t status, std::string body, GraphApiErrorResponse details);

  Kind kind() const { return kind_; }
  // The carried text of GraphSdk, Http, OAuth, OAuthInvalidGrant, UrlParse, Io.
  const std::string& text() const { return text_; }
  // GraphApi only.
  uint16_t status() const { return status_; }
  const std::optional<std::string>& code() const { return details_.error.code; }
  const std::optional<std::string>& message() const { return details_.error.message; }
  const std::string& body() const { return text_; }
  const GraphApiErrorResponse& details() const { return details_; }
  // UploadTooLarge only.
  uint64_t size() const { return size_; }
  uint64_t limit() const { return limit_; }

  // The fixed display text of the kind ("http error: ...").
  std::string display() const;

 private:
  SharePointError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  uint16_t status_ = 0;
  GraphApiErrorResponse details_;
  uint64_t size_ = 0;
  uint64_t limit_ = 0;
};

// A value or a SharePointError.
template <class T>
using Result = kovo::Result<T, SharePointError>;
using Status = Result<std::monostate>;
inline Status success() { return Status(std::monostate{}); }

// `None` or `Some("text")` with the text escaped.
std::string debug_optional(const std::optional<std::string>& text);

// The text of a body for errors and logs: UTF-8 with invalid sequences as
// U+FFFD, cut to kMaxErrorBodyBytes (at a character boundary) with a note of
// the full length, so that a huge error page can neither flood a log nor an
// error reply.
inline constexpr size_t kMaxErrorBodyBytes = 2048;
std::string lossy_utf8(std::string_view bytes);
std::string error_body_text(std::string_view bytes);

// How one module's reader of Graph error replies logs and words its fallback.
struct ErrorReaderStyle {
  std::string_view target = "sharepoint::client::site_drive";
  std::string_view event_message = "Failed to parse graph api error response";
  bool body_length_only = false;  // the fallback names the body length, not the body
};

// A reply whose status is not a success: GraphApi when the body is a Graph
// error object, else Http "Failed to parse graph api error: <reader error>;
// body: <body>" (logged at ERROR).
SharePointError parse_error_response(uint16_t status, std::string_view body, const ErrorReaderStyle& style = {});

// A failure of the Graph request layer: logs "Graph API call failed" and
// gives GraphSdk.
SharePointError wrap_graph_failure(std::string display_text, std::string_view debug_text);

}  // namespace sharepoint
