/*
 * Sends one logical request through the transfer library and follows redirects itself rather than
 * leaving them to the library. On each hop the target URL is checked (https anywhere, plain http
 * only to loopback), header lines are built, and a Collected handler gathers the status, headers
 * and body. A redirect with a usable Location then rewrites the request for the next hop.
 * Authorization is removed when the hop changes origin, and the body and content headers are
 * removed when the redirect status requires a GET. reason_phrase maps status codes to their
 * standard phrases.
 */
#include "sharepoint/http.h"

#include "common/http_client/transfer.h"
#include "graph_url.h"
#include "kovo_unicode/utf.h"

namespace sharepoint {
namespace {

using kovo::unicode::to_ascii_lower;

// Both callbacks return true so the transfer always runs to the end; header lines are parsed by
// ResponseHead as they arrive.
struct Collected final : kovo::http::TransferHandler {
  kovo::http::ResponseHead head;
  std::string body;
  bool on_header_line(std::string_view line) override {
    head.add(line);
    return true;
  }
  bool on_body(std::string_view chunk) override {
    body.append(chunk);
    return true;
  }
};

// The first text is the bare library detail for display; the second wraps the numeric code and the
// detail in a debug form.
HttpError curl_error(const kovo::http::TransferOutcome& done) {
  return HttpError{done.detail, "CurlError { code: " + std::to_string(done.code) + ", message: \"" + done.detail + "\" }"};
}

// The URL as it may be sent, or the error that stops it.
std::variant<kovo::url::Url, HttpError> checked_url(const std::string& text) {
  kovo::url::ParseResult parsed = detail::parse_web_url(text);
  if (!parsed) return HttpError{"builder error: " + parsed.error(), "Url(\"" + parsed.error() + "\")"};
  kovo::url::Url& url = *parsed;
  // This check applies to the first URL and to every redirect target, so a redirect cannot move
  // the request onto plain http to another host.
  if (url.scheme == "http" && !url.is_loopback()) {
    return HttpError{"builder error: plain http is allowed only for loopback addresses",
                     "Url(\"plain http to a non-loopback host\")"};
  }
  return url;
}

// Resolves a Location header against the URL that answered with it.
std::optional<std::string> resolve_location(const kovo::url::Url& base, std::string_view location) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return std::string(location);
  if (location.rfind("//", 0) == 0) return base.scheme + ":" + std::string(location);
  if (!location.empty() && location.front() == '/') return base.origin() + std::string(location);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // The match is exact and case-sensitive. send lowercases every name first, so callers must ask
    // in lowercase, as in "location".
    if (n == name) return v;
  }
  return std::nullopt;
}

std::variant<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  HttpRequest current = request;
  // hop counts the redirects already followed; current is the request as rewritten by those
  // redirects.
  for (int hop = 0;; ++hop) {
    auto url = checked_url(current.url);
    if (auto* err = std::get_if<HttpError>(&url)) return *err;
    const kovo::url::Url& target = std::get<kovo::url::Url>(url);

    kovo::http::Easy easy;
    if (!easy.valid()) return HttpError{"client error: cannot create a transfer", "CurlInit"};
    kovo::http::TransferRequest transfer;
    for (const auto& [name, value] : current.headers) {
      // A name followed by ";" is the libcurl form for sending a header whose value is empty.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      // A CR or LF inside a line would let a value begin a header of its own, so such a request is
      // refused before anything is sent.
      if (line.find_first_of("\r\n") != std::string::npos) {
        return HttpError{"builder error: invalid header value", "InvalidHeaderValue"};
      }
      transfer.header_lines.push_back(std::move(line));
    }
    // libcurl would add these on its own; the requests carry only what the
    // operation asks for.
    bool has_type = false;
    for (const auto& header : current.headers) has_type = has_type || to_ascii_lower(header.first) == "content-type";
    // A name with a colon and nothing after it tells libcurl to drop a header it would otherwise
    // add itself.
    transfer.header_lines.push_back("Expect:");
    transfer.header_lines.push_back("Accept:");
    if (!has_type) transfer.header_lines.push_back("Content-Type:");
    transfer.method = current.method;
    transfer.url = target.serialize();
    // Dot segments in the path are sent as written rather than resolved away.
    transfer.path_as_is = true;
    // A loopback service is reached directly, whatever proxy the environment names.
    transfer.proxy = target.is_loopback() ? kovo::http::ProxyUse::kNone : kovo::http::ProxyUse::kEnvironment;
    transfer.connect_timeout = settings_.connect_timeout;
    transfer.total_timeout = settings_.total_timeout;
    if (current.body) {
      transfer.body = *current.body;
    } else if (current.method == "POST" || current.method == "PUT" || current.method == "PATCH") {
      // An empty request that still says so (Content-Length: 0).
      transfer.body = std::string_view();
    }
    Collected got;
    const kovo::http::TransferOutcome done = easy.perform(transfer, got);
    const long status = done.status;
    // With no status line seen, the failure is reported as a plain error. Once a status has
    // arrived, the reply is kept and the failure is attached as body_error.
    if (!done.ok() && (!got.head.status_seen() || status == 0)) return curl_error(done);

    HttpResponse reply;
    reply.status = static_cast<uint16_t>(status);
    reply.headers = got.head.take_fields();
    // Names are lowercased so header("location") and the erase_if calls below match whatever case
    // the server used.
    for (auto& field : reply.headers) field.first = to_ascii_lower(field.first);
    reply.body = std::move(got.body);
    if (!done.ok()) {
      reply.body_error = curl_error(done);
      return reply;
    }
    const bool redirect = kovo::http::is_redirect_status(reply.status);
    auto location = reply.header("location");
    if (!redirect || !location) return reply;
    // With max_redirects set to 2, hops 0 and 1 follow their redirects and a third redirect, seen
    // at hop 2, becomes an error. With 0, the first redirect is an error.
    if (hop >= settings_.max_redirects) {
      return HttpError{"error following redirect: too many redirects", "TooManyRedirects"};
    }
    auto next = resolve_location(target, *location);
    if (!next) return reply;  // a relative form we do not follow: the reply stands
    auto next_url = checked_url(*next);
    if (auto* err = std::get_if<HttpError>(&next_url)) return *err;
    // The bearer token is kept only while the hops stay on the origin that received it.
    if (std::get<kovo::url::Url>(next_url).origin() != target.origin()) {
      std::erase_if(current.headers, [](const auto& h) { return to_ascii_lower(h.first) == "authorization"; });
    }
    // When the status requires it, the method becomes GET and the body is dropped together with
    // the headers that described it.
    if (kovo::http::redirect_drops_body(reply.status, current.method)) {
      current.method = "GET";
      current.body.reset();
      std::erase_if(current.headers, [](const auto& h) {
        std::string n = to_ascii_lower(h.first);
        return n == "content-type" || n == "content-length";
      });
    }
    current.url = *next;
  }
}

// Codes not listed get the placeholder text rather than an empty view.
std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

}  // namespace sharepoint
