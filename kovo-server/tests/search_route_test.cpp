// POST "/search" over real HTTP on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "eventually.h"
#include "common/log/log.h"
#include "routes/search.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Client;
using testing::TestServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers kJson = {{"Content-Type", "application/json"}};

class Folder {
 public:
  Folder() {
    std::string templ = (fs::temp_directory_path() / "search-route-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path_ = templ;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class CaptureSink final : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    if (e.target != "kovo_server::routes::search") return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(kovo::log::level_text(e.level)) + " " + std::string(e.message));
  }
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

void set_mtime(const fs::path& file, long long seconds);

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

class SearchRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<CaptureSink>();
    previous_ = kovo::log::set_event_observer(sink_);
    RouteGroup group;
    register_search_routes(group, state_);
    auto router = std::make_shared<Router>();
    router->merge(std::move(group));
    server_ = std::make_unique<TestServer>(router);
  }
  void TearDown() override {
    server_.reset();
    kovo::log::set_event_observer(previous_);
  }
  testing::Reply post(const std::string& body, const Headers& headers = kJson) {
    return testing::request(server_->port(), http::verb::post, "/search", headers, body);
  }

  AppState state_;
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<kovo::log::EventObserver> previous_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(SearchRouteTest, WithoutOptionsNothingIsSearched) {
  Folder dir;
  dir.write("a.txt", "契約");
  const auto reply = post(R"({"searchId":"s1","pattern":"契約","paths":[)" + quoted(dir.path()) + "]}");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, R"({"status":"success"})");
  EXPECT_TRUE(sink_->has(" INFO search started"));
  EXPECT_TRUE(sink_->has(" INFO search completed"));
}

TEST_F(SearchRouteTest, EmptyOptionsSearchTheDefaultKinds) {
  Folder dir;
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
  Folder dir;
  const auto cr = dir.write("cr.txt", "a\rb");
  set_mtime(cr, 1600000000);
  const auto reply = post(R"({"searchId":"s1","pattern":"ab","paths":[)" + quoted(dir.path()) + R"(],"options":{}})");
  EXPECT_EQ(reply.body, R"({"status":"success","results":[{"filePath":)" + quoted(cr) +
                            R"(,"firstMatch":null,"modifiedAt":1600000000}]})");
}

TEST_F(SearchRouteTest, SearchFailuresAnswerErrorWithStatus200) {
  Folder dir;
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
  EXPECT_TRUE(sink_->has("ERROR search failed"));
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
  Folder dir;
  dir.write("a.txt", "x");
  const std::string head = R"({"searchId":"s","pattern":"x","paths":[)" + quoted(dir.path()) + "],";
  const auto with_null = post(head + R"("options":{"modifiedAfter":null}})");
  const auto without = post(head + R"("options":{}})");
  EXPECT_EQ(with_null.body, without.body);
  EXPECT_NE(with_null.body.find("\"results\""), std::string::npos);
}

TEST_F(SearchRouteTest, ClientDisconnectCancelsTheSearch) {
  // Each file makes the matcher work up to its limit, so the whole search
  // would take far longer than the test waits.
  Folder dir;
  const std::string text = "x" + std::string(5000, '\n') + "zy";  // "y" present: no early rejection
  for (int i = 0; i < 400; ++i) dir.write("f" + std::to_string(i) + ".txt", text);
  std::string pattern = "x";
  for (int i = 0; i < 30; ++i) pattern += "\\n";
  pattern += "y";
  {
    Client client(server_->port());
    http::request<http::string_body> req{http::verb::post, "/search", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = R"({"searchId":"gone","pattern":")" + pattern + R"(","paths":[)" + quoted(dir.path()) +
                 R"(],"options":{}})";
    req.prepare_payload();
    http::write(client.socket(), req);
    ASSERT_TRUE(testing::eventually([&] { return sink_->has(" INFO search started"); }, 5s));
    std::this_thread::sleep_for(100ms);
    client.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both);
    client.socket().close();
  }
  EXPECT_TRUE(testing::eventually(
      [&] { return sink_->has(" WARN search cancelled and cleaned up (client likely disconnected)"); }, 10s))
      << sink_->all();
  EXPECT_FALSE(sink_->has(" INFO search completed"));
  EXPECT_TRUE(testing::eventually([&] { return state_.inflight->size() == 0; }, 5s));
}

TEST_F(SearchRouteTest, IdWhoseFlagIsAlreadySetIsAnsweredCancelled) {
  // Another request with this id was just dropped: its guard set the flag.
  CancelToken held = state_.inflight->register_request("dup");
  state_.inflight->cancel_request("dup");
  auto reply = post(R"({"searchId":"dup","pattern":"x","paths":[],"options":{}})");
  EXPECT_EQ(reply.body, R"({"status":"cancelled"})");
  EXPECT_TRUE(sink_->has(" INFO search pre-cancelled before start"));
  EXPECT_EQ(state_.inflight->size(), 0u);
}

}  // namespace
}  // namespace kovo_server
