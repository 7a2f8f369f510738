#pragma once
// Spans: named periods of work with fields, which enclose the events logged
// while they are current and which carry a W3C trace context (trace id, span
// id, parent) for trace export.
//
//   kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, "kovo_server::trace_layer",
//       "http.request", {{"otel.name", "POST /lint/check"}}, remote_parent);
//   {
//     kovo::log::SpanScope scope(span);   // current on this thread until the scope ends
//     kovo::log::event(...);               // the line shows "http.request{...}: "
//   }
//   span.end();                            // reported to the span sink, once
//
// A span that the filter rejects is disabled: opening it costs one filter
// check, entering it does nothing, and it is never reported. The parent of a
// new span is the remote parent when one is given, else the span current on
// the calling thread.
//
// Ownership: Span is a shared handle; copies refer to one span, which lives
// as long as any copy. Thread safety: a span may be entered on several
// threads at once; end() may be called from any thread, the first call wins.
// SpanScope is per thread and must end on the thread that made it.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log/log.h"

namespace kovo::log {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

struct SpanContext {
  TraceId trace_id{};
  SpanId span_id{};
  std::uint8_t trace_flags = 0;  // bit 0: sampled
  bool remote = false;
  std::string trace_state;

  bool valid() const;  // neither id is all zeros
  bool sampled() const { return (trace_flags & 1) != 0; }
};

// Reads a W3C "traceparent" value ("00-<32 hex>-<16 hex>-<2 hex>", lowercase;
// later versions may append "-..." fields) and keeps `tracestate` as sent.
// Nothing when the value is malformed, version "ff", or an id is all zeros.
std::optional<SpanContext> parse_traceparent(std::string_view traceparent, std::string_view tracestate = {});
// "00-<trace id>-<span id>-<flags>".
std::string format_traceparent(const SpanContext& context);
std::string to_hex(const std::uint8_t* bytes, std::size_t size);

// A field kept by a span after it was opened.
struct OwnedField {
  std::string name;
  std::string value;
  bool quoted = false;
};

// What a span sink receives when a span ends.
struct FinishedSpan {
  std::string name;
  std::string target;
  Level level;
  std::vector<OwnedField> fields;
  SpanContext context;               // own ids; remote is false
  std::optional<SpanId> parent_span_id;
  bool parent_remote = false;
  std::int64_t start_unix_nanos = 0;
  std::int64_t end_unix_nanos = 0;
};

// Receives ended spans, on the thread that ended them; must not block.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  // Whether spans of this target are wanted at all; asked once, when a span opens.
  virtual bool wants(std::string_view target) const = 0;
  // Whether a root span with this trace id is recorded (sampling); asked when
  // a span has no parent.
  virtual bool sample_root(const TraceId& trace_id) const { return true; }
  virtual void on_end(FinishedSpan span) = 0;
};
// Installs `sink` (nullptr removes it) and gives the previous one.
std::shared_ptr<SpanSink> set_span_sink(std::shared_ptr<SpanSink> sink);

namespace detail {
struct SpanRecord;
}

class Span {
 public:
  Span() = default;  // a disabled span

  static Span open(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields,
                   const SpanContext* remote_parent = nullptr);

  bool enabled() const { return record_ != nullptr; }
  // Null for a disabled span.
  const SpanContext* context() const;
  // Records the end time and hands the span to the sink (when it wants it
  // and the trace is sampled). Later calls do nothing.
  void end() const;

  // The span's line prefix, "name{fields}" (tests).
  std::string prefix() const;

 private:
  friend class SpanScope;
  friend Span current_span();
  friend std::string format_event_body(Level, std::string_view, std::initializer_list<Field>);
  explicit Span(std::shared_ptr<detail::SpanRecord> record) : record_(std::move(record)) {}
  std::shared_ptr<detail::SpanRecord> record_;
};

// Makes `span` current on this thread for the scope's life; restores the
// previous one at the end. Scopes nest and must end in reverse order.
class SpanScope {
 public:
  explicit SpanScope(const Span& span);
  ~SpanScope();
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

 private:
  detail::SpanRecord* previous_;
  bool active_;
};

// The span current on this thread (disabled when none).
Span current_span();

// 16 or 8 random bytes, never all zeros.
TraceId random_trace_id();
SpanId random_span_id();

}  // namespace kovo::log
