#pragma once
// Process-wide logging and trace export, set up once at the start of the
// server's main body.
//
//   kovo::telemetry::init_telemetry();   // before anything logs
//
// init_telemetry: installs the log filter from KOVO_SERVER_LOG (the default
// directives when it is absent or invalid), keeps log lines on standard
// error, and builds the OTLP exporter from the OTEL_* variables. It writes
// "OpenTelemetry OTLP exporter initialized" or "Failed to initialize OTLP
// exporter: <reason>" as a plain line on standard error; without an exporter
// the server simply runs without trace export. The exporter's batch thread
// lives as long as the process; nothing is flushed at exit.
//
// Calling it a second time is a programming error: it ends the process with
// a message and a failure status. Not thread-safe; call from the main body.
namespace kovo::telemetry {

void init_telemetry();

}  // namespace kovo::telemetry
