// The Box folder indexer, its token keeper and its request throttle against
// the loopback Box stand-in: paging, recursion, catalog decisions, 401 with a
// refresh, 404 at fetch, 429 with Retry-After.
#include "doc_similarity/box_indexer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "doc_similarity/wipe.h"
#include "fake_box_server.h"

namespace doc_similarity {
namespace {

using kovo::box::testing::FakeBoxServer;
using kovo::box::testing::RecordedRequest;
using Clock = BoxRequestThrottle::Clock;

// One Box file as the fake server describes it. body is served as its content, and its length is
// reported as the size.
struct File {
  std::string id, name, version, sha1, body;
};

// The path_collection holds only the root "All Files", which the indexer records as box_path.
std::string entry_json(const File& f) {
  return R"({"type":"file","id":")" + f.id + R"(","name":")" + f.name + R"(","sha1":")" + f.sha1 +
         R"(","size":)" + std::to_string(f.body.size()) + R"(,"file_version":{"type":"file_version","id":")" +
         f.version + R"(","sha1":")" + f.sha1 + R"("},"path_collection":{"total_count":1,"entries":[{"type":"folder","id":"0","name":"All Files"}]}})";
}

// An empty next_marker marks the last page.
std::string page_json(const std::vector<std::string>& entries, const std::string& next_marker) {
  std::string out = R"({"entries":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  out += R"(],"limit":1000)";
  if (!next_marker.empty()) out += R"(,"next_marker":")" + next_marker + "\"";
  return out + "}";
}

// Folder entries are recursed into and are not counted as listed files.
std::string folder_json(const std::string& id) { return R"({"type":"folder","id":")" + id + R"(","name":"sub"})"; }

// A virtual monotonic clock: sleeping advances it.
struct VirtualClock {
  Clock::time_point now{};
  std::vector<Clock::duration> sleeps;
  // The throttle captures this clock, so the clock must outlive the throttle.
  BoxRequestThrottle throttle() {
    return BoxRequestThrottle([this] { return now; }, [this](Clock::duration d) {
      sleeps.push_back(d);
      now += d;
    });
  }
};

class BoxIndexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("box-indexer-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything an earlier run left behind under the same name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    catalog_ = BoxCatalog::open(dir_ / "catalog.sqlite").value();
    engine_ = std::get<std::shared_ptr<DocSimilarityEngine>>(build_dummy_engine(8));
    // The pass reports its progress into this running BoxIndex job.
    job_ = *jobs_.start_job(JobKind::BoxIndex, 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The default refresh token is "r1"; passing nullopt builds a keeper that cannot refresh. Each
  // call replaces the previous keeper.
  BoxTokenKeeper& keeper(std::optional<std::string> refresh = "r1") {
    keeper_ = std::make_unique<BoxTokenKeeper>(server_.base("/oauth2/token"),
                                               BoxCredentials{"t1", "cid", "secret", std::move(refresh), std::nullopt});
    return *keeper_;
  }

  // Each pass gets a new throttle with a full bucket on the shared virtual clock. The plan indexes
  // root folder "0", keeps .md and .txt files, and downloads them directly.
  kovo::Result<BoxIndexStats, BoxIndexError> pass(bool recursive = true) {
    if (!keeper_) keeper();
    BoxRequestThrottle throttle = clock_.throttle();
    BoxPassContext context{job_, &jobs_, catalog_.get(), engine_.get(), keeper_.get(), &throttle, &fetcher_,
                           std::make_pair(server_.base(), server_.base()), std::nullopt};
    return index_box_folder(context, BoxSourcePlan{"0", {"md", "txt"}, recursive, FetchStrategy::Download});
  }

  // Serves the listing of `folders` (folder id -> pages) and the files' content.
  void serve(std::map<std::string, std::vector<std::string>> folders, std::map<std::string, File> files) {
    // The maps are copied into the handler so it stays valid after serve returns. Anything that
    // isn't matched gets a 404 answer.
    server_.set_handler([folders, files, this](const RecordedRequest& r) -> std::string {
      ++requests_;
      for (const auto& [id, pages] : folders) {
        const std::string prefix = "/folders/" + id + "/items";
        if (!r.target.starts_with(prefix)) continue;
        std::size_t page = 0;
        // "marker=p" is 8 characters long, so "marker=p1" selects page index 1.
        if (auto m = r.target.find("marker=p"); m != std::string::npos) page = std::stoul(r.target.substr(m + 8));
        return kovo::box::testing::json_response(200, pages.at(page));
      }
      for (const auto& [id, f] : files) {
        if (r.target == "/files/" + id + "/content") return kovo::box::testing::http_response(200, f.body);
      }
      return kovo::box::testing::json_response(404, R"({"type":"error","status":404,"code":"not_found"})");
    });
  }

  // Takes a fresh snapshot on each call, so progress reads reflect the latest pass.
  IndexJob job() { return *jobs_.job_snapshot(job_); }

  std::filesystem::path dir_;
  FakeBoxServer server_;
  std::shared_ptr<BoxCatalog> catalog_;
  std::shared_ptr<DocSimilarityEngine> engine_;
  JobRegistry jobs_;
  std::string job_;
  std::unique_ptr<BoxTokenKeeper> keeper_;
  VirtualClock clock_;
  DownloadFetcher fetcher_;
  std::atomic<int> requests_{0};
};

const File kA{"1", "a.md", "v1", "s1", "# 第一条\n甲は乙に対し秘密を保持する。"};
const File kReadme{"2", "README", "v1", "s2", "readme"};
const File kB{"3", "B.MD", "v1", "s3", "# 第二条\n支払は月末とする。"};
const File kC{"4", "c.txt", "v1", "s4", "解除の要件を定める。"};

TEST_F(BoxIndexerTest, PagesRecursionCatalogDecisionsAndDeletion) {
  serve({{"0", {page_json({entry_json(kA), entry_json(kReadme), folder_json("10")}, "p1"), page_json({entry_json(kB)}, "")}},
         {"10", {page_json({entry_json(kC)}, "")}}},
        {{"1", kA}, {"2", kReadme}, {"3", kB}, {"4", kC}});
  auto first = pass();
  ASSERT_TRUE(first.ok()) << first.error().show();
  BoxIndexStats s = first.value();
  // Four files are listed, because the folder doesn't count. README has no allowed extension, and
  // B.MD passes because its extension is lowercased first.
  EXPECT_EQ(s.listed, 4u);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_EQ(s.ingested, 3u);
  EXPECT_EQ(job().progress.box_listed, 4u);
  EXPECT_EQ(job().progress.box_ingested, 3u);
  auto row = catalog_->find_by_box_file_id("3").value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, CatalogState::Committed);
  EXPECT_EQ(row->box_path, "All Files");

  // Same versions: nothing ingested again.
  BoxIndexStats again = pass().value();
  EXPECT_EQ(again.unchanged, 3u);
  EXPECT_EQ(again.ingested, 0u);
  EXPECT_EQ(job().progress.box_skipped, 3u);

  // b.md gone, a.md has a new version with the same content, a non-recursive pass
  // no longer sees c.txt.
  File a2 = kA;
  a2.version = "v2";
  serve({{"0", {page_json({entry_json(a2)}, "")}}}, {{"1", a2}});
  BoxIndexStats third = pass(false).value();
  // The same sha1 under a new version only updates the row's metadata. B.MD is missing and c.txt
  // is unseen without recursion, so both are deleted.
  EXPECT_EQ(third.meta_updated, 1u);
  EXPECT_EQ(third.deleted, 2u);
  EXPECT_EQ(catalog_->count_records().value(), 1u);
  EXPECT_EQ(catalog_->find_by_box_file_id("1").value()->box_file_version_id, "v2");
}

// Fails every batch that holds a text with 拒 in it, as the static engine
// fails on a text its tokenizer would grow without end.
class RefusingEmbedder : public orvane::Embedder {
 public:
  std::size_t dim() const override { return 8; }
  orvane::Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const override {
    for (const auto& t : texts)
      if (t.find("拒") != std::string::npos) return orvane::CoreError::embed("encode: refused");
    return orvane::DummyEmbedder(8).embed(texts);
  }
};

// A file whose only chunk the embedder refuses fails alone, with the reason
// in the job's errors; the pass and the other files go on.
TEST_F(BoxIndexerTest, RefusedChunksFailTheirFileAlone) {
  // Swaps in an SDK whose embedder refuses texts containing 拒, still backed by a memory store.
  engine_->sdk =
      orvane::SdkBuilder{}.with_embedder(std::make_shared<RefusingEmbedder>()).with_memory_store().build().value();
  const File refused{"5", "r.md", "v1", "s5", "# 第三条\n拒否する。"};
  serve({{"0", {page_json({entry_json(kA), entry_json(refused), entry_json(kB)}, "")}}},
        {{"1", kA}, {"5", refused}, {"3", kB}});
  auto outcome = pass();
  ASSERT_TRUE(outcome.ok()) << outcome.error().show();
  EXPECT_EQ(outcome.value().ingested, 2u);
  EXPECT_EQ(outcome.value().failed, 1u);
  // Errors take the form "file name: embed: reason".
  EXPECT_EQ(job().progress.errors, (std::vector<std::string>{"r.md: embed: encode: refused"}));
  // B.MD, listed after the refused file, is still committed.
  EXPECT_EQ(catalog_->find_by_box_file_id("3").value()->state, CatalogState::Committed);
}

