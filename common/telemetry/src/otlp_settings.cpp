#include <cstdlib>
#include <string_view>

#include "common/telemetry/otlp.h"
#include "common/url/percent.h"

namespace kovo::telemetry {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "k=v,k2=v2" with percent-encoded parts; malformed entries are skipped.
void parse_pairs(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view entry = text.substr(start, comma - start);
    start = comma + 1;
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = kovo::url::percent_decode(trim(entry.substr(0, eq)));
    std::string value = kovo::url::percent_decode(trim(entry.substr(eq + 1)));
    if (key.empty()) continue;
    bool replaced = false;
    for (auto& [k, v] : out) {
      if (k == key) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) out.emplace_back(std::move(key), std::move(value));
  }
}

// An http or https URL with a host.
bool is_url(std::string_view text) {
  std::string_view rest;
  if (text.substr(0, 7) == "http://") {
    rest = text.substr(7);
  } else if (text.substr(0, 8) == "https://") {
    rest = text.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
  for (char c : rest) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_count(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return v;
}

}  // namespace

std::variant<OtlpSettings, std::string> otlp_settings_from_environment(const Getenv& getenv_fn) {
  auto get = [&](const char* name) -> const char* { return getenv_fn ? getenv_fn(name) : std::getenv(name); };
  auto first = [&](const char* a, const char* b) -> const char* {
    const char* v = get(a);
    return v != nullptr ? v : get(b);
  };
  OtlpSettings s;

  if (const char* traces = get("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT"); traces && is_url(traces)) {
    s.endpoint = traces;
  } else if (const char* base = get("OTEL_EXPORTER_OTLP_ENDPOINT"); base && is_url(base)) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    s.endpoint = b + "/v1/traces";
  }

  if (const char* h = get("OTEL_EXPORTER_OTLP_HEADERS")) parse_pairs(h, s.headers);
  if (const char* h = get("OTEL_EXPORTER_OTLP_TRACES_HEADERS")) parse_pairs(h, s.headers);

  if (auto ms = parse_count(first("OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT"))) {
    s.request_timeout = std::chrono::milliseconds(*ms);
  }

  if (const char* c = first("OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "OTEL_EXPORTER_OTLP_COMPRESSION")) {
    std::string_view compression = trim(c);
    if (compression == "gzip" || compression == "zstd") {
      return "compression algorithm '" + std::string(compression) + "' is not supported by this build";
    }
    if (!compression.empty() && compression != "none") {
      return "unsupported compression algorithm '" + std::string(compression) + "'";
    }
  }

  if (auto v = parse_count(get("OTEL_BSP_SCHEDULE_DELAY"))) s.schedule_delay = std::chrono::milliseconds(*v);
  if (auto v = parse_count(get("OTEL_BSP_MAX_QUEUE_SIZE")); v && *v > 0) s.max_queue_size = *v;
  if (auto v = parse_count(get("OTEL_BSP_MAX_EXPORT_BATCH_SIZE")); v && *v > 0) s.max_export_batch_size = *v;
  if (auto v = parse_count(get("OTEL_BSP_EXPORT_TIMEOUT"))) s.export_timeout = std::chrono::milliseconds(*v);
  // OTEL_BSP_MAX_CONCURRENT_EXPORTS: exports run one at a time on the batch thread.
  if (s.max_export_batch_size > s.max_queue_size) s.max_export_batch_size = s.max_queue_size;

  if (const char* sampler = get("OTEL_TRACES_SAMPLER")) {
    std::string_view name = trim(sampler);
    if (name == "always_on") s.sampler = SamplerKind::AlwaysOn;
    else if (name == "always_off") s.sampler = SamplerKind::AlwaysOff;
    else if (name == "traceidratio") s.sampler = SamplerKind::TraceIdRatio;
    else if (name == "parentbased_always_off") s.sampler = SamplerKind::ParentBasedAlwaysOff;
    else if (name == "parentbased_traceidratio") s.sampler = SamplerKind::ParentBasedRatio;
    else s.sampler = SamplerKind::ParentBasedAlwaysOn;
    if (const char* arg = get("OTEL_TRACES_SAMPLER_ARG")) {
      char* end = nullptr;
      double ratio = std::strtod(arg, &end);
      if (end != arg && *end == '\0' && ratio >= 0.0 && ratio <= 1.0) s.sampler_ratio = ratio;
    }
  }
  if (auto v = parse_count(get("OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT"))) s.attribute_count_limit = *v;
  // Events and links are never attached to exported spans, so their limits have nothing to bound.

  if (const char* name = get("OTEL_SERVICE_NAME")) s.resource.emplace_back("service.name", name);
  if (const char* attrs = get("OTEL_RESOURCE_ATTRIBUTES")) parse_pairs(attrs, s.resource);
  parse_pairs("telemetry.sdk.name=kovo,telemetry.sdk.language=cpp,telemetry.sdk.version=1", s.resource);
  // The service name is fixed whatever the environment says.
  std::erase_if(s.resource, [](const auto& kv) { return kv.first == "service.name"; });
  s.resource.emplace_back("service.name", std::string(kServiceName));
  return s;
}

bool sample_root(const OtlpSettings& settings, const kovo::log::TraceId& trace_id) {
  switch (settings.sampler) {
    case SamplerKind::AlwaysOn:
    case SamplerKind::ParentBasedAlwaysOn:
      return true;
    case SamplerKind::AlwaysOff:
    case SamplerKind::ParentBasedAlwaysOff:
      return false;
    case SamplerKind::TraceIdRatio:
    case SamplerKind::ParentBasedRatio: {
      if (settings.sampler_ratio >= 1.0) return true;
      std::uint64_t low = 0;
      for (int i = 8; i < 16; ++i) low = (low << 8) | trace_id[static_cast<std::size_t>(i)];
      return static_cast<double>(low >> 1) < settings.sampler_ratio * static_cast<double>(UINT64_MAX >> 1);
    }
  }
  return true;
}

}  // namespace kovo::telemetry
