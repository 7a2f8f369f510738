// Keyword and vector search of the SQLite store.
#include <sqlite3.h>

#include <set>

#include "store_fixture.h"

namespace orvane {
namespace {

using testing::make_chunk;
using testing::open_sqlite;
using testing::temp_db_path;

class SqliteSearch : public ::testing::Test {
 protected:
  // Without vectors, every chunk gets {1, 0}, which matches the store's dimension 2.
  void put(const Uuid& notebook, const std::vector<Chunk>& chunks, std::vector<Embedding> vectors = {}) {
    if (vectors.empty()) vectors.assign(chunks.size(), Embedding{1, 0});
    auto written = store->upsert(notebook, chunks, vectors);
    ASSERT_TRUE(written) << written.error().show();
  }
  std::filesystem::path path = temp_db_path("search");
  std::shared_ptr<SqliteStore> store = open_sqlite(path, 2);
  Uuid nb = Uuid::random_v4();
  Uuid src = Uuid::random_v4();
};

TEST_F(SqliteSearch, MatchExpressionQuotesEveryTerm) {
  // Each term is wrapped in double quotes and the terms are joined with OR; a quote inside a term
  // is dropped ("a\"b" becomes "ab"), while operator words and * stay as quoted text.
  EXPECT_EQ(SqliteStore::match_expression({"t1", "t2"}), "\"t1\" OR \"t2\"");
  EXPECT_EQ(SqliteStore::match_expression({"a\"b", "NEAR", "c*"}), "\"ab\" OR \"NEAR\" OR \"c*\"");
}

TEST_F(SqliteSearch, QueriesWithoutTermsOrKZeroGiveNothing) {
  put(nb, {make_chunk(src, 0, "契約の解除")});
  // An empty query, or one of only punctuation and spaces, yields no terms; k = 0 yields nothing
  // even when the term matches.
  EXPECT_TRUE(store->keyword_search(std::nullopt, "", 5).value().empty());
  EXPECT_TRUE(store->keyword_search(nb, "、。！？ ", 5).value().empty());
  EXPECT_TRUE(store->keyword_search(nb, "契約", 0).value().empty());
}

TEST_F(SqliteSearch, UserTextNeverChangesTheMatchQuery) {
  put(nb, {make_chunk(src, 0, "alpha beta"), make_chunk(src, 1, "gamma NOT delta")});
  // FTS5 operators and column filters in the query are plain terms.
  for (const char* q : {"alpha NOT beta", "tokens:alpha", "\"alpha", "alpha*", "NEAR(alpha beta)", "alpha) OR (x", "'; DROP TABLE chunks; --"}) {
    // Each query must come back as a result, not an error.
    auto hits = store->keyword_search(std::nullopt, q, 5);
    ASSERT_TRUE(hits) << q << ": " << hits.error().show();
  }
  auto not_query = store->keyword_search(std::nullopt, "alpha NOT beta", 5).value();
  EXPECT_EQ(not_query.size(), 2u);  // "not" is a term, found in the second chunk
  // The DROP TABLE text was searched only as terms, so both chunks remain.
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 2u);
}

TEST_F(SqliteSearch, AnyTermMatchesAndBetterMatchesRankHigher) {
  // Chunk 0 holds both query terms, chunk 2 only 契約, and chunk 1 neither, so two hits come back
  // with chunk 0 first.
  put(nb, {make_chunk(src, 0, "売買契約の解除について定める"), make_chunk(src, 1, "賃貸借の期間"),
           make_chunk(src, 2, "契約")});
  auto hits = store->keyword_search(std::nullopt, "契約 解除", 10).value();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].chunk.ord, 0u);
  for (const auto& h : hits) {
    EXPECT_GT(h.score, 0.0f);
    EXPECT_TRUE(h.keyword_hit);
    // Keyword-only hits carry no vector score.
    EXPECT_FALSE(h.vector_score);
  }
  EXPECT_GE(hits[0].score, hits[1].score);
}

