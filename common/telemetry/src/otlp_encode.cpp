#include <string_view>

#include "common/telemetry/otlp.h"
#include "protobuf_writer.h"

// Field numbers of opentelemetry/proto/collector/trace/v1 and trace/v1,
// common/v1, resource/v1.
namespace kovo::telemetry {

namespace {

// KeyValue { string key = 1; AnyValue value = 2; }  AnyValue { string string_value = 1; }
std::string key_value(std::string_view key, std::string_view value) {
  std::string any;
  pb::bytes(any, 1, value);
  std::string kv;
  pb::bytes(kv, 1, key);
  pb::bytes(kv, 2, any);
  return kv;
}

// SpanKind: 1 internal, 2 server, 3 client, 4 producer, 5 consumer.
std::uint64_t span_kind(std::string_view kind) {
  if (kind == "server") return 2;
  if (kind == "client") return 3;
  if (kind == "producer") return 4;
  if (kind == "consumer") return 5;
  return 1;
}

std::string encode_span(const kovo::log::FinishedSpan& span, const OtlpSettings& settings) {
  std::string_view name = span.name;
  std::uint64_t kind = 1;
  std::string attributes;
  std::size_t kept = 0, dropped = 0;
  for (const auto& field : span.fields) {
    if (field.name == "otel.name") {
      name = field.value;
    } else if (field.name == "otel.kind") {
      kind = span_kind(field.value);
    } else if (kept < settings.attribute_count_limit) {
      pb::bytes(attributes, 9, key_value(field.name, field.value));
      ++kept;
    } else {
      ++dropped;
    }
  }
  std::string out;
  pb::bytes(out, 1, std::string_view(reinterpret_cast<const char*>(span.context.trace_id.data()), 16));
  pb::bytes(out, 2, std::string_view(reinterpret_cast<const char*>(span.context.span_id.data()), 8));
  if (!span.context.trace_state.empty()) pb::bytes(out, 3, span.context.trace_state);
  if (span.parent_span_id) {
    pb::bytes(out, 4, std::string_view(reinterpret_cast<const char*>(span.parent_span_id->data()), 8));
  }
  pb::bytes(out, 5, name);
  pb::uint(out, 6, kind);
  pb::fixed64(out, 7, static_cast<std::uint64_t>(span.start_unix_nanos));
  pb::fixed64(out, 8, static_cast<std::uint64_t>(span.end_unix_nanos));
  out.append(attributes);
  if (dropped > 0) pb::uint(out, 10, dropped);
  // flags: the trace flags, plus "has is_remote" (0x100) and "is_remote" (0x200) of the parent.
  std::uint32_t flags = span.context.trace_flags | 0x100u;
  if (span.parent_remote) flags |= 0x200u;
  pb::fixed32(out, 16, flags);
  return out;
}

}  // namespace

std::string encode_export_request(const std::vector<kovo::log::FinishedSpan>& spans, const OtlpSettings& settings) {
  std::string resource;
  for (const auto& [key, value] : settings.resource) pb::bytes(resource, 1, key_value(key, value));

  std::string scope;
  pb::bytes(scope, 1, kServiceName);

  std::string scope_spans;
  pb::bytes(scope_spans, 1, scope);
  for (const auto& span : spans) pb::bytes(scope_spans, 2, encode_span(span, settings));

  std::string resource_spans;
  pb::bytes(resource_spans, 1, resource);
  pb::bytes(resource_spans, 2, scope_spans);

  std::string request;
  pb::bytes(request, 1, resource_spans);
  return request;
}

}  // namespace kovo::telemetry
