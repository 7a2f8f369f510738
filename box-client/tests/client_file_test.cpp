// The client core, the request pipeline and the file operations against a
// loopback stand-in of the Box API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "box_client/client.h"
#include "common/log/filter.h"
#include "common/log/log.h"
#include "fake_box_server.h"
#include "box_fixtures.h"

namespace {

using namespace kovo::box;
using kovo::box::testing::FakeBoxServer;
using kovo::box::testing::http_response;
using kovo::box::testing::json_response;
using kovo::box::testing::kRequiredOnlyItem;
using kovo::box::testing::truncated_response;

// Each test gets a fresh FakeBoxServer. client() points the API and upload bases at it, adding
// trailing slashes that the client trims.
class FileOps : public ::testing::Test {
 protected:
  BoxClient client(std::string token = "tok") {
    return BoxClient::new_with_base_urls(token, server.base("/2.0/"), server.base("/api/2.0//"));
  }
  FakeBoxServer server;
};

// Trailing slashes are cut from the bases but the token keeps its spaces. A base made only of
// slashes trims down to an empty string.
TEST(Client, DefaultsAndTrimming) {
  BoxClient c = BoxClient::new_with_access_token(" tok ");
  EXPECT_EQ(c.api_base(), "https://api.box.com/2.0");
  EXPECT_EQ(c.upload_base(), "https://upload.box.com/api/2.0");
  EXPECT_EQ(c.access_token(), " tok ");
  BoxClient t = BoxClient::new_with_base_urls("t", "http://h/2.0/", "http://h/api///");
  EXPECT_EQ(t.api_base(), "http://h/2.0");
  EXPECT_EQ(t.upload_base(), "http://h/api");
  EXPECT_EQ(BoxClient::new_with_base_urls("t", "///", "x").api_base(), "");
}

// An empty base is refused with an http error before anything is sent.
TEST(Client, EmptyBasesFailEveryRequestBeforeSending) {
  BoxClient c = BoxClient::new_with_base_urls("t", "", "");
  BoxResult<BoxItemEntry> r = c.file().get_file("1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kHttp);
  EXPECT_EQ(r.error().to_string().rfind("http error: ", 0), 0u);
}

// A plain http base is refused with an http error whose message mentions loopback.
TEST(Client, PlainHttpOnlyToLoopback) {
  BoxClient c = BoxClient::new_with_base_urls("t", "http://example.com/2.0", "http://example.com/api");
  BoxResult<BoxItemEntry> r = c.file().get_file("1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kHttp);
  EXPECT_NE(r.error().message.find("loopback"), std::string::npos);
}

// The BoxFile handle outlives the scope of its BoxClient and still works. Copies of BoxClient
// share one HTTP client identity.
TEST_F(FileOps, HandleOutlivesClientAndSharesItsHttpClient) {
  std::optional<client::BoxFile> handle;
  {
    BoxClient c = client();
    handle = c.file();
    BoxClient copy = c;
    EXPECT_EQ(copy.http_identity(), c.http_identity());
  }
  server.reply(json_response(200, kRequiredOnlyItem));
  BoxResult<BoxItemEntry> r = handle->get_file("12345");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->name, "契約書.docx");
}

TEST_F(FileOps, GetFileRequestLine) {
  server.reply(json_response(200, kRequiredOnlyItem));
  // A tab in the token passes through unchanged, and the id's /, ? and # are percent-encoded into
  // the path as %2F, %3F and %23.
  ASSERT_TRUE(client("tok\tx").file().get_file("a/b?c#d").ok());
  auto req = server.only_request();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/2.0/files/a%2Fb%3Fc%23d");
  EXPECT_EQ(req.header("authorization"), "Bearer tok\tx");
  EXPECT_EQ(req.header("accept"), "*/*");
  EXPECT_FALSE(req.has_header("content-type"));
  EXPECT_TRUE(req.body.empty());
}

TEST_F(FileOps, TokenWithLineFeedSendsNothing) {
  // A line feed in the token fails with an http error, and the server records no request at all.
  BoxResult<BoxItemEntry> r = client("tok\nX-Evil: 1").file().get_file("1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kHttp);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileOps, SuccessBodiesThatDoNotDecode) {
  // The four bodies are empty, an array, a valid item followed by another object, and an item
  // lacking type. Each is a json error whose message carries a position.
  for (const std::string& body : {std::string(), std::string("[]"), std::string(kRequiredOnlyItem) + " {}",
                                   std::string(R"({"id":"1"})")}) {
    server.reply(json_response(200, body));
    BoxResult<BoxItemEntry> r = client().file().get_file("1");
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_EQ(r.error().kind, BoxErrorKind::kJson) << body;
    EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
  }
}

TEST_F(FileOps, StatusRule) {
  struct Case {
    int status;
    bool ok;
  };
  // A 1xx status is no final answer for the HTTP layer: an error either way.
  server.reply(json_response(199, kRequiredOnlyItem));
  EXPECT_FALSE(client().file().get_file("1").ok());
  // Only statuses from 200 to 299 succeed. 300, 304 and 404 are api errors carrying the status,
  // and 304 is sent with an empty body.
  for (Case c : {Case{200, true}, Case{201, true}, Case{299, true}, Case{300, false},
                 Case{304, false}, Case{404, false}}) {
    server.reply(json_response(c.status, c.status == 304 ? "" : std::string(kRequiredOnlyItem)));
    BoxResult<BoxItemEntry> r = client().file().get_file("1");
    EXPECT_EQ(r.ok(), c.ok) << c.status;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, BoxErrorKind::kApi) << c.status;
      EXPECT_EQ(r.error().api->status, c.status);
    }
  }
}

TEST_F(FileOps, ErrorAnswerCarriesRetryAfter) {
  // Retry-After given in seconds becomes retry_after_secs = 30. The date form used below leaves it
  // empty.
  server.reply(json_response(429, R"({"type":"error","status":429,"code":"rate_limit_exceeded","message":"slow"})",
                             {{"Retry-After", "30"}}));
  BoxResult<BoxItemEntry> r = client().file().get_file("1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().api->retry_after_secs, 30u);
  EXPECT_EQ(r.error().api->code, "rate_limit_exceeded");
  server.reply(json_response(429, "{}", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}));
  EXPECT_FALSE(client().file().get_file("1").error().api->retry_after_secs);
}

TEST_F(FileOps, TruncatedBodiesAreHttpErrors) {
  // A body cut short is an http error, not a json error, whether the status is 200 or 404. Text
  // that is not HTTP is an http error too.
  server.reply(truncated_response(200, "{\"id\":"));
  EXPECT_EQ(client().file().get_file("1").error().kind, BoxErrorKind::kHttp);
  server.reply(truncated_response(404, "{\"type\":"));
  EXPECT_EQ(client().file().get_file("1").error().kind, BoxErrorKind::kHttp);
  server.reply("garbage that is no HTTP\r\n\r\n");
  EXPECT_EQ(client().file().get_file("1").error().kind, BoxErrorKind::kHttp);
}

TEST_F(FileOps, ConnectionRefusedIsHttpError) {
  // The FakeBoxServer is destroyed before the request, so the base it handed out no longer reaches
  // it.
  std::string base;
  {
    FakeBoxServer gone;
    base = gone.base("/2.0");
  }
  BoxResult<BoxItemEntry> r = BoxClient::new_with_base_urls("t", base, base).file().get_file("1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kHttp);
}

TEST_F(FileOps, UpdateFileBodies) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> parent;
    std::string body;
  };
  // Only members given a value appear in the body. An empty name is still sent, while nullopt
  // leaves the member out.
  const Case cases[] = {{"n", "7", R"({"name":"n","parent":{"id":"7"}})"},
                        {std::nullopt, "7", R"({"parent":{"id":"7"}})"},
                        {"", std::nullopt, R"({"name":""})"}};
  for (const Case& c : cases) {
    server.reply(json_response(200, kRequiredOnlyItem));
    ASSERT_TRUE(client().file().update_file("9", c.name, c.parent).ok());
    auto req = server.requests().back();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.target, "/2.0/files/9");
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(req.body, c.body);
  }
}

