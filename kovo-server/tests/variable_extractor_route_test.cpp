// POST "/extract-variables" over real HTTP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "eventually.h"
#include "h2_client.h"
#include "kovo_hash/sha256.h"
#include "log_capture.h"
#include "route_table.h"
#include "routes/variable_extractor.h"
#include "temp_folder.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace ve = variable_extractor;
using testing::TestServer;
// Log target that `LogCapture` queries use to pick out events emitted by the variable extractor
// route.
constexpr std::string_view kTarget = "kovo_server::routes::variable_extractor";

// Source outcome with no GiNZA pipeline; the success tests show extraction still answers with
// results in this state.
ve::GinzaSetupOutcome no_pipeline() { return {ve::GinzaSetupState::NotConfigured, nullptr}; }

// Mounts only the extractor routes on a fresh group, so requests here pass no bearer check, unlike
// the last test, which uses the full route table.
TestServer server_with(variable_extraction::PipelineSource source) {
  RouteGroup group;
  register_variable_extractor_routes(group, std::move(source));
  return TestServer(std::move(group));
}

// Builds the request with the JSON writer so that newlines, NUL and non-ASCII text in `text` are
// escaped rather than pasted in raw.
std::string body_of(std::string_view text) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("text");
  w.string(text);
  w.end_object();
  return out;
}

// Input problems are reported inside a 200 JSON body, not through the HTTP status; the size limit
// is 2,097,152 bytes, so one byte more fails and exactly that many succeeds.
TEST(VariableExtractorRoute, InputErrorsAnswerTheirCodes) {
  TestServer server = server_with(no_pipeline);
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty_input"},
      {" \n\u3000", "empty_input"},
      {std::string(2'097'153, 'a'), "input_too_large"},
      {std::string("abc") + '\0', "contains_nul"},
  };
  for (const auto& [text, code] : cases) {
    const auto reply = server.post("/extract-variables", body_of(text));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // Streaming the size labels a failure by case, since printing a 2 MiB text would be useless.
    EXPECT_EQ(reply.body, R"({"status":"error","code":")" + code + "\"}") << text.size();
  }
  const auto largest = server.post("/extract-variables", body_of(std::string(2'097'152, 'a')));
  EXPECT_TRUE(largest.body.starts_with(R"({"status":"success","result":)"));
}

// These bodies never reach the handler: a missing or mistyped field gives 422, truncated JSON
// gives 400 and a non-JSON content type gives 415.
TEST(VariableExtractorRoute, BodiesThatDoNotReadAreRefusedByTheFramework) {
  TestServer server = server_with(no_pipeline);
  EXPECT_EQ(server.post("/extract-variables", R"({"other":1})").status, 422u);
  EXPECT_EQ(server.post("/extract-variables", R"({"text":5})").status, 422u);
  EXPECT_EQ(server.post("/extract-variables", R"({"text":)").status, 400u);
  EXPECT_EQ(server.post("/extract-variables", R"({"text":"x"})", {{"Content-Type", "text/plain"}}).status, 415u);
}

// Checks the exact prefix up to the first variable, which fixes both the key order and the SHA-256
// of the raw text.
TEST(VariableExtractorRoute, SuccessCarriesTheResultKeysInOrder) {
  testing::LogCapture log;
  TestServer server = server_with(no_pipeline);
  const std::string text = "会社名：株式会社サンプル\n月額料金は50,000円とする";
  const auto reply = server.post("/extract-variables", body_of(text));
  ASSERT_EQ(reply.status, 200u);
  const std::string hash = kovo::hash::to_hex(kovo::hash::sha256(text));
  EXPECT_TRUE(reply.body.starts_with(R"({"status":"success","result":{"schema_version":3,"extractor_version":"0.1.0","input_sha256":")" +
                                     hash + R"(","truncated":false,"variables":[{"id":")"))
      << reply.body;
  EXPECT_EQ(reply.body.find("\"code\""), std::string::npos);
  EXPECT_EQ(reply.body.find("\"message\""), std::string::npos);

  // Offsets are in UTF-8 bytes: "会社名：" is 4 characters of 3 bytes, giving start 12, and the
  // 8-character name adds 24, giving end 36.
  const std::string org_id = ve::variable_id(ve::VariableField::organization_name, 12, 36, "株式会社サンプル");
  const std::string expected_org =
      R"({"id":")" + org_id +
      R"(","field":"organization_name","value_kind":"text","raw_value":"株式会社サンプル","normalized_value":"株式会社サンプル","source_label":"会社名","evidence":{"start":12,"end":36,"text":"株式会社サンプル","context":"会社名：株式会社サンプル"},"confidence_tier":"high","confidence_reason":"explicit label: 会社名"})";
  EXPECT_NE(reply.body.find(expected_org), std::string::npos) << reply.body;
  // Money offsets follow the same count: 36 bytes, plus 1 for the newline, plus 15 for "月額料金は"
  // gives 52, and "50,000円" adds 6 + 3 bytes, giving 61.
  const std::size_t money = reply.body.find(R"("field":"monthly_amount","value_kind":"amount","raw_value":"50,000円","normalized_value":"50000","unit":"JPY","source_label":"月額料金","evidence":{"start":52,"end":61)");
  EXPECT_NE(money, std::string::npos) << reply.body;
  EXPECT_LT(reply.body.find(org_id), money);  // ordered by evidence start
  // Exactly one span is recorded per request.
  const auto spans = log.spans("extract_variables");
  ASSERT_EQ(spans.size(), 1u);
}

