// The HTTP client behind every Box request, over libcurl. Internal to
// box-client: the public headers only forward-declare it.
//
// One request per send(), redirects followed here (at most ten in a row)
// so that each hop is checked: only http and https, plain http only to a
// loopback host, and the Authorization header is dropped for good once a
// hop leaves the first request's origin (scheme, host and port). No timeout
// of our own; the system proxy settings apply except to loopback hosts.
//
// Thread safety: send() may run on many threads at once; finished easy
// handles go back to a pool so that connections are reused.
#ifndef KOVO_BOX_CLIENT_HTTP_CLIENT_H_
#define KOVO_BOX_CLIENT_HTTP_CLIENT_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "box_client/error.h"
#include "common/http_client/transfer.h"

namespace kovo::box::internal {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  // False: a 2xx answer's body is not read at all (the transfer stops at
  // its head), so a broken or endless success body cannot fail the call.
  bool read_success_body = true;
};

struct HttpResponse {
  uint16_t status = 0;
  HeaderList headers;  // of the final response
  std::string body;    // empty when a sink took a 2xx body
};

// Takes the body of a final 2xx response piece by piece instead of memory.
// begin() runs once the head of that response is in, before any data.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual std::optional<BoxError> begin() = 0;
  virtual std::optional<BoxError> write(std::string_view chunk) = 0;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The final response, or the Http error (build, send, redirect or body
  // read failure) or the sink's own error.
  BoxResult<HttpResponse> send(HttpRequest request, BodySink* sink = nullptr);

 private:
  http::Easy take_handle();
  void give_back(http::Easy handle);

  std::mutex mutex_;
  std::vector<http::Easy> idle_;
};

// A header value must not hold a control character other than tab.
bool valid_header_value(std::string_view value);

}  // namespace kovo::box::internal

#endif  // KOVO_BOX_CLIENT_HTTP_CLIENT_H_
