// The request trace layer: the "http.request" span around the token check
// and the handler, its fields, its remote parent, and its export.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "auth.h"
#include "common/log/filter.h"
#include "common/log/log.h"
#include "common/telemetry/otlp.h"
#include "http/responses.h"
#include "telemetry_testing/loopback_receiver.h"
#include "test_http.h"
#include "trace_layer.h"

namespace kovo_server {
namespace {

using kovo::telemetry_testing::LoopbackReceiver;

// Logs one Info event under the target "kovo_server::routes::lint" with the field lint_id=L1, then
// answers 200 with a JSON body. The first test expects exactly this event, written while the
// request span is open. Both feature routes use this handler.
boost::asio::awaitable<Response> lint_check(RequestContext&) {
  kovo::log::event(kovo::log::Level::Info, "kovo_server::routes::lint", "lint/check started", {{"lint_id", "L1"}});
  co_return json_response(http::status::ok, R"({"status":"success"})");
}

// Registered in a group that is merged without the trace layer, so a request to /health opens no
// span. The last test checks this.
boost::asio::awaitable<Response> health() { co_return json_response(http::status::ok, R"({"ok":true})"); }

class TraceLayerTest : public ::testing::Test {
 protected:
  // The filter and line writer go in before the server starts, so every line a request writes is
  // captured. The exporter is then built from settings whose only answered variable is the traces
  // endpoint, which points at the loopback collector. Last, the exporter becomes the span sink.
  void SetUp() override {
    kovo::log::install_filter(kovo::log::Filter::defaults());
    kovo::log::set_line_writer([this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
    // Takes the place of the environment lookup: only OTEL_EXPORTER_OTLP_TRACES_ENDPOINT gets a
    // value, and every other name reads as unset.
    auto settings = kovo::telemetry::otlp_settings_from_environment([this](const char* name) -> const char* {
      return std::string_view(name) == "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT" ? endpoint.c_str() : nullptr;
    });
    // std::get throws std::bad_variant_access if the settings variant holds anything but
    // OtlpSettings, which fails SetUp.
    exporter = kovo::telemetry::BatchSpanExporter::start(std::get<kovo::telemetry::OtlpSettings>(settings));
    kovo::log::set_span_sink(exporter);

    RouteGroup features;
    features.add(http::verb::post, "/lint/check", [](RequestContext& ctx) { return lint_check(ctx); });
    features.add(http::verb::get, "/box/files/{file_id}", [](RequestContext& ctx) { return lint_check(ctx); });
    // The token check is a route layer and the trace layer is added after it. The second test
    // expects a request refused by the token check to still export its span.
    features.route_layer(require_bearer_nonce(token));
    features.layer(trace_request_layer());
    auto router = std::make_shared<Router>();
    router->merge(std::move(features));
    RouteGroup health_group;
    health_group.add(http::verb::post, "/health", [](RequestContext&) { return health(); });
    router->merge(std::move(health_group));
    server = std::make_unique<testing::TestServer>(router);
  }
  // The server is stopped before the sink and line writer are cleared. This way no request still
  // running can reach the writer lambda, which captures this fixture, after it is gone.
  void TearDown() override {
    server.reset();
    kovo::log::set_span_sink(nullptr);
    kovo::log::set_line_writer(nullptr);
  }
  // Flushes the exporter, then decodes every post the collector has received so far. Each call
  // returns all spans since SetUp, not only new ones.
  std::vector<kovo::telemetry_testing::DecodedSpan> exported() {
    exporter->flush();
    std::vector<kovo::telemetry_testing::DecodedSpan> spans;
    for (const auto& post : collector.all()) {
      for (auto& s : kovo::telemetry_testing::decode_export(post.body).spans) spans.push_back(std::move(s));
    }
    return spans;
  }
  // The request's span closes on the server's thread, which may still be
  // finishing it when the client already holds the reply: wait for `count`.
  std::vector<kovo::telemetry_testing::DecodedSpan> exported_when(std::size_t count) {
    // Polls every 5 ms for up to 10 s. If `count` is never reached, it returns what it has, and
    // the caller's ASSERT on the size reports the shortfall.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto spans = exported();
    while (spans.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      spans = exported();
    }
    return spans;
  }
  // The header carries the fixture's 64-character token, so the require_bearer_nonce layer lets
  // the request through.
  std::vector<std::pair<std::string, std::string>> auth() { return {{"Authorization", "Bearer " + *token}}; }

  LoopbackReceiver collector;
  std::string endpoint = collector.url("/v1/traces");
  std::shared_ptr<kovo::telemetry::BatchSpanExporter> exporter;
  SharedToken token = std::make_shared<const std::string>(std::string(64, 'c'));
  std::unique_ptr<testing::TestServer> server;
  // Guards `lines`, which the line writer fills from the server's thread while the test reads it
  // on its own.
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST_F(TraceLayerTest, ExportedSpanContinuesTheCallersTrace) {
  auto headers = auth();
  // A W3C traceparent: version 00, a 16-byte trace id, an 8-byte parent span id and flags 01. The
  // exported span must take both ids from it.
  headers.emplace_back("traceparent", "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01");
  auto reply = testing::request(server->port(), http::verb::post, "/lint/check?verbose=1", headers);
  EXPECT_EQ(reply.status, 200u);
  auto spans = exported_when(1);
  ASSERT_EQ(spans.size(), 1u);
  const auto& span = spans[0];
  // The span name is the method plus the path, with the query string "?verbose=1" dropped.
  EXPECT_EQ(span.name, "POST /lint/check");
  // In the OTLP SpanKind enumeration, 2 is SERVER. This matches otel.kind="server" in the log
  // line.
  EXPECT_EQ(span.kind, 2u);
  EXPECT_EQ(kovo::telemetry_testing::hex(span.trace_id), "0af7651916cd43dd8448eb211c80319c");
  EXPECT_EQ(kovo::telemetry_testing::hex(span.parent_span_id), "b7ad6b7169203331");
  EXPECT_EQ(span.attribute("http.method"), "POST");
  EXPECT_EQ(span.attribute("http.route"), "/lint/check");

  // The handler's event is written inside the span.
  std::lock_guard lock(mutex);
  // With the default filter, the handler's event is the only line written for this request.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" INFO http.request{otel.name=POST /lint/check otel.kind=\"server\" http.method=POST "
                          "http.route=/lint/check}: lint/check started lint_id=L1\n"),
            std::string::npos)
      << lines[0];
}

TEST_F(TraceLayerTest, FieldsOfOtherRequestsAndNoRemoteParent) {
  // The percent-encoded path stays encoded in both the span name and http.route, rather than being
  // replaced by the "{file_id}" pattern.
  testing::request(server->port(), http::verb::get, "/box/files/F%2042", auth());
  // This request sends no Authorization header, and its traceparent has an all-zero trace id. The
  // asserts below show that such a header is not taken as a parent and that a fresh 16-byte trace
  // id is made instead.
  testing::request(server->port(), http::verb::get, "/lint/check",
                   {{"traceparent", "00-00000000000000000000000000000000-b7ad6b7169203331-01"}});
  auto spans = exported_when(2);
  ASSERT_EQ(spans.size(), 2u);
  // The spans are expected in the order the two requests were sent.
  EXPECT_EQ(spans[0].name, "GET /box/files/F%2042");
  EXPECT_EQ(spans[0].attribute("http.route"), "/box/files/F%2042");
  EXPECT_TRUE(spans[0].parent_span_id.empty());
  // A method the route lacks, refused by the token check, still has its span.
  EXPECT_EQ(spans[1].name, "GET /lint/check");
  EXPECT_TRUE(spans[1].parent_span_id.empty());
  EXPECT_EQ(spans[1].trace_id.size(), 16u);
}

TEST_F(TraceLayerTest, HealthAndUnmatchedPathsOpenNoSpan) {
  EXPECT_EQ(testing::request(server->port(), http::verb::post, "/health").status, 200u);
  EXPECT_EQ(testing::request(server->port(), http::verb::get, "/nowhere").status, 404u);
  // The request to /nowhere matches no route and gets 404. exported() flushes first, so an empty
  // list means no span was opened for either request.
  EXPECT_TRUE(exported().empty());
}

}  // namespace
}  // namespace kovo_server