// 1200 addresses against a cap of 1000: the result is flagged truncated and keeps exactly the
// first 1000 by position.
TEST(VariableExtractorRoute, TruncatesAtOneThousandVariables) {
  TestServer server = server_with(no_pipeline);
  std::string text;
  for (int i = 0; i < 1200; ++i) text += "user" + std::to_string(i) + "@example.com\n";
  const auto reply = server.post("/extract-variables", body_of(text));
  EXPECT_NE(reply.body.find(R"("truncated":true)"), std::string::npos);
  std::size_t ids = 0;
  // Counts variables by occurrences of the `"id":` key, one per emitted variable.
  for (std::size_t at = reply.body.find("\"id\":"); at != std::string::npos; at = reply.body.find("\"id\":", at + 1)) ++ids;
  EXPECT_EQ(ids, 1000u);
  // user0 through user999 are the 1000 kept; user1000 is the first one dropped.
  EXPECT_NE(reply.body.find("user999@example.com"), std::string::npos);
  EXPECT_EQ(reply.body.find("user1000@example.com"), std::string::npos);
}

// A failed set-up is not remembered: each request loads the bundle again
// and logs its own event, which names neither the path nor the cause.
TEST(VariableExtractorRoute, EachRequestAfterAFailedSetUpTriesAgain) {
  testing::LogCapture log;
  testing::TempFolder empty_bundle;
  ve::GinzaSetupOptions options;
  // Points the bundle path at an empty temporary folder, so loading fails every time.
  options.bundle_path = [dir = empty_bundle.path().string()] { return std::optional<std::string>(dir); };
  auto setup = std::make_shared<ve::GinzaPipelineSetup>(options);
  // The source shares the set-up object, so the test can read its attempt count after each
  // request.
  TestServer server = server_with([setup] { return setup->get(); });

  // The set-up is asked before any input check.
  int request = 0;
  // An empty text would normally give empty_input; getting ginza_unavailable for it shows the
  // set-up runs first.
  for (std::string_view text : {"", "氏名：山田"}) {
    ++request;
    EXPECT_EQ(server.post("/extract-variables", body_of(text)).body, R"({"status":"error","code":"ginza_unavailable"})");
    EXPECT_EQ(setup->attempts(), request);
    const auto events = log.events(kTarget);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(request)) << log.dump();
    EXPECT_EQ(events.back().level, kovo::log::Level::Error);
    EXPECT_EQ(events.back().message, "failed to initialize Plimb GiNZA extractor");
    EXPECT_EQ(events.back().fields, (testing::CapturedFields{{"bundle_path_configured", "true"}}));
  }
  // The whole captured log must never contain the bundle directory.
  EXPECT_EQ(log.dump().find(empty_bundle.path().string()), std::string::npos);
}

// Only a missing variable means "no pipeline"; it is read once, and a set-up
// that failed reads it again.
TEST(GinzaSetup, AMissingVariableIsReadOnceAndAFailureReadsItAgain) {
  testing::QuietLines quiet;
  int reads = 0;
  ve::GinzaSetupOptions options;
  options.bundle_path = [&reads] {
    ++reads;
    return std::optional<std::string>();
  };
  ve::GinzaPipelineSetup unset(options);
  EXPECT_EQ(unset.get().state, ve::GinzaSetupState::NotConfigured);
  EXPECT_EQ(unset.get().state, ve::GinzaSetupState::NotConfigured);
  EXPECT_EQ(unset.attempts(), 0);
  // A missing path is cached: the second get neither rereads the path nor counts an attempt.
  EXPECT_EQ(reads, 1);

  testing::TempFolder empty_bundle;
  reads = 0;
  options.bundle_path = [&reads, dir = empty_bundle.path().string()] {
    ++reads;
    return std::optional<std::string>(dir);
  };
  ve::GinzaPipelineSetup failing(options);
  EXPECT_EQ(failing.get().state, ve::GinzaSetupState::Failed);
  EXPECT_EQ(failing.get().state, ve::GinzaSetupState::Failed);
  // A failed load is not cached, so each get rereads the path and counts one more attempt.
  EXPECT_EQ(failing.attempts(), 2);
  EXPECT_EQ(reads, 2);
}

