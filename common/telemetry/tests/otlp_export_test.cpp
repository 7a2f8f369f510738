#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "common/log/filter.h"
#include "common/log/span.h"
#include "common/telemetry/otlp.h"
#include "telemetry_testing/loopback_receiver.h"

namespace kovo::telemetry {
namespace {

using kovo::telemetry_testing::LoopbackReceiver;

Getenv env_of(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
  return [shared](const char* name) -> const char* {
    auto it = shared->find(name);
    return it == shared->end() ? nullptr : it->second.c_str();
  };
}

OtlpSettings settings_of(std::map<std::string, std::string> vars) {
  auto result = otlp_settings_from_environment(env_of(std::move(vars)));
  EXPECT_TRUE(std::holds_alternative<OtlpSettings>(result));
  return std::get<OtlpSettings>(result);
}

TEST(OtlpSettingsTest, EndpointChoice) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* endpoint;
  } cases[] = {
      {{}, "http://localhost:4318/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"}}, "http://collector:4318/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318/"}}, "http://collector:4318/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "https://c.example/custom"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://x"}},
       "https://c.example/custom"},
      // An unusable traces endpoint falls back to the base one, then to the default.
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "not a url"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base:1"}},
       "http://base:1/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "ftp://x/y"}}, "http://localhost:4318/v1/traces"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_of(c.vars).endpoint, c.endpoint);
}

