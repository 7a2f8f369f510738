/*
 * Connects the server to the process-wide CrashReporter. Start-up installs it from environment
 * settings and sets a terminate handler that writes to stderr, captures and flushes a crash, then
 * aborts. The per-request and crash reporters copy request details into a RequestInfo with the
 * query string cut off. Each of them does nothing while the reporter is disabled.
 */
#include "crash_reporting.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/telemetry/crash_report.h"

namespace kovo_server {

namespace {

using kovo::telemetry::CrashReporter;

kovo::telemetry::RequestInfo request_info(const Request& request) {
  kovo::telemetry::RequestInfo info;
  info.method = std::string(request.method_string());
  std::string_view target(request.target().data(), request.target().size());
  // Cuts at the first '?', so "/a/b?x=1" becomes "/a/b". Without a '?', find gives npos and substr
  // keeps the whole target.
  info.url = std::string(target.substr(0, target.find('?')));
  // Each header field is copied by name and value, in request order.
  for (const auto& field : request.base()) {
    info.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return info;
}

[[noreturn]] void on_terminate() {
  std::string message = "terminate called";
  // current_exception is null when terminate runs with no exception in flight, so the message
  // stays "terminate called".
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown exception";
    }
  }
  const std::string line = "kovo-server crashed: " + message + "\n";
  // A raw write on the descriptor bypasses stream buffers, so the line appears even though the
  // process aborts right after. The byte count is ignored.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  CrashReporter& reporter = CrashReporter::global();
  if (reporter.enabled()) {
    reporter.capture_crash(message, nullptr);
    // The two-second bound on the flush keeps a slow transport from holding off the abort without
    // limit.
    reporter.flush(std::chrono::seconds(2));
  }
  std::abort();
}

}  // namespace

std::int64_t unix_nanos_now() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

int start_crash_reporting() {
  auto settings = kovo::telemetry::crash_report_settings_from_environment();
  // A settings error returns 1 before install and set_terminate, so neither the reporter nor the
  // terminate handler is set up.
  if (auto* error = std::get_if<std::string>(&settings)) {
    const std::string line = "invalid value for DSN: " + *error + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    return 1;
  }
  // install runs before set_terminate, so on_terminate never finds the reporter missing.
  CrashReporter::install(std::get<kovo::telemetry::CrashReportSettings>(std::move(settings)));
  std::set_terminate(on_terminate);
  return 0;
}

void stop_crash_reporting() { CrashReporter::shutdown(); }

void report_request(const Request& request, unsigned status, std::int64_t start_unix_nanos) {
  CrashReporter& reporter = CrashReporter::global();
  if (!reporter.enabled()) return;
  reporter.send_transaction(request_info(request), status, start_unix_nanos, unix_nanos_now());
}

void report_crash(std::string_view message) {
  CrashReporter& reporter = CrashReporter::global();
  if (reporter.enabled()) reporter.capture_crash(message, nullptr);
}

void report_request_crash(const Request& request, std::string_view message) {
  CrashReporter& reporter = CrashReporter::global();
  if (!reporter.enabled()) return;
  const auto info = request_info(request);
  reporter.capture_crash(message, &info);
}

}  // namespace kovo_server