TEST(VariableExtractorRoute, PanicInTheTaskAnswersInternalError) {
  testing::LogCapture log;
  // A source that throws is reported as internal_error, and the task is logged as panicked rather
  // than cancelled.
  TestServer server = server_with([]() -> ve::GinzaSetupOutcome { throw std::runtime_error("boom"); });
  EXPECT_EQ(server.post("/extract-variables", body_of("x")).body, R"({"status":"error","code":"internal_error"})");
  const auto event = log.find(kTarget, "variable extraction task did not complete");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->field("panicked"), "true");
  EXPECT_EQ(event->field("cancelled"), "false");
}

// A request whose client goes away before its extraction has started still
// gets its extraction run (and its outcome dropped): over HTTP/2 with one
// blocking task per connection, the second stream's task waits behind the
// first one's when the stream is reset.
TEST(VariableExtractorRoute, AnExtractionWhoseClientLeftBeforeItStartedStillRuns) {
  using namespace std::chrono_literals;
  // `started` counts source calls; `release` holds the first call inside the source until the test
  // lets it go.
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  variable_extraction::PipelineSource source = [&]() -> ve::GinzaSetupOutcome {
    started.fetch_add(1);
    // Polls `release` for up to 20 seconds, keeping the blocking task busy.
    kovo::testing::eventually([&] { return release.load(); }, 20s);
    return no_pipeline();
  };
  RouteGroup group;
  register_variable_extractor_routes(group, source);
  ConnectionLimits limits;
  // With one blocking task per connection, the second stream's extraction must queue behind the
  // first one.
  limits.blocking_per_connection = 1;
  TestServer server(std::move(group), 2, limits);
  testing::H2Client client(server.port());
  ASSERT_TRUE(client.connected());
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"}};
  const std::int32_t first = client.submit_body("POST", "/extract-variables", json, body_of("氏名：山田"));
  // Waits until the first extraction is inside the source, so the second cannot have started.
  ASSERT_TRUE(client.run_until([&] { return started.load() == 1; }));
  const std::int32_t second = client.submit_body("POST", "/extract-variables", json, body_of("氏名：佐藤"));
  // Time for the server to read the second request and queue its task.
  client.run_until([] { return false; }, 500ms);
  // The second stream is reset while its task is still queued (`started` is still 1).
  client.reset(second);
  ASSERT_TRUE(client.run_until([&] { return client.stream(second).closed; }));
  release.store(true);
  ASSERT_TRUE(client.run_until([&] { return client.stream(first).closed; }));
  EXPECT_EQ(client.stream(first).status, 200);
  EXPECT_TRUE(client.stream(first).body.starts_with(R"({"status":"success")")) << client.stream(first).body;
  // The reset stream's task still runs once the first is released, bringing `started` to 2.
  EXPECT_TRUE(kovo::testing::eventually([&] { return started.load() == 2; }, 10s));
}

TEST(VariableExtractorRoute, MountedBehindTheBearerCheckWithoutABundle) {
  ::unsetenv("KOVO_GINZA_BUNDLE_PATH");
  // The lambda supplies the bearer token that requests must present; the 64-character '8' string
  // is a different value and is not used for authorization here.
  auto token = std::make_shared<const std::string>(std::string(64, '7'));
  auto router = build_route_table(AppState{}, ServerOptions{}, std::make_shared<const std::string>(std::string(64, '8')),
                                  [&] { return token; });
  TestServer server(router);
  // A request without an Authorization header is refused with 401 before extraction.
  EXPECT_EQ(server.post("/extract-variables", body_of("5%")).status, 401u);
  // Copies the JSON content headers and then adds the bearer header.
  testing::Headers with = testing::kJsonContent;
  with.emplace_back("Authorization", "Bearer " + *token);
  const auto reply = server.post("/extract-variables", body_of("年14.6%"), with);
  EXPECT_EQ(reply.status, 200u);
  // "年14.6%" is normalized to the bare number 14.6 with unit percent.
  EXPECT_NE(reply.body.find(R"("normalized_value":"14.6","unit":"percent")"), std::string::npos) << reply.body;
}

}  // namespace
}  // namespace kovo_server
