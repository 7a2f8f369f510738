// Keyword search ranked from the postings held in memory gives what the
// full-text table gives: the same hits, in the same order, with the same
// scores, before and after writes of its own store and of other connections.
#include <sqlite3.h>

#include <limits>
#include <random>

#include "store_fixture.h"

namespace orvane {
namespace {

using testing::make_chunk;
using testing::temp_db_path;

// Both stores of a test open the same file with dimension 2 and differ only in
// `keyword_view_terms`; a failed open is reported and yields nullptr, which `SetUp` asserts
// against.
std::shared_ptr<SqliteStore> open_with(const std::filesystem::path& path, std::size_t view_terms) {
  SqliteStoreOptions options;
  options.keyword_view_terms = view_terms;
  auto opened = SqliteStore::open(path.string(), 2, make_store_tokenizer(), options);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().show());
  return opened ? opened.value() : nullptr;
}

// Japanese words of several lengths, one Latin word for case variants and one digit string; random
// texts drawn from this list share many terms with the queries.
const std::vector<std::string> kWords = {"契約", "解除", "代金", "支払", "甲", "乙", "損害賠償", "請求", "期間",
                                         "賃料", "本店", "目的物", "引渡し", "書面", "通知", "効力", "秘密情報",
                                         "第三者", "開示", "終了", "毎月末日", "改定", "協議", "Article", "2024"};

// Word i is followed by "。" when i % 7 == 6, else by a space when i % 3 == 2, else by "の": words 0
// and 1 get "の", word 2 a space, word 6 "。".
std::string random_text(std::mt19937& rng, std::size_t words) {
  std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    out += kWords[pick(rng)];
    out += i % 7 == 6 ? "。" : (i % 3 == 2 ? " " : "の");
  }
  return out;
}

class KeywordView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fast);
    ASSERT_TRUE(full);
  }
  void put(const Uuid& notebook, const std::vector<Chunk>& chunks) {
    auto written = fast->upsert(notebook, chunks, std::vector<Embedding>(chunks.size(), Embedding{1, 0}));
    ASSERT_TRUE(written) << written.error().show();
  }
  // The corpus: random texts in two notebooks and none, identical texts
  // (equal scores), repeated words and headings.
  void fill() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> length(1, 60);
    // The nil notebook is filled as well, so unscoped searches also cover chunks outside any named
    // notebook.
    for (const Uuid* notebook : {&nb, &other, &none}) {
      std::vector<Chunk> chunks;
      for (std::uint32_t i = 0; i < 60; ++i) {
        std::vector<std::string> headings;
        // Every fifth chunk gets two headings; for example, i = 5 gives {"第5条", kWords[5]}, so the
        // query "第5条" can match only through the indexed headings.
        if (i % 5 == 0) headings = {"第" + std::to_string(i) + "条", kWords[i % kWords.size()]};
        chunks.push_back(make_chunk(src, i, random_text(rng, length(rng)), headings));
      }
      // Four equal texts at ords 100 to 103 score alike, which tests how ties are ordered; ord 200
      // repeats one word to test term frequency.
      for (std::uint32_t i = 0; i < 4; ++i) chunks.push_back(make_chunk(src, 100 + i, "甲は乙に代金を支払う。"));
      chunks.push_back(make_chunk(src, 200, "契約契約契約契約契約"));
      put(*notebook, chunks);
    }
  }
  // Scores are compared with exact equality, not a tolerance, so both paths must produce identical
  // floats.
  void expect_same(const SearchScope& scope, const std::string& query, std::size_t k) {
    SCOPED_TRACE(query.substr(0, 60) + " k=" + std::to_string(k) + (scope ? " scoped" : ""));
    auto a = fast->keyword_search(scope, query, k);
    auto b = full->keyword_search(scope, query, k);
    ASSERT_TRUE(a) << a.error().show();
    ASSERT_TRUE(b) << b.error().show();
    ASSERT_EQ(a.value().size(), b.value().size());
    for (std::size_t i = 0; i < a.value().size(); ++i) {
      EXPECT_EQ(a.value()[i].chunk.id, b.value()[i].chunk.id) << i;
      EXPECT_EQ(a.value()[i].score, b.value()[i].score) << i;
      EXPECT_TRUE(a.value()[i].keyword_hit);
    }
  }
  // Each query runs unscoped, scoped to `nb` and scoped to a fresh notebook without chunks, at k
  // of 1, 5, 40 and 1000; 1000 exceeds the 195 chunks that `fill` writes (3 × 65).
  void expect_same_everywhere(const std::vector<std::string>& queries) {
    for (const std::string& q : queries)
      for (const SearchScope& scope : {SearchScope(), SearchScope(nb), SearchScope(Uuid::random_v4())})
        for (std::size_t k : {1, 5, 40, 1000}) expect_same(scope, q, k);
  }

  // `fast` and `full` are two connections to one file, so a write through either reaches the other
  // only through the database.
  std::filesystem::path path = temp_db_path("keyword-view");
  std::shared_ptr<SqliteStore> fast = open_with(path, 0);
  std::shared_ptr<SqliteStore> full = open_with(path, std::numeric_limits<std::size_t>::max());
  Uuid nb = Uuid::random_v4(), other = Uuid::random_v4(), none = Uuid::nil();
  Uuid src = Uuid::random_v4();
};

