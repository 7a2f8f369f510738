#pragma once
// Captures what the server logs, for tests that assert on events and spans.
//
//   kovo_server::testing::LogCapture log;          // observes until destroyed
//   ... run a request ...
//   EXPECT_TRUE(log.has("INFO kovo_server::routes::chunk chunk started xml_len=5"));
//   EXPECT_TRUE(log.has(kovo::log::Level::Info, "kovo_server::routes::chunk", "chunk started"));
//   auto started = log.find("kovo_server::routes::chunk", "chunk started");
//   EXPECT_EQ(started->field("xml_len"), "5");
//   EXPECT_EQ(started->span, "chunk{xml_len=5}");  // the innermost enclosing span
//   auto spans = log.spans("chunk");              // ended spans of that name
//
// A LogCapture installs itself as the process-wide event observer and, unless
// told not to, as the span sink (every span of every target, every trace
// sampled); its destructor puts back whatever was installed before. Only one
// should live at a time. Lines still go to the line writer; `QuietLines`
// discards them for its lifetime.
//
// Thread safety: events and spans may arrive on any thread; every accessor
// takes a snapshot under the capture's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log/log.h"
#include "common/log/span.h"

namespace kovo_server::testing {

using CapturedFields = std::vector<std::pair<std::string, std::string>>;

inline std::optional<std::string> field_of(const CapturedFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// "ERROR", " INFO" and so on without the padding.
inline std::string trimmed_level(kovo::log::Level level) {
  std::string_view text = kovo::log::level_text(level);
  while (text.starts_with(' ')) text.remove_prefix(1);
  return std::string(text);
}

struct CapturedEvent {
  kovo::log::Level level = kovo::log::Level::Info;
  std::string target;
  std::string message;
  CapturedFields fields;
  std::string span;     // "name{fields}" of the innermost span current at the event, empty when none
  std::string span_id;  // hex id of that span, empty when none

  std::optional<std::string> field(std::string_view name) const { return field_of(fields, name); }
  // "<LEVEL> <target> <message>", then " name=value" for each field in order.
  std::string text() const {
    std::string out = trimmed_level(level) + " " + target + " " + message;
    for (const auto& [name, value] : fields) out += " " + name + "=" + value;
    return out;
  }
};

struct CapturedSpan {
  kovo::log::Level level = kovo::log::Level::Info;
  std::string target;
  std::string name;
  CapturedFields fields;
  std::string span_id;         // hex
  std::string parent_span_id;  // hex, empty for a root span

  std::optional<std::string> field(std::string_view name_of_field) const { return field_of(fields, name_of_field); }
};

class LogCapture {
 public:
  explicit LogCapture(bool capture_spans = true) : sink_(std::make_shared<Sink>()) {
    previous_observer_ = kovo::log::set_event_observer(sink_);
    if (capture_spans) {
      spans_installed_ = true;
      previous_span_sink_ = kovo::log::set_span_sink(sink_);
    }
  }
  ~LogCapture() {
    kovo::log::set_event_observer(previous_observer_);
    if (spans_installed_) kovo::log::set_span_sink(previous_span_sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every event so far, or those of one target, in the order they were logged.
  std::vector<CapturedEvent> events(std::string_view target = {}) const {
    return copy_where(sink_->events, [&](const CapturedEvent& e) { return target.empty() || e.target == target; });
  }
  // text() of each event (of one target when given).
  std::vector<std::string> lines(std::string_view target = {}) const {
    std::vector<std::string> out;
    for (const CapturedEvent& e : events(target)) out.push_back(e.text());
    return out;
  }
  // Whether some event's text() is exactly `line`.
  bool has(std::string_view line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // Whether `target` logged `message` at `level`, whatever its fields.
  bool has(kovo::log::Level level, std::string_view target, std::string_view message) const {
    const auto found = events(target);
    return std::any_of(found.begin(), found.end(),
                       [&](const CapturedEvent& e) { return e.level == level && e.message == message; });
  }
  // The first event of `target` with `message`.
  std::optional<CapturedEvent> find(std::string_view target, std::string_view message) const {
    for (CapturedEvent& e : events(target)) {
      if (e.message == message) return std::move(e);
    }
    return std::nullopt;
  }
  std::size_t count() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->events.size();
  }
  // Every line, one per row, for failure messages.
  std::string dump() const {
    std::string out;
    for (const std::string& line : lines()) out += line + "\n";
    return out;
  }
  // Spans that have ended, in the order they ended; only those named `name` when given.
  std::vector<CapturedSpan> spans(std::string_view name = {}) const {
    return copy_where(sink_->spans, [&](const CapturedSpan& s) { return name.empty() || s.name == name; });
  }
  void clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->events.clear();
    sink_->spans.clear();
  }

 private:
  template <typename T, typename Keep>
  std::vector<T> copy_where(const std::vector<T>& all, Keep keep) const {
    std::lock_guard lock(sink_->mutex);
    std::vector<T> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), keep);
    return out;
  }

  struct Sink final : kovo::log::EventObserver, kovo::log::SpanSink {
    void on_event(const kovo::log::EventView& e) override {
      CapturedEvent event{e.level, std::string(e.target), std::string(e.message), {}, {}, {}};
      for (const kovo::log::Field& f : e.fields) event.fields.emplace_back(std::string(f.name), std::string(f.value));
      const kovo::log::Span current = kovo::log::current_span();
      if (current.enabled()) {
        event.span = current.prefix();
        event.span_id = kovo::log::to_hex(current.context()->span_id.data(), current.context()->span_id.size());
      }
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
    bool wants(std::string_view) const override { return true; }
    void on_end(kovo::log::FinishedSpan done) override {
      CapturedSpan span{done.level, std::move(done.target), std::move(done.name), {}, {}, {}};
      for (kovo::log::OwnedField& f : done.fields) span.fields.emplace_back(std::move(f.name), std::move(f.value));
      span.span_id = kovo::log::to_hex(done.context.span_id.data(), done.context.span_id.size());
      if (done.parent_span_id) span.parent_span_id = kovo::log::to_hex(done.parent_span_id->data(), done.parent_span_id->size());
      std::lock_guard lock(mutex);
      spans.push_back(std::move(span));
    }

    std::mutex mutex;
    std::vector<CapturedEvent> events;
    std::vector<CapturedSpan> spans;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<kovo::log::EventObserver> previous_observer_;
  std::shared_ptr<kovo::log::SpanSink> previous_span_sink_;
  bool spans_installed_ = false;
};

// Discards written lines for its lifetime (events still reach observers).
class QuietLines {
 public:
  QuietLines() : previous_(kovo::log::set_line_writer([](std::string_view) {})) {}
  ~QuietLines() { kovo::log::set_line_writer(std::move(previous_)); }
  QuietLines(const QuietLines&) = delete;
  QuietLines& operator=(const QuietLines&) = delete;

 private:
  kovo::log::LineWriter previous_;
};

}  // namespace kovo_server::testing