// The rank of a long query with repeated terms is the built-in bm25 over the
// full term list, value for value: checked against the table's own bm25 on
// a second connection.
TEST_F(SqliteSearch, LongQueriesRankAsTheBuiltInBm25OverEveryTerm) {
  const std::vector<std::string> texts = {
      "第一条 甲は乙に対し、本契約に基づく代金を支払う。代金の支払期日は毎月末日とする。",
      "第二条 乙は甲に対し、目的物を引き渡す。引渡しの場所は甲の本店とする。",
      "第三条 本契約の解除は、書面により行う。解除の効力は通知の到達の日に生じる。",
      "第四条 甲及び乙は、秘密情報を第三者に開示してはならない。契約の終了後も同様とする。",
      "附則 この契約は、締結の日から効力を生ずる。", "賃料は毎月末日までに支払う。賃料の改定は協議による。"};
  std::vector<Chunk> chunks;
  for (std::size_t i = 0; i < texts.size(); ++i) chunks.push_back(make_chunk(src, static_cast<std::uint32_t>(i), texts[i]));
  put(nb, chunks);
  const std::string query =
      "甲は乙に対し本契約の代金を支払う。乙は甲に対し目的物を引き渡す。本契約の解除は書面による。"
      "甲及び乙は契約の終了後も秘密情報を開示しない。代金の支払期日は毎月末日とする。";
  auto hits = store->keyword_search(std::nullopt, query, 10);
  ASSERT_TRUE(hits) << hits.error().show();
  ASSERT_EQ(hits.value().size(), texts.size());

  // The store's tokenizer produces the same term list, repeats included, that the store ranks
  // with.
  const std::vector<std::string> terms = make_store_tokenizer()->tokenize(query);
  ASSERT_GT(terms.size(), std::set<std::string>(terms.begin(), terms.end()).size());  // repeated terms
  sqlite3* db = nullptr;
  // A separate read-only connection computes bm25 straight from the full-text table, joined to
  // `chunks` through the link table.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT c.ord, bm25(chunks_fts) AS score FROM chunks_fts "
                               "JOIN chunks_fts_map m ON m.fts_rowid = chunks_fts.rowid JOIN chunks c ON c.id = m.chunk_id "
                               "WHERE chunks_fts MATCH ?1 ORDER BY score",
                               -1, &s, nullptr),
            SQLITE_OK);
  // Built by the same `match_expression`, so both sides match the same quoted OR of every term.
  const std::string match = SqliteStore::match_expression(terms);
  sqlite3_bind_text(s, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  std::size_t row = 0;
  for (; sqlite3_step(s) == SQLITE_ROW; ++row) {
    ASSERT_LT(row, hits.value().size());
    EXPECT_EQ(hits.value()[row].chunk.ord, static_cast<std::uint32_t>(sqlite3_column_int(s, 0))) << row;
    // bm25 is lower for better matches, so the store's score is its exact negation and both lists
    // run best first.
    EXPECT_EQ(hits.value()[row].score, -static_cast<float>(sqlite3_column_double(s, 1))) << row;
  }
  EXPECT_EQ(row, hits.value().size());
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(SqliteSearch, ScopedKeywordSearchNeverMissesItsOwnHits) {
  // 40 better matches in another notebook than the one scoped chunk: the
  // fetch margin of 32 rows would have lost it.
  Uuid other = Uuid::random_v4();
  std::vector<Chunk> crowd;
  for (std::uint32_t i = 0; i < 40; ++i) crowd.push_back(make_chunk(Uuid::random_v4(), i, "契約 契約 契約"));
  put(other, crowd);
  put(nb, {make_chunk(src, 0, "この契約書の本文はとても長い文章であって、契約以外の語も多く含んでいる")});
  // The nil notebook also holds the term, and it must stay out of `nb`'s result.
  put(Uuid::nil(), {make_chunk(Uuid::random_v4(), 0, "契約")});
  auto hits = store->keyword_search(nb, "契約", 1).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].chunk.source_id, src);
  // Unscoped, every chunk holding the term is found: 40 + 1 + 1 = 42.
  EXPECT_EQ(store->keyword_search(std::nullopt, "契約", 100).value().size(), 42u);
}