TEST_F(FileOps, UpdateFileWithNothingToChangeIsOneGet) {
  // With nothing to change, update_file sends a single GET and returns that answer, here a 404.
  server.reply(json_response(404, R"({"type":"error","code":"not_found"})"));
  BoxResult<BoxItemEntry> r = client().file().update_file("9", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().api->status, 404);
  auto req = server.only_request();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/2.0/files/9");
}

TEST_F(FileOps, LockAndSharedLinkBodies) {
  struct Case {
    std::function<BoxResult<BoxItemEntry>(const client::BoxFile&)> call;
    std::string body;
  };
  // Each call is expected to send one PUT whose body matches exactly. unlock_file and
  // remove_shared_link send null for their member.
  const Case cases[] = {
      {[](auto& f) { return f.lock_file("1", std::nullopt, std::nullopt); }, R"({"lock":{"access":"lock"}})"},
      {[](auto& f) { return f.lock_file("1", "2025-01-01T00:00:00Z", false); },
       R"({"lock":{"access":"lock","expires_at":"2025-01-01T00:00:00Z","is_download_prevented":false}})"},
      {[](auto& f) { return f.unlock_file("1"); }, R"({"lock":null})"},
      {[](auto& f) { return f.set_shared_link("1", std::nullopt, std::nullopt, std::nullopt, std::nullopt); },
       R"({"shared_link":{}})"},
      {[](auto& f) { return f.set_shared_link("1", std::nullopt, std::nullopt, std::nullopt, false); },
       R"({"shared_link":{"permissions":{"can_download":false}}})"},
      {[](auto& f) { return f.set_shared_link("1", SharedLinkAccess::kCompany, "2026-01-01", "pw", true); },
       R"({"shared_link":{"access":"company","password":"pw","permissions":{"can_download":true},"unshared_at":"2026-01-01"}})"},
      {[](auto& f) { return f.remove_shared_link("1"); }, R"({"shared_link":null})"},
  };
  for (const Case& c : cases) {
    server.reply(json_response(200, kRequiredOnlyItem));
    ASSERT_TRUE(c.call(client().file()).ok()) << c.body;
    auto req = server.requests().back();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.body, c.body);
  }
}

