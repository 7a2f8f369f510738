/*
 * Formats each enabled event as one text line, hands it to a replaceable writer or to standard
 * error, then passes the event to an optional observer. event first calls enabled, which compares
 * against the published max level and then asks the installed Filter. It then builds the
 * timestamp, level, enclosing span prefixes, message and fields into a per-thread buffer. Writer
 * and observer sit in atomic shared pointers, so other threads can swap them while logging goes
 * on, and a caller that has loaded one keeps it alive for the call.
 */
#include "common/log/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "span_record.h"
#include "state.h"

namespace kovo::log {

namespace {

std::atomic<std::shared_ptr<const LineWriter>>& line_writer() {
  static std::atomic<std::shared_ptr<const LineWriter>> writer;
  return writer;
}

std::atomic<std::shared_ptr<EventObserver>>& event_observer() {
  static std::atomic<std::shared_ptr<EventObserver>> observer;
  return observer;
}
// Lets event skip loading the observer pointer when none is set.
std::atomic<bool> has_observer{false};

void write_stderr(std::string_view line) {
  // One write per line: lines shorter than the pipe buffer stay whole even
  // when several threads log at once. A short or failed write is not retried.
  for (;;) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void append_escaped(std::string& out, std::string_view value, bool quoted) {
  for (char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      default:
        break;
    }
    if (quoted) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(ch);
        continue;
      }
      if (c == '\t') {
        out.append("\\t");
        continue;
      }
      if (c < 0x20 || c == 0x7F) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", c);
        out.append(buf);
        continue;
      }
    }
    out.push_back(ch);
  }
}

void append_span_chain(std::string& out, const detail::SpanRecord* record) {
  if (record == nullptr) return;
  // Spans nest shallowly; collect innermost first, write outermost first.
  const detail::SpanRecord* chain[64];
  std::size_t n = 0;
  // Walks local_parent links innermost first; past 64 levels only the innermost 64 are written.
  // For an outer span with an inner one the output is "outer:inner: ".
  for (const detail::SpanRecord* r = record; r != nullptr && n < 64; r = r->local_parent.get()) chain[n++] = r;
  while (n > 0) {
    out.append(chain[--n]->prefix);
    out.push_back(':');
  }
  out.push_back(' ');
}

void append_body(std::string& out, Level level, std::string_view message, std::initializer_list<Field> fields) {
  out.append(level_text(level));
  out.push_back(' ');
  append_span_chain(out, detail::current_record());
  append_escaped(out, message, false);
  // The space before a field is skipped only for the first field after an empty message, because
  // the level text is already followed by a space.
  bool first = message.empty();
  for (const Field& f : fields) {
    if (!first) out.push_back(' ');
    first = false;
    append_field(out, f);
  }
  out.push_back('\n');
}

void append_timestamp(std::string& out, std::int64_t unix_nanos) {
  // Floors toward negative infinity so the fraction stays non-negative: -1 gives secs -1 and
  // micros 999999, printed as 1969-12-31T23:59:59.999999Z.
  const std::int64_t secs = unix_nanos >= 0 ? unix_nanos / 1000000000 : (unix_nanos - 999999999) / 1000000000;
  const std::int64_t micros = (unix_nanos - secs * 1000000000) / 1000;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(micros));
  out.append(stamp, static_cast<std::size_t>(n));
}

}  // namespace

namespace detail {
std::int64_t now_unix_nanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace detail

// Every label is five characters wide so messages line up; INFO and WARN carry a leading space.
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  // Reached only for a value outside the enumerators.
  return " INFO";
}

bool enabled(Level level, std::string_view target) {
  detail::GlobalFilter& g = detail::global_filter();
  // A fast rejection from one relaxed byte load: a level below the most verbose level of the
  // installed filter cannot pass any directive.
  if (static_cast<std::uint8_t>(level) < g.max_level.load(std::memory_order_relaxed)) return false;
  const Filter* filter = g.filter.load(std::memory_order_acquire);
  return filter != nullptr && filter->enabled(level, target);
}

void append_field(std::string& out, const Field& field) {
  out.append(field.name);
  out.push_back('=');
  if (field.quoted) out.push_back('"');
  append_escaped(out, field.value, field.quoted);
  if (field.quoted) out.push_back('"');
}

std::string format_event_body(Level level, std::string_view message, std::initializer_list<Field> fields) {
  std::string out;
  append_body(out, level, message, fields);
  return out;
}

std::string format_timestamp(std::int64_t unix_nanos) {
  std::string out;
  append_timestamp(out, unix_nanos);
  return out;
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  if (!enabled(level, target)) return;
  // Reused per thread, so each event appends into an existing allocation instead of building a new
  // string.
  thread_local std::string buffer;
  buffer.clear();
  append_timestamp(buffer, detail::now_unix_nanos());
  buffer.push_back(' ');
  append_body(buffer, level, message, fields);
  // The loaded shared_ptr keeps the writer alive even if set_line_writer replaces it during the
  // call.
  if (auto writer = line_writer().load(std::memory_order_acquire)) {
    (*writer)(buffer);
  } else {
    write_stderr(buffer);
  }
  if (has_observer.load(std::memory_order_acquire)) {
    if (auto observer = event_observer().load(std::memory_order_acquire)) {
      // The observer gets the unformatted parts, not the line that was written.
      observer->on_event(EventView{level, target, message, fields});
    }
  }
}

LineWriter set_line_writer(LineWriter writer) {
  std::shared_ptr<const LineWriter> next;
  // An empty function is stored as null so that event falls back to standard error. The returned
  // previous writer is empty when none was set.
  if (writer) next = std::make_shared<const LineWriter>(std::move(writer));
  auto previous = line_writer().exchange(std::move(next));
  return previous ? *previous : LineWriter();
}

std::shared_ptr<EventObserver> set_event_observer(std::shared_ptr<EventObserver> observer) {
  // The flag is raised before the pointer is stored, so an event may see true with a still-null
  // pointer; the null check in event covers that.
  has_observer.store(observer != nullptr, std::memory_order_release);
  return event_observer().exchange(std::move(observer));
}

}  // namespace kovo::log
