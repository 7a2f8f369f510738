#include "doc_similarity/box_fetcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fake_box_server.h"

namespace doc_similarity {
namespace {

using kovo::box::BoxClient;

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BoxTempFile, PrivateNamedAndDeleted) {
  std::filesystem::path kept;
  {
    auto made = std::get<std::unique_ptr<BoxTempFile>>(create_box_temp_file("フォルダ/契約書.DOCX"));
    kept = made->path();
    const std::string name = kept.filename().native();
    EXPECT_TRUE(name.starts_with("kovo-box-"));
    EXPECT_TRUE(name.ends_with(".DOCX"));
    EXPECT_EQ(name.size(), std::string("kovo-box-XXXXXX.DOCX").size());
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  for (const char* name : {".profile", "README", "..", ""}) {
    auto made = std::get<std::unique_ptr<BoxTempFile>>(create_box_temp_file(name));
    EXPECT_EQ(made->path().filename().native().size(), 15u) << name;
  }
  auto dot = std::get<std::unique_ptr<BoxTempFile>>(create_box_temp_file("notes."));
  EXPECT_TRUE(dot->path().native().ends_with("."));
}

TEST(DownloadFetcher, AgainstLoopbackBox) {
  kovo::box::testing::FakeBoxServer server;
  BoxClient client = BoxClient::new_with_base_urls("tok", server.base("/2.0"), server.base("/api/2.0"));
  DownloadFetcher fetcher;

  server.reply(kovo::box::testing::http_response(200, "本文"));
  auto ok = fetcher.fetch(client, "42", "a.txt");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<BoxTempFile>>(ok));
  EXPECT_EQ(read(std::get<0>(ok)->path()), "本文");
  EXPECT_EQ(server.requests().back().target, "/2.0/files/42/content");

  struct Case {
    std::string reply;
    BoxFetchError::Kind kind;
    std::optional<std::uint64_t> retry;
  } cases[] = {
      {kovo::box::testing::json_response(404, R"({"type":"error","status":404})"), BoxFetchError::Kind::NotFound, {}},
      {kovo::box::testing::json_response(401, R"({"type":"error","status":401})"), BoxFetchError::Kind::Unauthorized, {}},
      {kovo::box::testing::json_response(429, R"({"type":"error","status":429})", {{"Retry-After", "7"}}),
       BoxFetchError::Kind::RateLimited, 7},
      {kovo::box::testing::json_response(500, R"({"type":"error","status":500})"), BoxFetchError::Kind::Other, {}},
  };
  for (const Case& c : cases) {
    server.reply(c.reply);
    auto failed = fetcher.fetch(client, "42", "a.txt");
    ASSERT_TRUE(std::holds_alternative<BoxFetchError>(failed));
    EXPECT_EQ(std::get<BoxFetchError>(failed).kind, c.kind);
    EXPECT_EQ(std::get<BoxFetchError>(failed).retry_after_secs, c.retry);
  }
  EXPECT_EQ((BoxFetchError{BoxFetchError::Kind::RateLimited, 7, {}}).show(), "box rate limited (429)");
}

}  // namespace
}  // namespace doc_similarity
