/*
 * Forwards server log events to the log library and lets one LogSink at a time receive them.
 * set_log_sink swaps the stored sink under a mutex and installs an observer that passes each event
 * to the sink only when the sink's enabled check accepts its level and target.
 */
#include "kovo_server/log.h"

#include <mutex>

namespace kovo_server {

namespace {

class SinkObserver final : public kovo::log::EventObserver {
 public:
  explicit SinkObserver(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {}
  void on_event(const kovo::log::EventView& e) override {
    if (!sink_->enabled(e.level, e.target)) return;
    sink_->write(LogEvent{e.level, e.target, e.message, e.fields});
  }
  const std::shared_ptr<LogSink>& sink() const { return sink_; }

 private:
  std::shared_ptr<LogSink> sink_;
};

std::mutex sink_mutex;
std::shared_ptr<LogSink> current_sink;

}  // namespace

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<kovo::log::Field> fields) {
  kovo::log::event(level, target, message, fields);
}

std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sink_mutex);
  std::shared_ptr<LogSink> previous = std::move(current_sink);
  current_sink = sink;
  // A null sink removes the observer instead of installing one. The previous sink is returned so
  // that a caller can put it back later.
  kovo::log::set_event_observer(sink ? std::make_shared<SinkObserver>(std::move(sink)) : nullptr);
  return previous;
}

}  // namespace kovo_server