TEST_F(BoxIndexerTest, UnauthorizedListingRefreshesOnceAndHandsTheTokensBack) {
  std::atomic<int> listings{0};
  server_.set_handler([&](const RecordedRequest& r) -> std::string {
    if (r.target == "/oauth2/token")
      return kovo::box::testing::json_response(
          200, R"({"access_token":"t2","refresh_token":"r2","expires_in":3600,"token_type":"bearer"})");
    if (r.target.starts_with("/folders/0/items")) {
      // Only the first listing fails, so the retry must carry the refreshed token.
      if (listings++ == 0) return kovo::box::testing::json_response(401, R"({"type":"error","status":401})");
      EXPECT_EQ(r.header("Authorization"), "Bearer t2");
      return kovo::box::testing::json_response(200, page_json({}, ""));
    }
    return kovo::box::testing::json_response(404, "{}");
  });
  auto outcome = pass();
  ASSERT_TRUE(outcome.ok()) << outcome.error().show();
  auto refreshed = keeper_->peek_refreshed_tokens();
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->access_token, "t2");
  EXPECT_EQ(refreshed->refresh_token, "r2");
  ASSERT_TRUE(refreshed->expires_at);
  // Acknowledging with a token other than the current one keeps the refreshed tokens available.
  keeper_->acknowledge_refreshed_tokens("other");
  EXPECT_TRUE(keeper_->peek_refreshed_tokens());
  keeper_->acknowledge_refreshed_tokens("t2");
  EXPECT_FALSE(keeper_->peek_refreshed_tokens());
}

TEST_F(BoxIndexerTest, SecondUnauthorizedAfterRefreshEndsThePass) {
  server_.set_handler([](const RecordedRequest& r) -> std::string {
    if (r.target == "/oauth2/token")
      return kovo::box::testing::json_response(200, R"({"access_token":"t2","token_type":"bearer"})");
    return kovo::box::testing::json_response(401, R"({"type":"error","status":401})");
  });
  auto outcome = pass();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().show(), "unauthorized even after token refresh");
}

TEST_F(BoxIndexerTest, UnauthorizedWithoutRefreshTokenIsATokenError) {
  // With no refresh token, the first 401 can't be recovered.
  keeper(std::nullopt);
  server_.set_handler([](const RecordedRequest&) {
    return kovo::box::testing::json_response(401, R"({"type":"error","status":401})");
  });
  auto outcome = pass();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().show(), "token: refresh token is not available");
}

TEST_F(BoxIndexerTest, NotFoundAtFetchDeletesTheFreshRow) {
  // No file bodies are served, so the content request gets a 404.
  serve({{"0", {page_json({entry_json(kA)}, "")}}}, {});
  BoxIndexStats s = pass().value();
  // The row created for the listed file is deleted again and counted as deleted.
  EXPECT_EQ(s.deleted, 1u);
  EXPECT_EQ(job().progress.box_deleted, 1u);
  EXPECT_EQ(catalog_->count_records().value(), 0u);
}

TEST_F(BoxIndexerTest, RateLimitedPagePausesForRetryAfterThenGivesUpOnTheFourth) {
  std::atomic<int> listings{0};
  server_.set_handler([&](const RecordedRequest&) {
    ++listings;
    return kovo::box::testing::json_response(429, R"({"type":"error","status":429})", {{"Retry-After", "7"}});
  });
  auto outcome = pass();
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().show().starts_with("box api: ")) << outcome.error().show();
  // Four listings: the first try plus three retries.
  EXPECT_EQ(listings.load(), 4);
  // Three pauses of 7 s were waited out before the retries.
  Clock::duration paused{};
  for (auto d : clock_.sleeps) paused += d;
  // Three 7 s pauses add up to at least 21 s on the virtual clock.
  EXPECT_GE(paused, std::chrono::seconds(21));
}

TEST_F(BoxIndexerTest, CancelBeforeThePassMarksTheJob) {
  serve({{"0", {page_json({entry_json(kA)}, "")}}}, {{"1", kA}});
  jobs_.request_cancel(job_);
  auto outcome = pass();
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(std::holds_alternative<BoxIndexError::Cancelled>(outcome.error().cause));
  EXPECT_EQ(job().state, JobState::Cancelled);
  // Cancellation is seen before any Box request is made.
  EXPECT_EQ(requests_.load(), 0);
}