TEST_F(FileOps, DeleteFile) {
  // A success body is not parsed, so 204 with nothing and 200 with text that is not JSON both
  // succeed.
  server.reply(http_response(204, ""));
  EXPECT_TRUE(client().file().delete_file("5").ok());
  server.reply(http_response(200, "not json at all"));
  EXPECT_TRUE(client().file().delete_file("5").ok());
  // The success body is never read, so one that breaks off does not matter.
  server.reply(truncated_response(200, "{"));
  EXPECT_TRUE(client().file().delete_file("5").ok());
  server.reply(truncated_response(404, "{"));
  EXPECT_EQ(client().file().delete_file("5").error().kind, BoxErrorKind::kHttp);
  server.reply(json_response(404, R"({"type":"error","status":404,"code":"not_found","message":"Not Found"})"));
  BoxStatus r = client().file().delete_file("5");
  ASSERT_FALSE(r.ok());
  // The expected text of an api error lists status, code and message.
  EXPECT_EQ(r.error().to_string(), R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))");
  EXPECT_EQ(server.requests()[0].method, "DELETE");
  // All five calls reach the server, including the two cut short.
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(server.requests()[0].target, "/2.0/files/5");
}

TEST_F(FileOps, DownloadToMemory) {
  // 206 counts as success, and bytes such as NUL survive unchanged in the returned string.
  server.reply(http_response(206, std::string("\0\x01binary", 8)));
  BoxResult<std::string> r = client().file().download_file("5");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::string("\0\x01binary", 8));
  EXPECT_EQ(server.only_request().target, "/2.0/files/5/content");
  server.reply(http_response(200, ""));
  EXPECT_EQ(*client().file().download_file("5"), "");
}

TEST_F(FileOps, RedirectIsFollowedAndAuthorizationStaysAtHome) {
  // cdn listens on another port, so the redirect crosses origins and the Authorization header is
  // dropped. The same-origin redirect later in the test keeps it.
  FakeBoxServer cdn;  // another port: another origin
  cdn.reply(http_response(200, "content"));
  server.reply(http_response(302, "", {{"Location", cdn.base("/dl/x")}}));
  BoxResult<std::string> r = client().file().download_file("5");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(*r, "content");
  EXPECT_TRUE(server.only_request().has_header("authorization"));
  EXPECT_EQ(cdn.only_request().target, "/dl/x");
  EXPECT_FALSE(cdn.only_request().has_header("authorization"));

  // A redirect on the same origin keeps it.
  server.reply(http_response(302, "", {{"Location", "/2.0/other"}}));
  server.reply(http_response(200, "same"));
  ASSERT_TRUE(client().file().download_file("5").ok());
  EXPECT_TRUE(server.requests().back().has_header("authorization"));
}

TEST_F(FileOps, RedirectLimitAndPlainHttpTarget) {
  // A redirect that always loops makes 11 requests, the first plus ten redirects, before failing
  // with too many redirects. A redirect to plain http on a non-loopback host fails as an http
  // error.
  server.set_handler([&](const auto&) { return http_response(302, "", {{"Location", "/loop"}}); });
  BoxResult<std::string> r = client().file().download_file("5");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("too many redirects"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 11u);
  server.set_handler([&](const auto&) { return http_response(302, "", {{"Location", "http://example.com/x"}}); });
  EXPECT_EQ(client().file().download_file("5").error().kind, BoxErrorKind::kHttp);
}

