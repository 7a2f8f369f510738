#include <gtest/gtest.h>

#include <map>

#include "common/telemetry/crash_report.h"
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

TEST(DsnTest, ParsesAddresses) {
  auto dsn = parse_dsn("https://abc123@o1.ingest.example.io/4505");
  ASSERT_TRUE(std::holds_alternative<Dsn>(dsn));
  EXPECT_EQ(std::get<Dsn>(dsn).envelope_url(), "https://o1.ingest.example.io/api/4505/envelope/");
  auto with_path = parse_dsn("http://key:secret@127.0.0.1:9000/sub/path/7");
  ASSERT_TRUE(std::holds_alternative<Dsn>(with_path));
  EXPECT_EQ(std::get<Dsn>(with_path).public_key, "key");
  EXPECT_EQ(std::get<Dsn>(with_path).envelope_url(), "http://127.0.0.1:9000/sub/path/api/7/envelope/");

  const char* bad[] = {"not a dsn", "ftp://k@h/1", "https://h/1", "https://@h/1", "https://k@/1",
                       "https://k@h", "https://k@h/", "https://k@h:99999/1", "https://k@h:x/1", "https://k@h/1?q"};
  for (const char* text : bad) EXPECT_TRUE(std::holds_alternative<std::string>(parse_dsn(text))) << text;
}

TEST(CrashSettingsTest, Environment) {
  auto off = std::get<CrashReportSettings>(crash_report_settings_from_environment(env_of({})));
  EXPECT_FALSE(off.dsn);
  EXPECT_EQ(off.environment, "production");
  EXPECT_FALSE(off.release);
  auto empty = std::get<CrashReportSettings>(
      crash_report_settings_from_environment(env_of({{"SENTRY_DSN", ""}, {"SENTRY_RELEASE", ""}})));
  EXPECT_FALSE(empty.dsn);
  ASSERT_TRUE(empty.release);
  EXPECT_EQ(*empty.release, "");
  auto bad = crash_report_settings_from_environment(env_of({{"SENTRY_DSN", "nonsense"}}));
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_FALSE(std::get<std::string>(bad).empty());
  // Not valid text counts as unset.
  auto binary = crash_report_settings_from_environment(env_of({{"SENTRY_DSN", "\xff"}, {"SENTRY_ENVIRONMENT", "\xfe"}}));
  ASSERT_TRUE(std::holds_alternative<CrashReportSettings>(binary));
  EXPECT_EQ(std::get<CrashReportSettings>(binary).environment, "production");
}

TEST(ScrubTest, DropsCredentialHeaders) {
  auto kept = scrub_headers({{"Authorization", "Bearer x"},
                             {"authorization", "Bearer y"},
                             {"Cookie", "a=b"},
                             {"Set-Cookie", "c=d"},
                             {"X-Box-Access-Token", "t"},
                             {"x-box-refresh-token", "r"},
                             {"X-SharePoint-Token", "s"},
                             {"Proxy-Authorization", "p"},
                             {"Content-Type", "application/json"},
                             {"x-boxed", "kept"}});
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                                     {"x-boxed", "kept"}}));
}

// The payload line of an envelope (the third line).
std::string payload_of(const std::string& envelope) {
  auto first = envelope.find('\n');
  auto second = envelope.find('\n', first + 1);
  return envelope.substr(second + 1, envelope.find('\n', second + 1) - second - 1);
}

class CrashReporterTest : public ::testing::Test {
 protected:
  void TearDown() override { CrashReporter::shutdown(); }
};

TEST_F(CrashReporterTest, LoopbackReceiverGetsScrubbedEvent) {
  LoopbackReceiver receiver;
  auto settings = std::get<CrashReportSettings>(crash_report_settings_from_environment(
      env_of({{"SENTRY_DSN", "http://publickey@127.0.0.1:" + std::to_string(receiver.port()) + "/42"},
              {"SENTRY_RELEASE", ""}})));
  CrashReporter::install(settings);
  ASSERT_TRUE(CrashReporter::global().enabled());
  RequestInfo request{"POST",
                      "/box/upload",
                      {{"Authorization", "Bearer SERVER-TOKEN-SECRET"},
                       {"Cookie", "session=COOKIE-SECRET"},
                       {"X-Box-Access-Token", "BOX-SECRET"},
                       {"x-sharepoint-access-token", "SP-SECRET"},
                       {"Content-Type", "application/json"}}};
  CrashReporter::global().capture_crash("index out of range", &request);
  CrashReporter::global().send_transaction(request, 200, 1000000000, 2000000000);
  EXPECT_TRUE(CrashReporter::global().flush(std::chrono::seconds(5)));
  auto received = receiver.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  for (const auto& post : received) {
    EXPECT_EQ(post.target, "/api/42/envelope/");
    EXPECT_NE(post.header("x-sentry-auth").find("sentry_key=publickey"), std::string::npos);
    for (const char* secret : {"SERVER-TOKEN-SECRET", "COOKIE-SECRET", "BOX-SECRET", "SP-SECRET"}) {
      EXPECT_EQ(post.body.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(post.body.find("application/json"), std::string::npos);
  }
  EXPECT_EQ(payload_of(received[0].body).front(), '{');
  EXPECT_NE(received[0].body.find("\"type\":\"event\""), std::string::npos);
  EXPECT_NE(received[0].body.find("\"value\":\"index out of range\""), std::string::npos);
  EXPECT_NE(received[0].body.find("\"environment\":\"production\""), std::string::npos);
  EXPECT_NE(received[0].body.find("\"release\":\"\""), std::string::npos);
  EXPECT_NE(received[1].body.find("\"transaction\":\"POST /box/upload\""), std::string::npos);
}

TEST_F(CrashReporterTest, DisabledWithoutDsnSendsNothing) {
  int sent = 0;
  CrashReporter::install(CrashReportSettings{}, [&](const std::string&, const auto&, const std::string&) {
    ++sent;
    return std::optional<std::string>();
  });
  EXPECT_FALSE(CrashReporter::global().enabled());
  CrashReporter::global().capture_crash("x", nullptr);
  CrashReporter::global().send_transaction(RequestInfo{"GET", "/", {}}, 200, 0, 1);
  EXPECT_TRUE(CrashReporter::global().flush(std::chrono::milliseconds(100)));
  EXPECT_EQ(sent, 0);
}

}  // namespace
}  // namespace kovo::telemetry
