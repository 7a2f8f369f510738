#pragma once
// Structured logging: events with a level, a target (the module path of the
// code that logs, such as "kovo_server::routes::lint"), a message and named
// fields, written as one line each to standard error.
//
//   kovo::log::event(kovo::log::Level::Info, "kovo_server::routes::lint", "lint/check started",
//                    {{"lint_id", id}, {"text_count", count_text}});
//
// Which events pass is decided by the process-wide Filter (filter.h), before
// any formatting: an event that the filter rejects costs one relaxed atomic
// load when its level is above everything the filter lets through, and a
// short prefix comparison over the filter's directives otherwise.
//
// Line format: "<UTC time with six fractional digits>Z <level, 5 chars> "
// then every enclosing span (span.h), outermost first, as
// "name{field=value ...}:" with a single space after the last one, then the
// message and the fields as name=value separated by single spaces, then "\n".
// Each line is formatted in a per-thread buffer and written with one write(2),
// so lines of different threads never interleave. A line that cannot be
// written is dropped.
//
// Thread safety: every function may be called from any thread. Never pass a
// token, secret or document body as a message or field.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace kovo::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_text(Level level);

// A named value. `quoted` writes the value as a quoted, escaped string
// (name="value"); otherwise it is written as it stands (name=value).
struct Field {
  std::string_view name;
  std::string_view value;
  bool quoted = false;
};

// True when an event of `level` and `target` passes the process-wide filter.
bool enabled(Level level, std::string_view target);

// Writes one line when the filter lets the event through.
void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

// Appends "name=value" (or name="value" with escapes when `quoted`).
void append_field(std::string& out, const Field& field);

// Formats the line of an event, without the time stamp: "<level> <spans> <message fields>\n".
// Used by the writer and by tests.
std::string format_event_body(Level level, std::string_view message, std::initializer_list<Field> fields);

// The time stamp part: "2026-12-16T21:04:11.123456Z" for the given instant
// (nanoseconds since the Unix epoch).
std::string format_timestamp(std::int64_t unix_nanos);

// Where finished lines go. The default writes to standard error with one
// write(2) per line; tests install their own. Gives the previous writer.
using LineWriter = std::function<void(std::string_view line)>;
LineWriter set_line_writer(LineWriter writer);

// Observers see every event that passes the filter, structured, after its
// line was written; meant for tests that assert on events. Keep them fast.
struct EventView {
  Level level;
  std::string_view target;
  std::string_view message;
  std::initializer_list<Field> fields;
};
class EventObserver {
 public:
  virtual ~EventObserver() = default;
  virtual void on_event(const EventView& event) = 0;
};
// Installs `observer` (nullptr removes it) and gives the previous one.
std::shared_ptr<EventObserver> set_event_observer(std::shared_ptr<EventObserver> observer);

}  // namespace kovo::log
