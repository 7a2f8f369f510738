/*
 * Creates spans, tracks the current one on each thread and reports finished, sampled spans to a
 * replaceable sink. Span::open checks the log filter, copies name and fields into a shared
 * SpanRecord, links it to the thread's current record and takes its trace from a remote parent,
 * the current span or a new random trace. SpanScope swaps the thread's current record pointer for
 * its lifetime; log lines read that pointer for their span prefix, and child spans inherit from
 * it. Span::end reports once, and only when a sink was kept at open.
 */
#include "common/log/span.h"

#include <atomic>
#include <cstring>

#include "common/random/random.h"
#include "span_record.h"
#include "state.h"

namespace kovo::log {

namespace {

std::atomic<std::shared_ptr<SpanSink>>& span_sink() {
  static std::atomic<std::shared_ptr<SpanSink>> sink;
  return sink;
}
std::atomic<bool> has_sink{false};

// Ids only need to be unique, not secret: a per-thread xoshiro256** seeded
// from the kernel once.
struct IdGenerator {
  std::uint64_t s[4];
  IdGenerator() { kovo::random::fill_seed(s); }
  // k must be in 1..63, since a shift by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }
};

IdGenerator& ids() {
  thread_local IdGenerator generator;
  return generator;
}

// Used both to test context validity and to redraw ids, because an all-zero id counts as invalid.
template <std::size_t N>
bool all_zero(const std::array<std::uint8_t, N>& a) {
  for (auto b : a) {
    if (b != 0) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the format allows lowercase only
}

// Requires exactly two lowercase hex digits per byte, high digit first, so "ab" gives 171.
bool read_hex(std::string_view text, std::uint8_t* out, std::size_t bytes) {
  if (text.size() != bytes * 2) return false;
  for (std::size_t i = 0; i < bytes; ++i) {
    int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Gives the bare name when there are no fields, otherwise name{...} with the fields formatted as
// in event lines, such as http.request{otel.kind="server"}.
std::string make_prefix(std::string_view name, const std::vector<OwnedField>& fields) {
  std::string out(name);
  if (!fields.empty()) {
    out.push_back('{');
    bool first = true;
    for (const OwnedField& f : fields) {
      if (!first) out.push_back(' ');
      first = false;
      append_field(out, Field{f.name, f.value, f.quoted});
    }
    out.push_back('}');
  }
  return out;
}

}  // namespace

namespace detail {
// Only SpanScope sets this raw pointer, and it does not own the record, so the Span given to a
// scope must outlive that scope.
SpanRecord*& current_record() {
  thread_local SpanRecord* current = nullptr;
  return current;
}
}  // namespace detail

bool SpanContext::valid() const { return !all_zero(trace_id) && !all_zero(span_id); }

// Writes the high nibble first, in lowercase, two characters per byte.
std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::optional<SpanContext> parse_traceparent(std::string_view traceparent, std::string_view tracestate) {
  // version "-" trace-id "-" parent-id "-" flags, 55 characters for version 00.
  if (traceparent.size() < 55) return std::nullopt;
  std::uint8_t version = 0;
  // Version ff is refused. Version 00 must be exactly 55 characters, while other versions may run
  // longer only after a dash at 55.
  if (!read_hex(traceparent.substr(0, 2), &version, 1) || version == 0xff) return std::nullopt;
  if (version == 0 && traceparent.size() != 55) return std::nullopt;
  if (version != 0 && traceparent.size() > 55 && traceparent[55] != '-') return std::nullopt;
  if (traceparent[2] != '-' || traceparent[35] != '-' || traceparent[52] != '-') return std::nullopt;
  SpanContext ctx;
  if (!read_hex(traceparent.substr(3, 32), ctx.trace_id.data(), 16)) return std::nullopt;
  if (!read_hex(traceparent.substr(36, 16), ctx.span_id.data(), 8)) return std::nullopt;
  if (!read_hex(traceparent.substr(53, 2), &ctx.trace_flags, 1)) return std::nullopt;
  if (!ctx.valid()) return std::nullopt;
  // For version 00 only the lowest flag bit, the sampled bit, is kept.
  if (version == 0) ctx.trace_flags &= 1;
  ctx.remote = true;
  ctx.trace_state = std::string(tracestate);
  return ctx;
}

std::string format_traceparent(const SpanContext& context) {
  return "00-" + to_hex(context.trace_id.data(), 16) + "-" + to_hex(context.span_id.data(), 8) + "-" +
         to_hex(&context.trace_flags, 1);
}

TraceId random_trace_id() {
  TraceId id{};
  // Redrawn until non-zero, so a generated id always passes valid().
  do {
    std::uint64_t a = ids().next(), b = ids().next();
    std::memcpy(id.data(), &a, 8);
    std::memcpy(id.data() + 8, &b, 8);
  } while (all_zero(id));
  return id;
}

SpanId random_span_id() {
  SpanId id{};
  do {
    std::uint64_t a = ids().next();
    std::memcpy(id.data(), &a, 8);
  } while (all_zero(id));
  return id;
}

std::shared_ptr<SpanSink> set_span_sink(std::shared_ptr<SpanSink> sink) {
  has_sink.store(sink != nullptr, std::memory_order_release);
  return span_sink().exchange(std::move(sink));
}

Span Span::open(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields,
                const SpanContext* remote_parent) {
  // A rejected span has no record, so its scope, end and context do nothing.
  if (!kovo::log::enabled(level, target)) return Span();
  auto record = std::make_shared<detail::SpanRecord>();
  record->name = std::string(name);
  record->target = std::string(target);
  record->level = level;
  record->fields.reserve(fields.size());
  for (const Field& f : fields) record->fields.push_back(OwnedField{std::string(f.name), std::string(f.value), f.quoted});
  record->prefix = make_prefix(name, record->fields);
  record->start_unix_nanos = detail::now_unix_nanos();

  detail::SpanRecord* current = detail::current_record();
  // Holding the parent's shared_ptr keeps the chain of prefixes alive for log lines even after the
  // enclosing Span is gone.
  if (current != nullptr) record->local_parent = current->shared_from_this();

  std::shared_ptr<SpanSink> sink;
  // Loaded once, so the sampling choice and the stored sink come from the same sink.
  if (has_sink.load(std::memory_order_acquire)) sink = span_sink().load(std::memory_order_acquire);

  record->context.span_id = random_span_id();
  // A valid remote parent wins over the thread's current span for the trace and parent ids.
  // local_parent still links the current span for line prefixes.
  if (remote_parent != nullptr && remote_parent->valid()) {
    record->context.trace_id = remote_parent->trace_id;
    record->context.trace_flags = remote_parent->trace_flags;
    record->context.trace_state = remote_parent->trace_state;
    record->parent_span_id = remote_parent->span_id;
    record->parent_remote = true;
  } else if (current != nullptr) {
    record->context.trace_id = current->context.trace_id;
    record->context.trace_flags = current->context.trace_flags;
    record->context.trace_state = current->context.trace_state;
    record->parent_span_id = current->context.span_id;
  } else {
    record->context.trace_id = random_trace_id();
    // Root spans are sampled when no sink is set; otherwise sample_root decides.
    record->context.trace_flags = (sink == nullptr || sink->sample_root(record->context.trace_id)) ? 1 : 0;
  }
  // The sink is kept only for sampled spans whose target it wants; for any other span, end reports
  // nothing.
  if (sink != nullptr && record->context.sampled() && sink->wants(target)) record->sink = std::move(sink);
  return Span(std::move(record));
}

const SpanContext* Span::context() const { return record_ ? &record_->context : nullptr; }

std::string Span::prefix() const { return record_ ? record_->prefix : std::string(); }

void Span::end() const {
  // The exchange makes only the first end count, even when several threads call it.
  if (!record_ || record_->ended.exchange(true)) return;
  if (!record_->sink) return;
  FinishedSpan done;
  done.name = record_->name;
  done.target = record_->target;
  done.level = record_->level;
  done.fields = record_->fields;
  done.context = record_->context;
  done.parent_span_id = record_->parent_span_id;
  done.parent_remote = record_->parent_remote;
  done.start_unix_nanos = record_->start_unix_nanos;
  done.end_unix_nanos = detail::now_unix_nanos();
  record_->sink->on_end(std::move(done));
}

// A disabled span leaves the current record untouched, so events inside its scope keep the
// enclosing span. Scopes must end in reverse order, because each one restores the pointer it saw.
SpanScope::SpanScope(const Span& span) : previous_(detail::current_record()), active_(span.enabled()) {
  if (active_) detail::current_record() = span.record_.get();
}

SpanScope::~SpanScope() {
  if (active_) detail::current_record() = previous_;
}

Span current_span() {
  detail::SpanRecord* current = detail::current_record();
  // shared_from_this needs the record to still be owned, which holds while the scoped Span lives.
  return current ? Span(current->shared_from_this()) : Span();
}

}  // namespace kovo::log