TEST_F(KeywordView, RanksAsTheFullTextTable) {
  fill();
  std::mt19937 rng(11);
  // Covers a query with repeated terms, case variants of the Latin word, a phrase found nowhere
  // and a heading-only term; three seeded random queries of 20, 80 and 300 words follow.
  std::vector<std::string> queries = {"契約", "甲は乙に代金を支払う", "契約 契約 解除 契約", "存在しない語句", "article",
                                      "ARTICLE 2024 甲", "第5条"};
  for (std::size_t words : {20, 80, 300}) queries.push_back(random_text(rng, words));
  expect_same_everywhere(queries);
  // Identical rows tie; both paths list them in the same order.
  auto ties = fast->keyword_search(nb, "甲は乙に代金を支払う。", 4).value();
  ASSERT_EQ(ties.size(), 4u);
  EXPECT_EQ(ties[0].score, ties[3].score);
}

TEST_F(KeywordView, FollowsWritesOfItsOwnAndOfOtherConnections) {
  fill();
  std::mt19937 rng(3);
  // No text from `fill` holds "新規条項", so any hit on it comes from the later writes.
  const std::string query = random_text(rng, 100) + "新規条項";
  expect_same_everywhere({query});  // the view is built here
  auto fresh = make_chunk(Uuid::random_v4(), 300, "新規条項の契約");
  put(nb, {fresh});
  expect_same_everywhere({query});
  EXPECT_EQ(fast->keyword_search(nb, "新規条項", 1).value().at(0).chunk.id, fresh.id);

  // Another connection adds, replaces and deletes.
  auto added = make_chunk(Uuid::random_v4(), 0, "新規条項 新規条項 新規条項");
  // Written through the other connection, which `fast` has to notice; three copies of the term
  // outrank `fresh`.
  ASSERT_TRUE(full->upsert(nb, std::vector<Chunk>{added}, std::vector<Embedding>{{1, 0}}));
  expect_same_everywhere({query});
  EXPECT_EQ(fast->keyword_search(nb, "新規条項", 1).value().at(0).chunk.id, added.id);
  added.text = "無関係";
  ASSERT_TRUE(full->upsert(nb, std::vector<Chunk>{added}, std::vector<Embedding>{{1, 0}}));
  expect_same_everywhere({query});
  // With `fresh` deleted and `added` rewritten, no chunk holds "新規条项" any more.
  ASSERT_TRUE(full->delete_source(fresh.source_id));
  expect_same_everywhere({query});
  EXPECT_TRUE(fast->keyword_search(std::nullopt, "新規条項", 5).value().empty());

  // A chunk row removed behind the store's back: its full-text row stays
  // and is passed over by both paths.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // A raw connection removes the ord 200 chunk from all three notebooks at once; "契約契約" is then
  // checked against the leftover full-text rows.
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM chunks WHERE ord = 200", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  expect_same_everywhere({query, "契約契約"});

  // The store's own deletes and a notebook wiped.
  ASSERT_TRUE(fast->delete_notebook(other));
  expect_same_everywhere({query});
  ASSERT_TRUE(fast->delete_notebook(nb));
  // `none` is the nil notebook, so after these three deletes every chunk is gone.
  ASSERT_TRUE(fast->delete_notebook(none));
  expect_same_everywhere({query});
  EXPECT_TRUE(fast->keyword_search(std::nullopt, query, 5).value().empty());
}

}  // namespace
}  // namespace orvane