// Each test gets a per-process temporary directory that TearDown removes.
class DownloadToPath : public FileOps {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("box_dl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path dir;
};

TEST_F(DownloadToPath, ReplacesLongerContent) {
  // The 300000-byte download must fully replace the 10000-byte file. Every seventh byte varies so
  // misplaced data would not compare equal.
  write(dir / "f", std::string(10000, 'o'));
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  server.reply(http_response(200, big));
  BoxResult<uint64_t> r = client().file().download_file_to_path("5", dir / "f");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(*r, big.size());
  EXPECT_EQ(read(dir / "f"), big);
}

TEST_F(DownloadToPath, EmptyBodyMakesEmptyFile) {
  // An empty body still creates the destination file and reports 0 bytes.
  server.reply(http_response(200, ""));
  BoxResult<uint64_t> r = client().file().download_file_to_path("5", dir / "empty");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / "empty"));
}

TEST_F(DownloadToPath, RefusedRequestLeavesDestinationAlone) {
  // An error status leaves an existing file as it was and does not create a new one.
  write(dir / "keep", "old");
  server.reply(json_response(404, R"({"type":"error","status":404})"));
  BoxResult<uint64_t> r = client().file().download_file_to_path("5", dir / "keep");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().api->status, 404);
  EXPECT_EQ(read(dir / "keep"), "old");
  server.reply(json_response(404, "{}"));
  EXPECT_FALSE(client().file().download_file_to_path("5", dir / "new").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST_F(DownloadToPath, MissingFolderIsIoError) {
  // A missing parent folder, or a destination that is a directory, is an io error.
  server.reply(http_response(200, "data"));
  BoxResult<uint64_t> r = client().file().download_file_to_path("5", dir / "no" / "such" / "f");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kIo);
  server.reply(http_response(200, "data"));
  EXPECT_EQ(client().file().download_file_to_path("5", dir).error().kind, BoxErrorKind::kIo);
}

TEST_F(DownloadToPath, BrokenConnectionKeepsWhatArrived) {
  // When the connection breaks, the bytes already received stay in the file and the result is an
  // http error.
  server.reply(truncated_response(200, "partial"));
  BoxResult<uint64_t> r = client().file().download_file_to_path("5", dir / "p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kHttp);
  EXPECT_EQ(read(dir / "p"), "partial");
}

// Lines written while a test runs, with the filter open to trace.
class LogLines {
 public:
  // Opens the filter to trace and captures every line. The destructor restores the previous writer
  // and the default filter. The mutex guards text_ against lines written from other threads.
  LogLines() {
    kovo::log::install_filter(*kovo::log::Filter::parse("trace"));
    previous_ = kovo::log::set_line_writer([this](std::string_view line) {
      std::lock_guard lock(mu_);
      text_ += line;
    });
  }
  ~LogLines() {
    kovo::log::set_line_writer(previous_);
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
  kovo::log::LineWriter previous_;
};

size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(FileOps, LogsNameTheWorkAndNeverTheToken) {
  LogLines log;
  BoxClient c = client("SECRET-TOKEN-123");
  client::BoxFile a = c.file();
  client::BoxFile b = c.file();
  // The 500 body contains the token text. The test expects it to reach the log only as that echoed
  // body.
  server.reply(http_response(500, "<html>SECRET-TOKEN-123 is not echoed by Box, but a proxy might</html>"));
  server.reply(json_response(200, R"({"entries":[],"limit":5})"));
  EXPECT_FALSE(a.get_file("1").ok());
  EXPECT_TRUE(c.folder().list_items("77", 5, std::nullopt).ok());
  const std::string text = log.text();
  // Two handles from one client give two creation lines.
  EXPECT_EQ(count(text, "creating BoxFile handle"), 2u);
  EXPECT_NE(text.find("failed to parse box api error response"), std::string::npos);
  EXPECT_NE(text.find("list_items_with_fields{"), std::string::npos) << text;
  EXPECT_NE(text.find("fetch items"), std::string::npos);
  EXPECT_EQ(text.find("Bearer"), std::string::npos);
  // The only place the token shows is the echoed error body; no span, event
  // or header line carries it.
  EXPECT_EQ(count(text, "SECRET-TOKEN-123"), 1u);
}

TEST_F(FileOps, ConcurrentOperationsOnOneHandle) {
  // Content requests echo their own target as the body, so each thread can check that it got its
  // own file. Eight threads times five ids means 40 good rounds.
  server.set_handler([](const kovo::box::testing::RecordedRequest& r) {
    return r.target.ends_with("/content") ? http_response(200, r.target) : json_response(200, kRequiredOnlyItem);
  });
  const client::BoxFile handle = client().file();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 5; ++j) {
        const std::string id = std::to_string(i * 10 + j);
        auto item = handle.get_file(id);
        auto content = handle.download_file(id);
        if (item.ok() && content.ok() && *content == "/2.0/files/" + id + "/content") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
}

}  // namespace