TEST_F(SqliteSearch, StaleFullTextRowsArePassedOver) {
  put(nb, {make_chunk(src, 0, "甲乙"), make_chunk(src, 1, "甲乙丙")});
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // A raw connection removes chunk 1 only from `chunks`, leaving its full-text and link rows.
  sqlite3_exec(db, "DELETE FROM chunks WHERE ord = 1", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto hits = store->keyword_search(std::nullopt, "甲乙", 5).value();
  // Both texts contain 甲乙, yet only chunk 0 comes back.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].chunk.ord, 0u);
}

TEST_F(SqliteSearch, VectorSearchScoresAndLimits) {
  // Query {1, 0} against {1, 0}, {0, 1} and {-1, 0} gives cosine distances 0, 1 and 2; the scores
  // checked below, 1 and -1, equal 1 minus the distance.
  put(nb, {make_chunk(src, 0, "x"), make_chunk(src, 1, "y"), make_chunk(src, 2, "far")},
      {{1, 0}, {0, 1}, {-1, 0}});
  // A query with one value against dimension 2 is rejected with the store's own message.
  auto short_query = store->vector_search(std::nullopt, std::vector<float>{1}, 3);
  ASSERT_FALSE(short_query);
  EXPECT_EQ(short_query.error().show(), "store: query dim mismatch");
  EXPECT_TRUE(store->vector_search(nb, std::vector<float>{1, 0}, 0).value().empty());
  auto hits = store->vector_search(std::nullopt, std::vector<float>{1, 0}, 3).value();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_FLOAT_EQ(hits[0].score, 1.0f);
  EXPECT_EQ(hits[0].chunk.text, "x");
  EXPECT_FLOAT_EQ(hits[2].score, -1.0f);  // distance 2
  EXPECT_EQ(hits[0].vector_score, hits[0].score);
  EXPECT_FALSE(hits[0].keyword_hit);
  // A k above 4096 is refused by the vector table itself, and its message comes back under the
  // "store: row: " prefix.
  auto too_many = store->vector_search(std::nullopt, std::vector<float>{1, 0}, 5000);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().show(),
            "store: row: k value in knn query too large, provided 5000 and the limit is 4096");
}

TEST_F(SqliteSearch, ScopedVectorSearchNeverMissesItsOwnHits) {
  Uuid other = Uuid::random_v4();
  std::vector<Chunk> crowd;
  std::vector<Embedding> crowd_vectors;
  // 5000 crowd vectors, each equal to the query and more than the 4096 limit on k, all sit in
  // another notebook.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    crowd.push_back(make_chunk(Uuid::random_v4(), 0, "near"));
    crowd_vectors.push_back({1, 0});
  }
  put(other, crowd, crowd_vectors);
  // `nb`'s vectors are nearly orthogonal to the query; {0.1, 1} is slightly closer than {0, 1}, so
  // mine-b ranks first.
  put(nb, {make_chunk(src, 0, "mine-a"), make_chunk(src, 1, "mine-b")}, {{0, 1}, {0.1f, 1}});
  auto hits = store->vector_search(nb, std::vector<float>{1, 0}, 2).value();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].chunk.text, "mine-b");
  EXPECT_EQ(hits[1].chunk.text, "mine-a");
  // k above the unscoped limit of 512 per fetch margin still answers.
  EXPECT_EQ(store->vector_search(nb, std::vector<float>{1, 0}, 600).value().size(), 2u);
  // A notebook without chunks gives an empty list, not an error.
  EXPECT_TRUE(store->vector_search(Uuid::random_v4(), std::vector<float>{1, 0}, 3).value().empty());
}

}  // namespace
}  // namespace orvane
