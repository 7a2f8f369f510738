#pragma once
// Trace export over OTLP/HTTP with protobuf bodies: the exporter settings from
// the standard OTEL_* variables, the hand-written encoding of
// ExportTraceServiceRequest, and the batch processor that sends ended spans
// from its own thread.
//
//   auto settings = kovo::telemetry::otlp_settings_from_environment();
//   if (auto* error = std::get_if<std::string>(&settings)) report(*error);
//   auto exporter = kovo::telemetry::BatchSpanExporter::start(std::get<kovo::telemetry::OtlpSettings>(settings));
//   kovo::log::set_span_sink(exporter);
//
// Thread safety: BatchSpanExporter::on_end() may be called from any thread
// and never blocks on the network; a full queue drops the span (the first
// drop is logged once as a warning). Export failures are logged at error
// level; the batch is lost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/log/span.h"

namespace kovo::telemetry {

inline constexpr std::string_view kServiceName = "kovo-server";
inline constexpr std::string_view kDefaultTracesEndpoint = "http://localhost:4318/v1/traces";

enum class SamplerKind { AlwaysOn, AlwaysOff, TraceIdRatio, ParentBasedAlwaysOn, ParentBasedAlwaysOff, ParentBasedRatio };

struct OtlpSettings {
  std::string endpoint = std::string(kDefaultTracesEndpoint);
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds request_timeout{10000};
  // Batch processor.
  std::chrono::milliseconds schedule_delay{5000};
  std::size_t max_queue_size = 2048;
  std::size_t max_export_batch_size = 512;  // never more than the queue
  std::chrono::milliseconds export_timeout{30000};
  // Sampler and per-span limits.
  SamplerKind sampler = SamplerKind::ParentBasedAlwaysOn;
  double sampler_ratio = 1.0;
  std::size_t attribute_count_limit = 128;
  // Resource attributes, "service.name" last and always "kovo-server".
  std::vector<std::pair<std::string, std::string>> resource;
};

using Getenv = std::function<const char*(const char*)>;

// The settings, or the reason the exporter cannot be built (a compression
// that this build does not offer, such as "gzip" or "zstd").
std::variant<OtlpSettings, std::string> otlp_settings_from_environment(const Getenv& getenv_fn = nullptr);

// Whether a root span with this id is sampled under `settings`.
bool sample_root(const OtlpSettings& settings, const kovo::log::TraceId& trace_id);

// The protobuf bytes of one ExportTraceServiceRequest holding `spans` under
// one resource and the instrumentation scope "kovo-server". Fields named
// "otel.name" and "otel.kind" become the span's name and kind and are not
// attributes; at most `attribute_count_limit` attributes are kept.
std::string encode_export_request(const std::vector<kovo::log::FinishedSpan>& spans, const OtlpSettings& settings);

// Posts one body; gives an error description or nothing on a 2xx answer.
using Transport = std::function<std::optional<std::string>(const std::string& body)>;
Transport curl_transport(const OtlpSettings& settings);

class BatchSpanExporter final : public kovo::log::SpanSink, public std::enable_shared_from_this<BatchSpanExporter> {
 public:
  // Starts the batch thread, which lives as long as the exporter.
  static std::shared_ptr<BatchSpanExporter> start(OtlpSettings settings, Transport transport = nullptr);
  ~BatchSpanExporter() override;

  // Only the server's own spans ("kovo_server" targets) are exported.
  bool wants(std::string_view target) const override;
  bool sample_root(const kovo::log::TraceId& trace_id) const override;
  void on_end(kovo::log::FinishedSpan span) override;

  // Exports what is queued now and waits for it (tests).
  void flush();

  struct Impl;

 private:
  explicit BatchSpanExporter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kovo::telemetry