TEST(BoxRequestThrottle, BurstOfTenThenFivePerSecond) {
  VirtualClock clock;
  BoxRequestThrottle throttle = clock.throttle();
  // Ten tokens are available at once.
  for (int i = 0; i < 10; ++i) throttle.acquire();
  EXPECT_TRUE(clock.sleeps.empty());
  throttle.acquire();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  // The eleventh request waits one refill interval, 1 s / 5 = 0.2 s.
  EXPECT_NEAR(std::chrono::duration<double>(clock.sleeps[0]).count(), 0.2, 1e-6);
}

TEST(BoxRequestThrottle, PauseOnlyMovesLater) {
  VirtualClock clock;
  BoxRequestThrottle throttle = clock.throttle();
  throttle.pause_for(std::chrono::seconds(60));
  // The shorter pause requested later doesn't bring the resume time forward.
  throttle.pause_for(std::chrono::seconds(10));
  throttle.acquire();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], std::chrono::seconds(60));
  // The bucket refilled during the pause: ten more without waiting.
  for (int i = 0; i < 9; ++i) throttle.acquire();
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

TEST(BoxTokenKeeper, ProactiveRefreshOnlyUnderThreeHundredSeconds) {
  FakeBoxServer server;
  std::atomic<int> grants{0};
  server.set_handler([&](const RecordedRequest&) {
    ++grants;
    return kovo::box::testing::json_response(200, R"({"access_token":"new","token_type":"bearer"})");
  });
  const std::int64_t now = 1'000'000;
  // An expiry exactly 300 s ahead is left alone, while 299 s ahead leads to the one refresh
  // counted below.
  for (auto [ahead, refreshed] : {std::pair{300, false}, std::pair{299, true}}) {
    BoxTokenKeeper keeper(server.base("/token"), {"old", "id", "secret", "r", now + ahead}, [now] { return now; });
    // An empty result covers both a successful refresh and no refresh at all.
    EXPECT_FALSE(keeper.refresh_if_expiring());
    EXPECT_EQ(keeper.current_access_token(), refreshed ? "new" : "old") << ahead;
    // No expires_in in the answer: no expiry, so no later proactive refresh.
    if (refreshed) EXPECT_FALSE(keeper.peek_refreshed_tokens()->expires_at);
    // The answer carried no refresh token, so the old "r" is kept.
    if (refreshed) EXPECT_EQ(keeper.peek_refreshed_tokens()->refresh_token, "r");
  }
  EXPECT_EQ(grants.load(), 1);
  // With no known expiry, there is nothing to refresh ahead of.
  BoxTokenKeeper no_expiry(server.base("/token"), {"old", "id", "secret", "r", std::nullopt}, [now] { return now; });
  EXPECT_FALSE(no_expiry.refresh_if_expiring());
  EXPECT_EQ(grants.load(), 1);
}

TEST(BoxTokenKeeper, ExpiredTokenWhoseRefreshFailsEndsThePass) {
  FakeBoxServer server;
  server.set_handler([](const RecordedRequest&) {
    return kovo::box::testing::json_response(400, R"({"error":"invalid_grant"})");
  });
  const std::int64_t now = 1'000'000;
  // An expiry equal to now counts as expired, so the failed grant is returned as an error.
  BoxTokenKeeper expired(server.base("/token"), {"old", "id", "secret", "r", now}, [now] { return now; });
  auto error = expired.refresh_if_expiring();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->show().starts_with("oauth refresh failed: ")) << error->show();
  // This token is valid for 100 s, which is inside the 300 s window, yet the failing grant yields
  // no error and the old token stays in use.
  BoxTokenKeeper valid(server.base("/token"), {"old", "id", "secret", "r", now + 100}, [now] { return now; });
  EXPECT_FALSE(valid.refresh_if_expiring());
  EXPECT_EQ(valid.current_access_token(), "old");
}

TEST(HasAllowedExtension, NamesWithoutAnExtensionAreNeverAllowed) {
  const std::vector<std::string> docx{"docx"};
  EXPECT_TRUE(has_allowed_extension("REPORT.DOCX", docx));
  // ".gitignore" starts with its only dot, "a." has an empty extension, and "a.docx.bak" is judged
  // by its last extension.
  for (const char* name : {"README", ".gitignore", "..", "a.docx.bak", "a."}) EXPECT_FALSE(has_allowed_extension(name, docx)) << name;
}

}  // namespace
}  // namespace doc_similarity
