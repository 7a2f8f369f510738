#pragma once
// Crash reports: a small client of the crash-report service, configured from
// SENTRY_DSN, SENTRY_RELEASE and SENTRY_ENVIRONMENT, that sends crash events
// and one performance transaction per request to the address in the DSN.
//
//   auto settings = kovo::telemetry::crash_report_settings_from_environment();
//   if (auto* error = std::get_if<std::string>(&settings)) { die("invalid value for DSN: " + *error); }
//   kovo::telemetry::CrashReporter::install(std::get<kovo::telemetry::CrashReportSettings>(settings));
//   kovo::telemetry::CrashReporter::global().capture_crash("boom", nullptr);
//
// Without a DSN the client is installed but disabled: it sends and prints
// nothing. What is sent never contains a request body, a cookie, the
// "Authorization" header or any "x-box-*" / "x-sharepoint-*" header, and the
// query string is left out of request URLs (it can carry tokens).
//
// Delivery runs on one background thread with a bounded queue (further
// reports are dropped while it is full). Thread safety: every member may be
// called from any thread once install() has returned.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/log/span.h"
#include "common/telemetry/otlp.h"

namespace kovo::telemetry {

struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // between the host and the project id, with slashes; "/" at least
  std::string project_id;

  // "<scheme>://<host>[:<port>]<path>api/<project id>/envelope/"
  std::string envelope_url() const;
};

// "<scheme>://<public key>[:<secret>]@<host>[:<port>]/[<path>/]<project id>".
// Gives the reason when the text is not such an address.
std::variant<Dsn, std::string> parse_dsn(std::string_view text);

struct CrashReportSettings {
  std::optional<Dsn> dsn;              // absent: reporting is off
  std::optional<std::string> release;  // an empty release is kept
  std::string environment = "production";
  std::size_t max_breadcrumbs = 100;
  std::chrono::milliseconds shutdown_timeout{2000};
};

// SENTRY_DSN (unset, not UTF-8 or empty: off), SENTRY_RELEASE,
// SENTRY_ENVIRONMENT, read in this order. A DSN that does not parse gives
// the reason as the error.
std::variant<CrashReportSettings, std::string> crash_report_settings_from_environment(const Getenv& getenv_fn = nullptr);

// What a report may say about the request that was running.
struct RequestInfo {
  std::string method;
  std::string url;  // path only
  std::vector<std::pair<std::string, std::string>> headers;
};

// Drops the headers that may carry credentials: Authorization,
// Proxy-Authorization, Cookie, Set-Cookie, and every x-box-* or
// x-sharepoint-* header (names compared without regard to case).
std::vector<std::pair<std::string, std::string>> scrub_headers(
    const std::vector<std::pair<std::string, std::string>>& headers);

class CrashReporter {
 public:
  using Sender = std::function<std::optional<std::string>(const std::string& url,
                                                          const std::vector<std::pair<std::string, std::string>>& headers,
                                                          const std::string& envelope)>;

  // Binds the process-wide client; a later install replaces it (tests).
  // `sender` defaults to a libcurl POST.
  static void install(CrashReportSettings settings, Sender sender = nullptr);
  // Delivers what is queued (waiting at most the shutdown time-out) and
  // unbinds the client.
  static void shutdown();
  // The bound client, or a disabled one.
  static CrashReporter& global();

  bool enabled() const;
  void capture_crash(std::string_view message, const RequestInfo* request);
  void send_transaction(const RequestInfo& request, unsigned status, std::int64_t start_unix_nanos,
                        std::int64_t end_unix_nanos);
  // Waits until the queue is empty or `timeout` has passed; true when empty.
  bool flush(std::chrono::milliseconds timeout);

  ~CrashReporter();
  struct Impl;

 private:
  explicit CrashReporter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Formats one envelope (header line, item header line, payload) for `event`.
std::string make_envelope(const Dsn& dsn, std::string_view event_id, std::string_view type, std::string_view payload);

}  // namespace kovo::telemetry
