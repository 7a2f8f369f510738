/*
 * Runs one request per send over a pooled easy handle, following redirects hop by hop itself. Each
 * hop re-checks its URL, rebuilds the header lines and runs a Transfer, which parses the head and
 * routes the body: dropped for a redirect with Location, streamed to the sink for a final 2xx,
 * otherwise kept in memory. Once a hop's origin differs from the first, Authorization is left off
 * that hop and every later one. Handles come from and go back to a mutex-guarded idle list that
 * holds at most eight.
 */
#include "http_client.h"

#include "common/http_client/transfer.h"
#include "common/url/url.h"
#include "kovo_unicode/utf.h"

namespace kovo::box::internal {

namespace {

constexpr int kMaxRedirects = 10;
constexpr size_t kIdleHandles = 8;

struct Origin {
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;
  // Compared field by field; port is the explicit or scheme default port, so host and host:443
  // under https are one origin.
  bool operator==(const Origin&) const = default;
};

// What one hop collects: the head, and the body into memory or the sink.
struct Transfer final : http::TransferHandler {
  BodySink* sink = nullptr;
  bool to_sink = false;   // final 2xx with a sink
  bool discard = false;   // a redirect's body
  bool read_success_body = true;
  bool skipped = false;   // a 2xx body left unread on purpose
  http::ResponseHead head;
  std::string body;
  std::optional<BoxError> sink_error;

  bool on_header_line(std::string_view line) override {
    // Until the head is complete, and for a 1xx head, nothing is decided; only the final head
    // picks the body's route.
    if (head.add(line) != http::ResponseHead::Line::kEnd || head.status() < 200) return true;
    // A 3xx without Location is treated as a final response, so its body is kept and returned.
    discard = http::is_redirect_status(head.status()) && head.field("location").has_value();
    const bool success = !discard && head.status() >= 200 && head.status() <= 299;
    if (success && !read_success_body) {
      skipped = true;
      return false;  // stops the transfer here
    }
    to_sink = success && sink != nullptr;
    if (to_sink) {
      sink_error = sink->begin();
      // A begin error aborts the transfer; send reports sink_error ahead of the transfer failure
      // this causes.
      if (sink_error) return false;
    }
    return true;
  }

  bool on_body(std::string_view chunk) override {
    if (discard) return true;
    if (to_sink) {
      if (chunk.empty()) return false;
      sink_error = sink->write(chunk);
      return !sink_error;
    }
    body.append(chunk);
    return true;
  }
};

// Parses a URL the request may go to, or the Http error.
std::optional<BoxError> check_target(const std::string& text, Origin& origin) {
  url::ParseResult parsed = url::parse_url(text);
  if (!parsed) return BoxError::http("builder error: " + parsed.error());
  const url::Url& u = *parsed;
  if (u.scheme != "https" && u.scheme != "http") return BoxError::http("builder error: URL scheme is not allowed");
  // e.g. plain http to a loopback test server passes, while plain http to any other host fails.
  if (u.scheme == "http" && !url::is_loopback_host(u.host)) {
    return BoxError::http("builder error: plain http is allowed only to a loopback address");
  }
  origin = Origin{u.scheme, u.host, u.port_or_default()};
  return std::nullopt;
}

}  // namespace

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

http::Easy HttpClient::take_handle() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      http::Easy h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  // Pool empty: a new handle, which send checks with valid() before use.
  return http::Easy();
}

void HttpClient::give_back(http::Easy handle) {
  std::lock_guard lock(mutex_);
  // With eight handles already idle the returned one is dropped.
  if (idle_.size() < kIdleHandles) idle_.push_back(std::move(handle));
}

BoxResult<HttpResponse> HttpClient::send(HttpRequest request, BodySink* sink) {
  Origin first;
  // The first URL is checked before a handle is taken, and its origin is the one that keeps
  // Authorization.
  if (auto e = check_target(request.url, first)) return *e;
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_value(value)) return BoxError::http("builder error: invalid header value for " + name);
  }
  http::Easy easy = take_handle();
  if (!easy.valid()) return BoxError::http("could not create an HTTP client");
  // The handle goes back to the pool whichever way this call ends.
  struct Return {
    HttpClient* client;
    http::Easy* easy;
    // Runs on every return path, including errors raised on later hops.
    ~Return() { client->give_back(std::move(*easy)); }
  } give_back_on_exit{this, &easy};
  bool keep_auth = true;
  for (int hop = 0;; ++hop) {
    Origin origin;
    if (auto e = check_target(request.url, origin)) return *e;
    // Once false, keep_auth stays false even if a later redirect comes back to the first origin.
    if (!(origin == first)) keep_auth = false;
    http::TransferRequest hop_request;
    hop_request.method = request.method;
    hop_request.url = request.url;
    // In libcurl a bare "Expect:" line suppresses the Expect: 100-continue header it would
    // otherwise add for a body.
    hop_request.header_lines.push_back("Expect:");
    for (const auto& [name, value] : request.headers) {
      if (!keep_auth && unicode::equals_ignore_ascii_case(name, "authorization")) continue;
      hop_request.header_lines.push_back(name + ": " + value);
    }
    // A GET sends no body, whatever the request holds.
    if (request.body && request.method != "GET") hop_request.body = *request.body;
    hop_request.proxy = http::ProxyUse::kDirectToLoopback;
    Transfer t;
    t.sink = sink;
    t.read_success_body = request.read_success_body;
    const http::TransferOutcome done = easy.perform(hop_request, t);
    if (t.sink_error) return *t.sink_error;
    // A body skipped on purpose aborts the transfer, so its failed outcome is not an error.
    if (!done.ok() && !t.skipped) return BoxError::http("error sending request: " + done.detail);
    if (t.discard) {
      // hop counts from 0, so ten redirects in a row are followed and an eleventh fails.
      if (hop + 1 > kMaxRedirects) return BoxError::http("error following redirect: too many redirects");
      const std::string location(t.head.field("location").value_or(""));
      // A relative Location resolves against the current hop's URL, not the first request's.
      std::optional<std::string> next = http::resolve_reference(request.url, location);
      if (!next) return BoxError::http("error following redirect: invalid Location");
      request.url = *next;
      // 303, and 301/302 after a POST, continue as a GET without the body.
      if (http::redirect_drops_body(t.head.status(), request.method)) {
        // HEAD stays HEAD; only the body and any Content-Type header are dropped.
        if (request.method != "HEAD") request.method = "GET";
        request.body.reset();
        std::erase_if(request.headers, [](const auto& h) {
          return unicode::equals_ignore_ascii_case(h.first, "content-type");
        });
      }
      continue;
    }
    HttpResponse response;
    response.status = static_cast<uint16_t>(t.head.status());
    response.headers = t.head.take_fields();
    response.body = std::move(t.body);
    return response;
  }
}

}  // namespace kovo::box::internal
