#pragma once
// One HTTP exchange over libcurl, with the settings every client of this
// code base shares: only http and https, TLS peers and host names always
// verified, no signals, and the error text libcurl wrote for the failure.
// What a caller does with the head and body is its own: a handler sees each
// head line and body piece as it arrives and may stop the transfer.
//
//   kovo::http::Easy easy;
//   kovo::http::TransferRequest request;
//   request.url = "https://example.com/a";
//   request.header_lines = {"Accept: application/json"};
//   struct Keep : kovo::http::TransferHandler {
//     std::string body;
//     bool on_body(std::string_view piece) override { body += piece; return true; }
//   } keep;
//   kovo::http::TransferOutcome done = easy.perform(request, keep);
//   if (!done.ok()) log(done.detail); else use(done.status, keep.body);
//
// Thread safety: an Easy is used by one thread at a time; separate Easy
// objects run in parallel. A handle reused for the next request keeps its
// connections open.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo::http {

// Sees what one transfer brings. Each hook returns false to stop the
// transfer there (the outcome then says `stopped`).
class TransferHandler {
 public:
  virtual ~TransferHandler() = default;
  // Each raw head line as it arrives: status lines, fields and the blank
  // line that ends a head, with their line ends.
  virtual bool on_header_line(std::string_view line);
  // The default drops the body.
  virtual bool on_body(std::string_view chunk);
  // Asked between pieces and while nothing arrives (only when the request
  // asks for it with `watch_progress`).
  virtual bool keep_going();
};

enum class ProxyUse {
  kEnvironment,       // whatever the environment names
  kDirectToLoopback,  // the environment's, except for localhost, 127.0.0.1 and ::1
  kNone,              // never a proxy
};

// libcurl follows redirects itself, at most `most` in a row and only to
// `protocols` (a libcurl protocol list such as "https").
struct AutoRedirects {
  long most = 10;
  std::string protocols = "https";
};

struct TransferRequest {
  std::string method = "GET";  // "POST" without a body sends an empty one
  std::string url;
  // Lines as sent: "Name: value", "Name;" for an empty value, "Name:" to
  // leave out a header libcurl would add on its own.
  std::vector<std::string> header_lines;
  std::optional<std::string_view> body;  // must outlive perform()
  ProxyUse proxy = ProxyUse::kEnvironment;
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
  std::chrono::milliseconds total_timeout{0};    // 0: none
  // Fails a transfer that moves less than a byte a second for this long; 0: never.
  std::chrono::seconds stall_timeout{0};
  std::optional<AutoRedirects> follow;  // none: a redirect is the answer
  bool path_as_is = false;              // send "/./" and "/../" unchanged
  bool fail_on_http_error = false;      // a status of 400 or more is an error
  std::string range;                    // "from-" or "from-to"; empty: the whole body
  bool watch_progress = false;          // call keep_going() while the transfer runs
};

struct TransferOutcome {
  int code = 0;          // libcurl's result code; 0: the transfer completed
  std::string summary;   // the generic text of `code`
  std::string detail;    // what libcurl wrote about this failure, else `summary`
  long status = 0;       // the last response's status; 0 when none arrived
  bool stopped = false;  // a handler hook said stop
  bool ok() const { return code == 0; }
};

class Easy {
 public:
  Easy();
  ~Easy();
  Easy(Easy&& other) noexcept;
  Easy& operator=(Easy&& other) noexcept;
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  // False when libcurl could not give a handle (out of memory).
  bool valid() const { return handle_ != nullptr; }

  // Runs one request from a clean slate of settings.
  TransferOutcome perform(const TransferRequest& request, TransferHandler& handler);

  // The status and announced body length of the response being received,
  // for a handler that needs them before the transfer ends.
  long response_code() const;
  std::optional<uint64_t> content_length() const;

 private:
  void* handle_ = nullptr;
};

// The head of the response being received, fed line by line. A status line
// starts a new head (after a 1xx answer, or the next hop of a redirect).
class ResponseHead {
 public:
  enum class Line { kStatus, kField, kEnd, kOther };
  Line add(std::string_view line);

  long status() const { return status_; }
  bool status_seen() const { return status_seen_; }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  std::vector<std::pair<std::string, std::string>> take_fields() { return std::move(fields_); }
  // The first value of `name`, compared without regard to ASCII case.
  std::optional<std::string_view> field(std::string_view name) const;

 private:
  long status_ = 0;
  bool status_seen_ = false;
  std::vector<std::pair<std::string, std::string>> fields_;
};

// `reference` (a Location value: absolute, scheme-relative, absolute-path
// or relative) resolved against `base`; none when either does not parse.
std::optional<std::string> resolve_reference(const std::string& base, const std::string& reference);

// 301, 302, 303, 307 or 308.
bool is_redirect_status(long status);
// A 303, or a 301/302 answering a POST, is followed as a GET without the body.
bool redirect_drops_body(long status, std::string_view method);

}  // namespace kovo::http