TEST(OtlpSettingsTest, CompressionMakesTheBuildFail) {
  for (const char* name : {"gzip", "zstd"}) {
    auto result = otlp_settings_from_environment(env_of({{"OTEL_EXPORTER_OTLP_COMPRESSION", name}}));
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << name;
    EXPECT_NE(std::get<std::string>(result).find(name), std::string::npos);
  }
  EXPECT_TRUE(std::holds_alternative<std::string>(
      otlp_settings_from_environment(env_of({{"OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "gzip"}}))));
  EXPECT_TRUE(std::holds_alternative<OtlpSettings>(
      otlp_settings_from_environment(env_of({{"OTEL_EXPORTER_OTLP_COMPRESSION", "none"}}))));
}

TEST(OtlpSettingsTest, BatchLimitsHeadersAndResource) {
  OtlpSettings d = settings_of({});
  EXPECT_EQ(d.schedule_delay.count(), 5000);
  EXPECT_EQ(d.max_queue_size, 2048u);
  EXPECT_EQ(d.max_export_batch_size, 512u);
  EXPECT_EQ(d.export_timeout.count(), 30000);

  OtlpSettings s = settings_of({{"OTEL_BSP_MAX_QUEUE_SIZE", "100"},
                                {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "1000"},
                                {"OTEL_BSP_SCHEDULE_DELAY", "x"},
                                {"OTEL_EXPORTER_OTLP_HEADERS", "a=1, b=two%20words"},
                                {"OTEL_EXPORTER_OTLP_TRACES_HEADERS", "a=3"},
                                {"OTEL_SERVICE_NAME", "other"},
                                {"OTEL_RESOURCE_ATTRIBUTES", "deployment.environment=test,service.name=also-other"}});
  EXPECT_EQ(s.max_queue_size, 100u);
  EXPECT_EQ(s.max_export_batch_size, 100u);  // never more than the queue
  EXPECT_EQ(s.schedule_delay.count(), 5000);
  EXPECT_EQ(s.headers, (std::vector<std::pair<std::string, std::string>>{{"a", "3"}, {"b", "two words"}}));
  int service_names = 0;
  bool has_env = false;
  for (const auto& [k, v] : s.resource) {
    if (k == "service.name") {
      ++service_names;
      EXPECT_EQ(v, "kovo-server");
    }
    has_env |= k == "deployment.environment" && v == "test";
  }
  EXPECT_EQ(service_names, 1);
  EXPECT_TRUE(has_env);
}

class CaptureEvents final : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    std::lock_guard lock(mutex);
    lines.push_back(std::string(kovo::log::level_text(e.level)) + " " + std::string(e.message));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kovo::log::install_filter(kovo::log::Filter::defaults());
    kovo::log::set_line_writer([](std::string_view) {});
    kovo::log::set_event_observer(events);
  }
  void TearDown() override {
    kovo::log::set_span_sink(nullptr);
    kovo::log::set_event_observer(nullptr);
    kovo::log::set_line_writer(nullptr);
  }
  std::shared_ptr<CaptureEvents> events = std::make_shared<CaptureEvents>();
};

TEST_F(ExportTest, CollectorReceivesTheSpanWithItsRemoteParent) {
  LoopbackReceiver collector;
  OtlpSettings settings = settings_of({{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", collector.url("/v1/traces")},
                                       {"OTEL_EXPORTER_OTLP_HEADERS", "x-team=kovo"},
                                       {"OTEL_SERVICE_NAME", "not-this"}});
  auto exporter = BatchSpanExporter::start(settings);
  kovo::log::set_span_sink(exporter);

  auto remote = kovo::log::parse_traceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", "vendor=1");
  {
    auto span = kovo::log::Span::open(kovo::log::Level::Info, "kovo_server::trace_layer", "http.request",
                                      {{"otel.name", "POST /lint/check"},
                                       {"otel.kind", "server", true},
                                       {"http.method", "POST"},
                                       {"http.route", "/lint/check"}},
                                      &*remote);
    span.end();
    // Library spans are never exported.
    kovo::log::Span::open(kovo::log::Level::Info, "rgo", "walk", {}).end();
  }
  exporter->flush();
  auto received = collector.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  const auto& post = received[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/v1/traces");
  EXPECT_EQ(post.header("content-type"), "application/x-protobuf");
  EXPECT_EQ(post.header("x-team"), "kovo");

  auto decoded = kovo::telemetry_testing::decode_export(post.body);
  EXPECT_EQ(decoded.scope_name, "kovo-server");
  bool service = false;
  for (const auto& [k, v] : decoded.resource) service |= (k == "service.name" && v == "kovo-server");
  EXPECT_TRUE(service);
  ASSERT_EQ(decoded.spans.size(), 1u);
  const auto& span = decoded.spans[0];
  EXPECT_EQ(span.name, "POST /lint/check");
  EXPECT_EQ(span.kind, 2u);  // server
  EXPECT_EQ(kovo::telemetry_testing::hex(span.trace_id), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(kovo::telemetry_testing::hex(span.parent_span_id), "00f067aa0ba902b7");
  EXPECT_EQ(span.span_id.size(), 8u);
  EXPECT_EQ(span.trace_state, "vendor=1");
  EXPECT_EQ(span.flags, 0x301u);  // sampled, parent known to be remote
  EXPECT_LE(span.start, span.end);
  EXPECT_EQ(span.attribute("http.method"), "POST");
  EXPECT_EQ(span.attribute("http.route"), "/lint/check");
  EXPECT_EQ(span.attribute("otel.name"), "<absent>");
}

TEST_F(ExportTest, BatchesAndQueueLimit) {
  std::mutex mutex;
  std::vector<std::size_t> batch_sizes;
  OtlpSettings settings = settings_of({{"OTEL_BSP_MAX_QUEUE_SIZE", "5"},
                                       {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "2"},
                                       {"OTEL_BSP_SCHEDULE_DELAY", "600000"}});
  // Holds the batch thread until released, so the queue fills up.
  std::mutex gate;
  gate.lock();
  auto exporter = BatchSpanExporter::start(settings, [&](const std::string& body) -> std::optional<std::string> {
    std::lock_guard hold(gate);
    std::lock_guard lock(mutex);
    batch_sizes.push_back(kovo::telemetry_testing::decode_export(body).spans.size());
    return std::nullopt;
  });
  kovo::log::set_span_sink(exporter);
  for (int i = 0; i < 20; ++i) kovo::log::Span::open(kovo::log::Level::Info, "kovo_server", "s", {}).end();
  gate.unlock();
  exporter->flush();
  std::size_t total = 0;
  for (auto n : batch_sizes) {
    EXPECT_LE(n, 2u);
    total += n;
  }
  // At most the queue plus the one batch the thread had taken.
  EXPECT_GE(total, 5u);
  EXPECT_LE(total, 7u);
  int drop_warnings = 0;
  for (const auto& line : events->lines) drop_warnings += line.rfind(" WARN", 0) == 0;
  EXPECT_EQ(drop_warnings, 1);
}

TEST_F(ExportTest, FailedExportIsLoggedAsAnError) {
  LoopbackReceiver refusing(500);
  OtlpSettings settings = settings_of({{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", refusing.url("/v1/traces")}});
  auto exporter = BatchSpanExporter::start(settings);
  kovo::log::set_span_sink(exporter);
  kovo::log::Span::open(kovo::log::Level::Info, "kovo_server", "s", {}).end();
  exporter->flush();
  ASSERT_EQ(events->lines.size(), 1u);
  EXPECT_EQ(events->lines[0], "ERROR OpenTelemetry trace error occurred.");
}

}  // namespace
}  // namespace kovo::telemetry
