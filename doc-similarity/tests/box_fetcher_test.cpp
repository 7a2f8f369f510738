/*
 * Tests the private temp files that Box downloads land in, and the two fetchers, against a
 * loopback fake Box server. DownloadFetcher pulls /files/{id}/content and maps HTTP statuses to
 * error kinds. ExtractedTextFetcher polls the extracted-text representation using a recorded
 * sleep. It falls back to a plain download when no such representation exists.
 */
#include "doc_similarity/box_fetcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fake_box_server.h"

namespace doc_similarity {
namespace {

using kovo::box::BoxClient;

// Reads a whole file as bytes, to check what the fetchers wrote.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BoxTempFile, PrivateNamedAndDeleted) {
  std::filesystem::path kept;
  {
    // The temp file lives only as long as the returned handle, and this scope ends the handle.
    auto made = create_box_temp_file("フォルダ/契約書.DOCX").value();
    kept = made->path();
    const std::string name = kept.filename().native();
    EXPECT_TRUE(name.starts_with("kovo-box-"));
    // The extension keeps its original case and follows six generated characters.
    EXPECT_TRUE(name.ends_with(".DOCX"));
    EXPECT_EQ(name.size(), std::string("kovo-box-XXXXXX.DOCX").size());
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  for (const char* name : {".profile", "README", "..", ""}) {
    auto made = create_box_temp_file(name).value();
    // 15 is the length of "kovo-box-" plus six generated characters, so these names get no suffix
    // at all.
    EXPECT_EQ(made->path().filename().native().size(), 15u) << name;
  }
  auto dot = create_box_temp_file("notes.").value();
  // A trailing dot is kept as the suffix.
  EXPECT_TRUE(dot->path().native().ends_with("."));
}

TEST(DownloadFetcher, AgainstLoopbackBox) {
  kovo::box::testing::FakeBoxServer server;
  BoxClient client = BoxClient::new_with_base_urls("tok", server.base("/2.0"), server.base("/api/2.0"));
  DownloadFetcher fetcher;

  server.reply(kovo::box::testing::http_response(200, "本文"));
  auto ok = fetcher.fetch(client, "42", "a.txt");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(read(ok.value()->path()), "本文");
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
  // Each status maps to one kind, and only the 429 reply carries Retry-After seconds into the
  // error.
  for (const Case& c : cases) {
    server.reply(c.reply);
    auto failed = fetcher.fetch(client, "42", "a.txt");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, c.kind);
    EXPECT_EQ(failed.error().retry_after_secs, c.retry);
  }
  // The message leaves out the retry seconds.
  EXPECT_EQ((BoxFetchError{BoxFetchError::Kind::RateLimited, 7, {}}).show(), "box rate limited (429)");
}

TEST(ExtractedTextFetcher, PendingBudgetAndFallback) {
  kovo::box::testing::FakeBoxServer server;
  BoxClient client = BoxClient::new_with_base_urls("tok", server.base("/2.0"), server.base("/api/2.0"));
  std::vector<std::chrono::milliseconds> waits;
  // Waits start at 1 s, double, and are capped at 30 s, for at most six waits. The sleep is
  // recorded instead of taken.
  ExtractedTextFetcher fetcher(std::chrono::seconds(1), std::chrono::seconds(30), 6,
                               [&](std::chrono::milliseconds d) { waits.push_back(d); });
  const std::string pending =
      R"({"representations":{"entries":[{"representation":"extracted_text","status":{"state":"pending"},)"
      R"("info":{"url":")" + server.base("/2.0/info") + R"("},"content":{"url_template":"x"}}]}})";
  const std::string pending_entry =
      R"({"representation":"extracted_text","status":{"state":"pending"},"info":{"url":")" + server.base("/2.0/info") +
      R"("},"content":{"url_template":"x"}})";
  // Both the representation listing and the entry's info URL keep answering pending.
  server.set_handler([&](const kovo::box::testing::RecordedRequest& r) {
    return kovo::box::testing::json_response(200, r.target.find("/info") != std::string::npos ? pending_entry : pending);
  });
  auto stuck = fetcher.fetch(client, "5", "a.docx");
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error().kind, BoxFetchError::Kind::RepresentationPending);
  using std::chrono::seconds;
  // The waits run 1, 2, 4, 8 and 16, then 32 capped to 30; after the sixth wait the fetch gives up
  // as RepresentationPending.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16),
                                                           seconds(30)}));

  // No extracted-text entry: the file is downloaded as it is.
  server.set_handler([](const kovo::box::testing::RecordedRequest& r) {
    if (r.target.ends_with("/content")) return kovo::box::testing::http_response(200, "raw");
    return kovo::box::testing::json_response(200, R"({"representations":{"entries":[]}})");
  });
  auto fallback = fetcher.fetch(client, "5", "a.docx");
  ASSERT_TRUE(fallback.ok());
  // The downloaded temp file keeps the extension of the Box name.
  EXPECT_TRUE(fallback.value()->path().native().ends_with(".docx"));
  EXPECT_EQ(read(fallback.value()->path()), "raw");
}

}  // namespace
}  // namespace doc_similarity
