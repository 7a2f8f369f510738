/*
 * Builds and sends Box API requests. RequestBuilder records its first failure in failed_; after
 * that each further step returns at once, and send hands back that error without touching the
 * transport. Otherwise send moves the built request into the handle's HTTP client, so each builder
 * sends once. The helpers around it build identifier URLs, map non-2xx answers through the shared
 * API error check, lay out the upload body with a random boundary, and format optional values for
 * spans.
 */
#include "pipeline.h"


#include <cstdio>

#include "common/url/form.h"
#include "common/url/url.h"
#include "kovo_unicode/utf.h"
#include "common/random/random.h"

namespace kovo::box::internal {

RequestBuilder::RequestBuilder(const HandleCore& core, std::string method, std::string url) : core_(core) {
  request_.method = std::move(method);
  url::ParseResult parsed = url::parse_url(url);
  if (!parsed) {
    failed_ = BoxError::http("builder error: " + parsed.error());
    return;
  }
  // The URL is kept as given once it parses, and its parsed form is discarded.
  request_.url = std::move(url);
  std::string bearer = "Bearer " + core_.access_token;
  // The bearer header is checked like any other header value, so an access token with characters a
  // header value may not hold fails the builder.
  if (!valid_header_value(bearer)) {
    failed_ = BoxError::http("builder error: invalid header value");
    return;
  }
  request_.headers.emplace_back("Authorization", std::move(bearer));
}

RequestBuilder& RequestBuilder::query(std::string_view key, std::string_view value) {
  if (failed_) return *this;
  std::string& u = request_.url;
  const size_t hash = u.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = u.substr(hash);
    u.resize(hash);
  }
  const size_t q = u.find('?');
  if (q == std::string::npos) {
    u += '?';
  } else if (q + 1 < u.size()) {
    u += '&';
  }
  u += url::form_encode(key);
  u += '=';
  u += url::form_encode(value);
  u += fragment;
  return *this;
}

RequestBuilder& RequestBuilder::json_body(std::string json) {
  if (failed_) return *this;
  bool has_type = false;
  for (const auto& [name, value] : request_.headers) {
    // A Content-Type set earlier through header() is kept as it is, whatever its letter case.
    if (unicode::equals_ignore_ascii_case(name, "content-type")) has_type = true;
  }
  if (!has_type) request_.headers.emplace_back("Content-Type", "application/json");
  request_.body = std::move(json);
  return *this;
}

RequestBuilder& RequestBuilder::multipart(std::string attributes, std::string_view file_name,
                                          std::string_view content) {
  if (failed_) return *this;
  const std::string boundary = new_boundary();
  // The Content-Type header is added without looking for one already present.
  request_.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  request_.body = multipart_form(boundary, attributes, file_name, content);
  return *this;
}

RequestBuilder& RequestBuilder::header(std::string name, std::string value) {
  if (failed_) return *this;
  if (!valid_header_value(value)) {
    failed_ = BoxError::http("builder error: invalid header value");
    return *this;
  }
  request_.headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

BoxResult<HttpResponse> RequestBuilder::send(BodySink* sink) {
  if (failed_) return *failed_;
  return core_.http->send(std::move(request_), sink);
}

std::string id_url(std::string_view base, std::string_view collection, std::string_view id,
                   std::string_view suffix) {
  std::string out(base);
  out += '/';
  out += collection;
  out += '/';
  // The id goes through encode_path_segment so that it forms one path segment.
  out += url::encode_path_segment(id, url::SegmentChars::kUnreserved);
  out += suffix;
  return out;
}

BoxResult<std::string> checked_body(BoxResult<HttpResponse> response) {
  if (!response.ok()) return response.error();
  HttpResponse& r = response.value();
  // Only statuses 200 to 299 pass. For example, a 204 yields its empty body.
  if (r.status >= 200 && r.status <= 299) return std::move(r.body);
  return api_error_from_response(r.status, parse_retry_after(r.headers), r.body);
}

BoxStatus checked_status(BoxResult<HttpResponse> response) {
  BoxResult<std::string> body = checked_body(std::move(response));
  if (!body.ok()) return body.error();
  return std::monostate{};
}

std::string multipart_form(std::string_view boundary, std::string_view attributes, std::string_view file_name,
                           std::string_view content) {
  // A CR or LF in the file name would end the part's header line and let
  // the name add headers of its own: they go out percent-encoded, as
  // browsers send them; quote and backslash are escaped.
  std::string name;
  for (char c : file_name) {
    switch (c) {
      case '\\':
        name += "\\\\";
        break;
      case '"':
        name += "\\\"";
        break;
      case '\r':
        name += "%0D";
        break;
      case '\n':
        name += "%0A";
        break;
      default:
        name.push_back(c);
    }
  }
  std::string out;
  // Reserves room for the content, the attributes, the escaped name, the four boundary copies and
  // about 160 bytes of fixed text.
  out.reserve(content.size() + attributes.size() + name.size() + 4 * boundary.size() + 160);
  out += "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n";
  out += attributes;
  out += "\r\n--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  out += name;
  out += "\"\r\n\r\n";
  out += content;
  out += "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

std::string new_boundary() {
  uint64_t words[4] = {0, 0, 0, 0};
  // A boundary only has to be unlikely in the body; on a failed source the
  // zero words still make a valid one.
  (void)kovo::random::fill(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(words), sizeof words));
  std::string out;
  char buf[17];
  for (int i = 0; i < 4; ++i) {
    // Each word becomes 16 zero-padded hex digits; buf holds those digits and the terminating
    // null. The result has 4 × 16 + 3 = 67 characters.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(words[i]));
    if (i > 0) out += '-';
    out += buf;
  }
  return out;
}

std::string debug_field(const std::optional<std::string>& v) { return debug_optional_text(v); }

// For example, 42 gives "Some(42)", and no value gives "None".
std::string debug_field(std::optional<uint64_t> v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }

std::string debug_field(std::optional<bool> v) {
  return v ? std::string("Some(") + (*v ? "true" : "false") + ")" : "None";
}

}  // namespace kovo::box::internal
