// POST "/search" over real HTTP on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "eventually.h"
#include "log_capture.h"
#include "common/log/log.h"
#include "routes/search.h"
#include "temp_folder.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestServer;
using testing::Headers;
using testing::PendingRequest;
using testing::TempFolder;
const Headers& kJson = testing::kJsonContent;
using kovo::log::Level;
constexpr std::string_view kTarget = "kovo_server::routes::search";

void set_mtime(const fs::path& file, long long seconds);

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// A folder whose whole search takes seconds: each file makes the matcher work
// up to its limit ("y" is present, so no file is rejected early). The server's
// shutdown at the end of each test waits for running searches, so one that
// ignored its flag would hold the test for the whole folder.
class SlowFolder {
 public:
  SlowFolder() {
    const std::string text = "x" + std::string(5000, '\n') + "zy";
    for (int i = 0; i < 2000; ++i) dir_.write("f" + std::to_string(i) + ".txt", text);
  }
  std::string search_body(const std::string& id) const {
    std::string pattern = "x";
    for (int i = 0; i < 30; ++i) pattern += "\\n";
    pattern += "y";
    return R"({"searchId":")" + id + R"(","pattern":")" + pattern + R"(","paths":[)" + quoted(dir_.path()) +
           R"(],"options":{}})";
  }

 private:
  TempFolder dir_{"search-route"};
};

class SearchRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RouteGroup group;
    register_search_routes(group, state_);
    server_ = std::make_unique<TestServer>(std::move(group));
  }
  void TearDown() override { server_.reset(); }
  testing::Reply post(const std::string& body, const Headers& headers = kJson) {
    return server_->post("/search", body, headers);
  }

  // Searches that have registered their id and gone to the blocking pool:
  // each holds one of the fresh server's pool threads for its whole run.
  std::size_t searches_under_way() const { return server_->runtime().blocking_pool().thread_count(); }
  // Whether the route logged `message` at `level`.
  bool logged(Level level, std::string_view message) const { return log_.has(level, kTarget, message); }
  std::size_t times_logged(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& event : log_.events(kTarget)) n += event.message == message ? 1 : 0;
    return n;
  }
  // The reply of a search that saw its flag while it ran.
  void expect_stopped_mid_flight(const std::optional<testing::Reply>& reply) const {
    ASSERT_TRUE(reply.has_value()) << log_.dump();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    EXPECT_EQ(reply->body, R"({"status":"cancelled"})");
    EXPECT_TRUE(logged(Level::Info, "search cancelled mid-flight")) << log_.dump();
  }
  // Every event of the route was logged inside the span "search" of `id`.
  void expect_all_inside_span(const std::string& id) const {
    for (const auto& event : log_.events(kTarget)) EXPECT_EQ(event.span, "search{search_id=" + id + "}") << event.text();
  }

  AppState state_;
  testing::LogCapture log_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(SearchRouteTest, WithoutOptionsNothingIsSearched) {
  TempFolder dir("search-route");
  dir.write("a.txt", "契約");
  const auto reply = post(R"({"searchId":"s1","pattern":"契約","paths":[)" + quoted(dir.path()) + "]}");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, R"({"status":"success"})");
  EXPECT_TRUE(logged(Level::Info, "search started"));
  EXPECT_TRUE(logged(Level::Info, "search completed"));
  const auto spans = log_.spans("search");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].level, Level::Info);
  EXPECT_EQ(spans[0].target, kTarget);
  EXPECT_EQ(spans[0].field("search_id"), "s1");
  expect_all_inside_span("s1");
}

