#pragma once
// The small HTTP client of the SharePoint code, over libcurl.
//
//   sharepoint::HttpClient client;
//   auto reply = client.send({"GET", url, {{"Authorization", "Bearer " + token}}, std::nullopt});
//   if (!reply.ok()) log(reply.error().debug);
//
// Rules that hold for every request:
// - only https, or plain http to a loopback address (127.0.0.0/8, ::1,
//   localhost), is sent; redirects are checked the same way;
// - redirects (at most `max_redirects`) are followed here, not by libcurl,
//   and an "Authorization" header never follows a redirect to another origin;
// - the whole reply body is read into memory.
// Header values are never logged by this layer.
//
// Thread safety: a client is immutable; send() may run on many threads at once
// (each call uses its own libcurl handle).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sharepoint {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", "PATCH", "DELETE"
  std::string url;     // absolute
  HeaderList headers;
  std::optional<std::string> body;  // none: no body at all
};

// A failure of the HTTP layer: `message` is the display form, `debug` adds
// the libcurl code name.
struct HttpError {
  std::string message;
  std::string debug;
};

struct HttpResponse {
  uint16_t status = 0;
  HeaderList headers;  // names in lower case, of the final reply
  std::string body;
  // Set when the status line and headers arrived but the body did not
  // (connection closed early, time-out while reading).
  std::optional<HttpError> body_error;

  // The value of the first header `name` (lower case), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpSettings {
  int max_redirects = 10;
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds total_timeout{0};  // 0: no limit
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings = {}) : settings_(settings) {}

  // The reply (whatever its status), or the error when none arrived.
  std::variant<HttpResponse, HttpError> send(const HttpRequest& request) const;

  const HttpSettings& settings() const { return settings_; }

 private:
  HttpSettings settings_;
};

// The standard reason phrase of a status ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(uint16_t status);

}  // namespace sharepoint
