#pragma once
// Transitional: the server logs through the structured-logging library
// (common/log/log.h, kovo::log::event). This header forwards the earlier
// entry points to it for route files written against them; new code uses
// kovo::log directly.
//
//   kovo_server::log_event(kovo_server::LogLevel::Warn, "kovo_server::auth", "rejected");
//   // same as kovo::log::event(kovo::log::Level::Warn, "kovo_server::auth", "rejected");
//
// A LogSink installed with set_log_sink() observes every event that passes
// the log filter (as a kovo::log::EventObserver); lines keep going to
// standard error. Thread safety: as kovo::log.
#include <initializer_list>
#include <memory>
#include <string_view>

#include "common/log/log.h"

namespace kovo_server {

using LogLevel = kovo::log::Level;
using kovo::log::level_text;

struct LogField {
  std::string_view key;
  std::string_view value;
};

struct LogEvent {
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::initializer_list<kovo::log::Field> fields;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void write(const LogEvent& event) = 0;
};

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<kovo::log::Field> fields = {});

// Installs `sink` as the event observer (nullptr removes it); gives the previous sink.
std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink);

}  // namespace kovo_server
