#include "kovo_server/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace kovo_server {
namespace {

class StderrSink final : public LogSink {
 public:
  explicit StderrSink(LogLevel minimum) : minimum_(minimum) {}

  bool enabled(LogLevel level, std::string_view) const override { return level >= minimum_; }

  void write(const LogEvent& event) override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto secs = time_point_cast<seconds>(now);
    const auto micros = duration_cast<microseconds>(now - secs).count();
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(micros));
    std::string line;
    line.reserve(96 + event.message.size());
    line.append(stamp).append(" ").append(level_text(event.level)).append(" ");
    line.append(event.target).append(": ").append(event.message);
    for (const LogField& f : event.fields) {
      line.append(" ").append(f.key).append("=").append(f.value);
    }
    line.push_back('\n');
    // One write per line keeps lines from different threads whole.
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  LogLevel minimum_;
};

std::atomic<std::shared_ptr<LogSink>>& current_sink() {
  static std::atomic<std::shared_ptr<LogSink>> sink{make_stderr_sink()};
  return sink;
}

}  // namespace

std::string_view level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "TRACE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return " INFO";
    case LogLevel::Warn:
      return " WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return " INFO";
}

std::shared_ptr<LogSink> make_stderr_sink(LogLevel minimum) { return std::make_shared<StderrSink>(minimum); }

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  std::shared_ptr<LogSink> sink = current_sink().load(std::memory_order_acquire);
  if (!sink || !sink->enabled(level, target)) return;
  sink->write(LogEvent{level, target, message, fields});
}

std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink) {
  if (!sink) sink = make_stderr_sink();
  return current_sink().exchange(std::move(sink), std::memory_order_acq_rel);
}

}  // namespace kovo_server
