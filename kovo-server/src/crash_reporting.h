#pragma once
// The server's use of the crash-report client: start-up from SENTRY_*, the
// per-request transaction, and crash events for failures that end a request
// or the process.
//
//   if (int status = start_crash_reporting(); status != 0) return status;   // first thing in main
//   ... serve ...
//   stop_crash_reporting();   // flushes for at most 2 seconds
//
// Without SENTRY_DSN every function here does nothing. Reports never carry a
// request body, cookies, the Authorization header or any x-box-* /
// x-sharepoint-* header. Thread safety: after start_crash_reporting(), any
// function from any thread.
#include <cstdint>
#include <string_view>

#include "http/request_context.h"

namespace kovo_server {

// Reads SENTRY_DSN, SENTRY_RELEASE, SENTRY_ENVIRONMENT and installs the
// client. An address that does not parse writes "invalid value for DSN: "
// and the reason on standard error and gives a failure status (nothing else
// has happened yet); otherwise gives 0. Also routes std::terminate through a
// crash event.
int start_crash_reporting();
void stop_crash_reporting();

// One performance transaction "<method> <path>" for a finished request.
void report_request(const Request& request, unsigned status, std::int64_t start_unix_nanos);

// A crash event for a failure that ended the main body or a task.
void report_crash(std::string_view message);

// A crash event for a failure that ended a request's handler.
void report_request_crash(const Request& request, std::string_view message);

std::int64_t unix_nanos_now();

}  // namespace kovo_server
