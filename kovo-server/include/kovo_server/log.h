#pragma once
// The server's logging entry point: events with a level, a target (a module
// path such as "kovo_server::auth"), a message and optional fields.
//
// Every event goes through one process-wide LogSink. The default sink writes
// one line per event to standard error ("<UTC time>Z  WARN target: message
// key=value") and drops events below INFO. Standard output is never written.
// Swapping the sink is how the full structured-logging facility, or a test,
// takes over:
//
//   kovo_server::log_event(kovo_server::LogLevel::Warn, "kovo_server::auth", "rejected");
//   auto previous = kovo_server::set_log_sink(std::make_shared<MySink>());
//
// Thread safety: log_event() and set_log_sink() may be called from any thread;
// a sink must accept concurrent write() calls. Never pass a token, secret or
// document body as a message or field.
#include <initializer_list>
#include <memory>
#include <string_view>

namespace kovo_server {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

struct LogField {
  std::string_view key;
  std::string_view value;
};

struct LogEvent {
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::initializer_list<LogField> fields;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void write(const LogEvent& event) = 0;
};

// Five characters, right-aligned: "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view level_text(LogLevel level);

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

// Installs `sink` (nullptr restores the default) and gives the previous one.
std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink);

// The default standard-error sink, for sinks that add to it.
std::shared_ptr<LogSink> make_stderr_sink(LogLevel minimum = LogLevel::Info);

}  // namespace kovo_server