TEST_F(SearchRouteTest, EmptyOptionsSearchTheDefaultKinds) {
  TempFolder dir("search-route");
  const auto hit = dir.write("hit.txt", "前\n契\r\n約");
  set_mtime(hit, 1700000000);
  const auto sjis = dir.write("sjis.txt", "\x8C\x5F\x96\xF1");
  dir.write("~$lock.txt", "契約");
  dir.write(".hidden.txt", "契約");
  dir.write("sub/deep.txt", "契約");
  for (const char* options : {"{}", "[]"}) {
    const auto reply = post(R"({"searchId":"s1","pattern":"契約","paths":[)" + quoted(dir.path()) +
                            "],\"options\":" + options + "}");
    EXPECT_EQ(reply.body, R"({"status":"success","results":[{"filePath":)" + quoted(hit) +
                              R"(,"firstMatch":{"lines":["契\r","約"]},"modifiedAt":1700000000}],)"
                              R"("errors":[{"path":)" + quoted(sjis) + R"(,"message":"Failed to load file: )" +
                              sjis.string() + "\"}]}")
        << options;
  }
}

void set_mtime(const fs::path& file, long long seconds) {
  fs::last_write_time(file, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

TEST_F(SearchRouteTest, CarriageReturnAloneIsNotCrossed) {
  TempFolder dir("search-route");
  const auto cr = dir.write("cr.txt", "a\rb");
  set_mtime(cr, 1600000000);
  const auto reply = post(R"({"searchId":"s1","pattern":"ab","paths":[)" + quoted(dir.path()) + R"(],"options":{}})");
  EXPECT_EQ(reply.body, R"({"status":"success","results":[{"filePath":)" + quoted(cr) +
                            R"(,"firstMatch":null,"modifiedAt":1600000000}]})");
}

TEST_F(SearchRouteTest, SearchFailuresAnswerErrorWithStatus200) {
  TempFolder dir("search-route");
  const std::pair<std::string, std::string> cases[] = {
      {R"({"extensions":["doc"]})", R"({"status":"error","message":"Unsupported extension: doc"})"},
      {R"({"excludeFolders":["**/[abc"]})", R"({"status":"error","message":"Failed to collect files"})"},
  };
  for (const auto& [options, expected] : cases) {
    const auto reply =
        post(R"({"searchId":"s1","pattern":"x","paths":[)" + quoted(dir.path()) + "],\"options\":" + options + "}");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, expected);
  }
  EXPECT_TRUE(logged(Level::Error, "search failed"));
}

TEST_F(SearchRouteTest, BodiesThatAreNotTheRequestAreRefused) {
  struct Case {
    std::string body;
    Headers headers;
    unsigned status;
    std::string prefix;
  };
  const Case cases[] = {
      {R"({"pattern":"x","paths":[]})", kJson, 422, "Failed to deserialize the JSON body into the target type: missing field `searchId`"},
      {R"({"searchId":"s","pattern":"x","paths":[]})", {{"Content-Type", "text/plain"}}, 415,
       "Expected request with `Content-Type: application/json`"},
      {R"({"searchId":"s","pattern":"x","paths":[],"options":{"modifiedAfter":1.5}})", kJson, 422,
       "Failed to deserialize the JSON body into the target type: "},
      {R"({"searchId":"s","pattern":"x","paths":[],"options":{"maxDepth":-1}})", kJson, 422,
       "Failed to deserialize the JSON body into the target type: "},
      {R"({"searchId":"s","pattern":"x","paths":[],"options":null})", kJson, 422,
       "Failed to deserialize the JSON body into the target type: "},
      {R"({"searchId":"s","pattern":"x","paths":[],"options":{"skipHidden":true,"skipHidden":false}})", kJson, 422,
       "Failed to deserialize the JSON body into the target type: "},
      {R"({"searchId":"s","pattern":"x",)", kJson, 400, "Failed to parse the request body as JSON"},
  };
  for (const Case& c : cases) {
    const auto reply = post(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body.substr(0, c.prefix.size()), c.prefix) << c.body << " -> " << reply.body;
  }
}

TEST_F(SearchRouteTest, NullModifiedAfterMeansNoFilter) {
  TempFolder dir("search-route");
  dir.write("a.txt", "x");
  const std::string head = R"({"searchId":"s","pattern":"x","paths":[)" + quoted(dir.path()) + "],";
  const auto with_null = post(head + R"("options":{"modifiedAfter":null}})");
  const auto without = post(head + R"("options":{}})");
  EXPECT_EQ(with_null.body, without.body);
  EXPECT_NE(with_null.body.find("\"results\""), std::string::npos);
}

TEST_F(SearchRouteTest, ClientDisconnectCancelsTheSearch) {
  SlowFolder folder;
  // Registered ahead by the test, the id's flag is the one the search polls.
  const CancelToken flag = state_.inflight->register_request("gone");
  {
    PendingRequest search(server_->port(), "/search", folder.search_body("gone"));
    ASSERT_TRUE(testing::eventually([&] { return searches_under_way() == 1; }, 5s));
    search.hang_up();
    EXPECT_FALSE(search.reply(10s).has_value());
  }
  EXPECT_TRUE(testing::eventually(
      [&] { return logged(Level::Warn, "search cancelled and cleaned up (client likely disconnected)"); }, 10s))
      << log_.dump();
  EXPECT_TRUE(flag.is_cancelled());
  EXPECT_FALSE(logged(Level::Info, "search completed"));
  EXPECT_FALSE(logged(Level::Info, "search cancelled mid-flight"));
  EXPECT_TRUE(testing::eventually([&] { return state_.inflight->size() == 0; }, 5s));
  EXPECT_TRUE(testing::eventually([&] { return log_.spans("search").size() == 1; }, 5s));
  expect_all_inside_span("gone");
}

// Two searches under one id share the flag: the add-in that gives up on one
// stops the other, which answers "cancelled" long before its folder is done.
TEST_F(SearchRouteTest, DisconnectOfOneStopsTheOtherWithTheSameId) {
  SlowFolder folder;
  PendingRequest dropped(server_->port(), "/search", folder.search_body("twin"));
  PendingRequest waiting(server_->port(), "/search", folder.search_body("twin"));
  ASSERT_TRUE(testing::eventually([&] { return searches_under_way() == 2; }, 5s)) << log_.dump();
  dropped.hang_up();
  expect_stopped_mid_flight(waiting.reply(10s));
  EXPECT_TRUE(testing::eventually(
      [&] { return logged(Level::Warn, "search cancelled and cleaned up (client likely disconnected)"); }, 10s))
      << log_.dump();
  EXPECT_FALSE(logged(Level::Info, "search completed"));
  EXPECT_TRUE(testing::eventually([&] { return state_.inflight->size() == 0; }, 5s));
}

// A cancel through the registry while the search runs: the search stops and
// the request is answered "cancelled"; the guard, disarmed by the outcome,
// logs no disconnect.
TEST_F(SearchRouteTest, RegistryCancelStopsARunningSearch) {
  SlowFolder folder;
  PendingRequest search(server_->port(), "/search", folder.search_body("run"));
  ASSERT_TRUE(testing::eventually([&] { return searches_under_way() == 1; }, 5s));
  state_.inflight->cancel_request("run");
  expect_stopped_mid_flight(search.reply(10s));
  EXPECT_FALSE(logged(Level::Warn, "search cancelled and cleaned up (client likely disconnected)"));
  EXPECT_FALSE(logged(Level::Info, "search completed"));
  EXPECT_EQ(state_.inflight->size(), 0u);
  expect_all_inside_span("run");
}

// A flag already set when the request registers: answered "cancelled" before
// any search, whether the id was still held by another request or only
// cancelled (which leaves an entry that is born set).
TEST_F(SearchRouteTest, IdWhoseFlagIsAlreadySetIsAnsweredCancelled) {
  for (const bool held_by_another : {true, false}) {
    log_.clear();
    std::optional<CancelToken> held;
    if (held_by_another) held = state_.inflight->register_request("dup");
    state_.inflight->cancel_request("dup");
    auto reply = post(R"({"searchId":"dup","pattern":"x","paths":[],"options":{}})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"status":"cancelled"})");
    EXPECT_EQ(log_.lines(kTarget), (std::vector<std::string>{"INFO kovo_server::routes::search search started search_id=dup",
                                                            "INFO kovo_server::routes::search search pre-cancelled before start search_id=dup"}))
        << held_by_another;
    EXPECT_EQ(state_.inflight->size(), 0u);
    expect_all_inside_span("dup");
  }
}

}  // namespace
}  // namespace kovo_server
