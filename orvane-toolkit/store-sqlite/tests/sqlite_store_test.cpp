// Opening, schema, migration, writing and the reads of the SQLite store, and
// the behaviour both stores share.
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>

#include "common/log/log.h"
#include "store_fixture.h"

namespace orvane {
namespace {

using testing::make_chunk;
using testing::open_sqlite;
using testing::temp_db_path;

// Opens its own connection and returns the first column of the first row as text: "NULL" for an
// SQL NULL, and an empty string when preparing fails, no row comes back or the value is empty
// text.
std::string query_text(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    out = t ? reinterpret_cast<const char*>(t) : "NULL";
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// Runs raw SQL on a separate connection, bypassing the store, and fails the test with SQLite's
// message when the SQL does not succeed.
void exec_raw(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// ---- Behaviour both stores share -----------------------------------------

using StoreFactory = std::function<std::shared_ptr<ChunkStore>()>;

// Runs each test against `MemoryStore` and a dimension-2 `SqliteStore`, so both must behave alike
// through `ChunkStore`.
class BothStores : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "memory") store = MemoryStore::create();
    else store = open_sqlite(temp_db_path("both"), 2);
    ASSERT_TRUE(store);
  }
  void put(const Uuid& notebook, const std::vector<Chunk>& chunks) {
    // {0.6, 0.8} has length 1 and matches dimension 2.
    std::vector<Embedding> v(chunks.size(), Embedding{0.6f, 0.8f});
    auto written = store->upsert(notebook, chunks, v);
    ASSERT_TRUE(written) << written.error().show();
  }
  std::shared_ptr<ChunkStore> store;
  Uuid nb = Uuid::random_v4();
};

TEST_P(BothStores, ScopesCountsAndSourceReads) {
  Uuid s1 = Uuid::random_v4(), s2 = Uuid::random_v4(), other = Uuid::random_v4();
  // Chunks are written out of ord order, and `source_text` must return them by ord.
  put(nb, {make_chunk(s1, 2, "三"), make_chunk(s1, 0, "一"), make_chunk(s1, 1, "二")});
  put(other, {make_chunk(s2, 0, "他")});
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 4u);
  EXPECT_EQ(store->count_chunks(nb).value(), 3u);
  // Source counts count distinct sources: 1 in `nb`, 2 across both notebooks.
  EXPECT_EQ(store->count_sources(nb).value(), 1u);
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 2u);
  EXPECT_EQ(store->count_chunks(Uuid::random_v4()).value(), 0u);
  EXPECT_EQ(store->count_source_chunks(s1).value(), 3u);
  EXPECT_EQ(store->source_text(s1).value(), (std::vector<std::string>{"一", "二", "三"}));
  // Unknown sources and notebooks give empty results, not errors.
  EXPECT_TRUE(store->source_text(Uuid::random_v4()).value().empty());
  EXPECT_TRUE(store->browse(Uuid::random_v4(), 5).value().empty());
  EXPECT_TRUE(store->captions(Uuid::random_v4()).value().empty());
}

TEST_P(BothStores, NeighboursClampTheWindow) {
  Uuid s = Uuid::random_v4(), other = Uuid::random_v4();
  std::vector<Chunk> chunks;
  for (std::uint32_t i = 0; i < 10; ++i) chunks.push_back(make_chunk(s, i, "t" + std::to_string(i)));
  // A chunk near the top of the ord range tests that the window does not wrap around.
  chunks.push_back(make_chunk(s, UINT32_MAX - 5, "high"));
  // Same ord 5 but another source; the five-chunk window below shows it is left out.
  chunks.push_back(make_chunk(other, 5, "other"));
  put(nb, chunks);
  // Ord 5 with radius 2 gives ords 3 to 7, five chunks.
  auto window = store->neighbours(s, 5, 2).value();
  ASSERT_EQ(window.size(), 5u);
  EXPECT_EQ(window.front().ord, 3u);
  EXPECT_EQ(window.back().ord, 7u);
  // The window clamps at 0: ord 1 with radius 10 starts at ord 0, and ord 2 with radius 5 covers
  // ords 0 to 7, eight chunks.
  EXPECT_EQ(store->neighbours(s, 1, 10).value().front().ord, 0u);
  EXPECT_EQ(store->neighbours(s, 2, 5).value().size(), 8u);
  // UINT32_MAX - 10 plus 10 reaches UINT32_MAX exactly, and the only chunk in reach is the one at
  // UINT32_MAX - 5.
  auto top = store->neighbours(s, UINT32_MAX - 10, 10).value();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].text, "high");
  // Radius 0 gives the chunk itself.
  EXPECT_EQ(store->neighbours(s, 4, 0).value().size(), 1u);
}

TEST_P(BothStores, GetManyReturnsEachStoredChunkOnce) {
  Uuid s = Uuid::random_v4();
  Chunk a = make_chunk(s, 0, "A"), b = make_chunk(s, 1, "B");
  put(nb, {a, b});
  // Empty input and unknown ids give nothing; a repeated id gives its chunk once.
  EXPECT_TRUE(store->get_many({}).value().empty());
  EXPECT_TRUE(store->get_many(std::vector<Uuid>{Uuid::random_v4()}).value().empty());
  EXPECT_EQ(store->get_many(std::vector<Uuid>{a.id, a.id}).value().size(), 1u);
  EXPECT_EQ(store->get_many(std::vector<Uuid>{b.id, a.id}).value().size(), 2u);
}

TEST_P(BothStores, DeletesBySourceAndNotebook) {
  Uuid s = Uuid::random_v4(), s2 = Uuid::random_v4();
  std::vector<Chunk> five;
  for (std::uint32_t i = 0; i < 5; ++i) five.push_back(make_chunk(s, i, "本文" + std::to_string(i)));
  put(nb, five);
  Uuid other = Uuid::random_v4();
  put(other, {make_chunk(s2, 0, "他の本文")});
  // An unknown source deletes nothing and reports 0; otherwise the count returned equals the
  // chunks removed.
  EXPECT_EQ(store->delete_source(Uuid::random_v4()).value(), 0u);
  EXPECT_EQ(store->delete_source(s).value(), 5u);
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 1u);
  EXPECT_EQ(store->count_source_chunks(s).value(), 0u);
  // No keyword hit may point at a chunk of the deleted source.
  for (const auto& hit : store->keyword_search(std::nullopt, "本文", 10).value()) EXPECT_EQ(hit.chunk.source_id, s2);
  EXPECT_EQ(store->delete_notebook(other).value(), 1u);
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 0u);
}

TEST_P(BothStores, BrowseTakesPerSourceSelections) {
  Uuid s1 = Uuid::random_v4(), s2 = Uuid::random_v4();
  put(nb, {make_chunk(s1, 0, "a0", {"第1章"}), make_chunk(s1, 1, "a1", {"第1章"}), make_chunk(s1, 2, "a2", {"第2章"}),
           make_chunk(s2, 0, "b0"), make_chunk(s2, 1, "b1"), make_chunk(s2, 2, "b2")});
  // Limit 1 gives one chunk per source, two in all.
  auto one = store->browse(nb, 1).value();
  ASSERT_EQ(one.size(), 2u);
  auto all = store->browse(nb, 5).value();
  EXPECT_EQ(all.size(), 5u);  // a0, a2 and b0..b2
  EXPECT_TRUE(store->browse(nb, 0).value().empty());
  // A query of spaces only selects as a plain browse does.
  auto blank = store->browse_matching(nb, 5, "  ").value();
  EXPECT_EQ(blank.size(), all.size());
  // "B1" finds the chunk with text "b1", so matching ignores case; otherwise s2 would fall back to
  // all three of its chunks.
  auto matching = store->browse_matching(nb, 5, "B1").value();
  // s1 falls back to its browse selection; s2 keeps the chunk holding b1.
  std::size_t b_count = 0;
  for (const auto& c : matching) b_count += c.source_id == s2 ? 1 : 0;
  EXPECT_EQ(b_count, 1u);
}

TEST_P(BothStores, HeadingPathsAndDefinedTerms) {
  Uuid s = Uuid::random_v4();
  // The first chunk defines 甲 twice and 乙 once; the second has no headings.
  put(nb, {make_chunk(s, 0, "「甲」という。「乙」をいう。「甲」という。", {"第1章", "第2節"}), make_chunk(s, 1, "本文")});
  auto paths = store->heading_paths(nb).value();
  ASSERT_EQ(paths.size(), 1u);
  // Heading levels are joined with "/", and the chunk without headings adds no path.
  EXPECT_EQ(paths[0].text, "第1章/第2節");
  auto terms = store->defined_terms(nb).value();
  // 甲 is listed once despite two definitions, and it comes before 乙 as in the text.
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].text, "甲");
  EXPECT_EQ(terms[1].text, "乙");
}

INSTANTIATE_TEST_SUITE_P(Stores, BothStores, ::testing::Values("memory", "sqlite"));

// ---- SQLite opening and schema -------------------------------------------

class WarnCollector : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    if (e.target == "orvane_store_sqlite") messages.emplace_back(e.message);
  }
  std::vector<std::string> messages;
};

TEST(SqliteStoreOpen, CreatesTheSchemaWithTheDimension) {
  auto path = temp_db_path("schema");
  {
    auto store = open_sqlite(path, 8);
    ASSERT_TRUE(store);
    // An 8-value embedding must be accepted by a freshly created file.
    ASSERT_TRUE(store->upsert(Uuid::nil(), std::vector<Chunk>{make_chunk(Uuid::random_v4(), 0, "本文")},
                              std::vector<Embedding>{Embedding(8, 0.5f)}));
  }
  // The vector column is declared with the store's dimension, and the full-text table with the
  // unicode61 tokenizer removing diacritics.
  EXPECT_NE(query_text(path, "SELECT sql FROM sqlite_master WHERE name='chunks_vec'").find("embedding float[8]"),
            std::string::npos);
  EXPECT_NE(query_text(path, "SELECT sql FROM sqlite_master WHERE name='chunks_fts'")
                .find("tokenize = 'unicode61 remove_diacritics 2'"),
            std::string::npos);
  EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_chunks_source','idx_chunks_notebook')"),
            "2");
  // Reopening with the same dimension keeps the chunk written before.
  auto reopened = open_sqlite(path, 8);
  EXPECT_EQ(reopened->count_chunks(std::nullopt).value(), 1u);
}

TEST(SqliteStoreOpen, DimensionChangeResetsWithAWarning) {
  auto path = temp_db_path("reset");
  {
    auto store = open_sqlite(path, 4);
    ASSERT_TRUE(store->upsert(Uuid::nil(), std::vector<Chunk>{make_chunk(Uuid::random_v4(), 0, "本文")},
                              std::vector<Embedding>{Embedding(4, 0.5f)}));
  }
  auto collector = std::make_shared<WarnCollector>();
  // The observer is installed only around this open and the previous one is restored, so the
  // collector sees only this open's messages.
  auto previous = kovo::log::set_event_observer(collector);
  auto store = open_sqlite(path, 6);
  kovo::log::set_event_observer(previous);
  // Exactly one message: the warning naming the stored and the new dimension.
  ASSERT_EQ(collector->messages.size(), 1u);
  EXPECT_EQ(collector->messages[0],
            "vector dim mismatch: stored=4, embedder=6; resetting chunks store (既存チャンクは消えますが、ソース自体は残るので ↻ "
            "で再インデックスしてください)");
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 0u);
  // The reset clears the link table as well as `chunks`, and recreates the vector table with the
  // new dimension.
  EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM chunks_fts_map"), "0");
  EXPECT_NE(query_text(path, "SELECT sql FROM sqlite_master WHERE name='chunks_vec'").find("float[6]"),
            std::string::npos);
}

TEST(SqliteStoreOpen, MigratesAFileFromBeforeNotebooks) {
  auto path = temp_db_path("migrate");
  // Creates the older `chunks` table without a notebook_id column, plus one row, before the store
  // ever opens the file.
  exec_raw(path,
           "CREATE TABLE chunks (id TEXT PRIMARY KEY, source_id TEXT NOT NULL, ord INTEGER NOT NULL, text TEXT NOT NULL,"
           " heading_path TEXT NOT NULL, page INTEGER, bbox TEXT, summary TEXT);"
           "INSERT INTO chunks VALUES ('" + Uuid::random_v4().to_string() + "', '" + Uuid::random_v4().to_string() +
               "', 0, 'old', '[]', NULL, NULL, NULL);");
  auto store = open_sqlite(path, 2);
  ASSERT_TRUE(store);
  // The old row survives the migration but belongs to no named notebook: scoped counts miss it,
  // its notebook_id reads back empty, and deleting the nil notebook removes 0 rows.
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 1u);
  EXPECT_EQ(store->count_chunks(Uuid::random_v4()).value(), 0u);
  EXPECT_EQ(query_text(path, "SELECT notebook_id FROM chunks"), "");
  EXPECT_EQ(store->delete_notebook(Uuid::nil()).value(), 0u);
}

TEST(SqliteStoreOpen, OpenFailuresAreStoreErrors) {
  // A path in a directory that does not exist fails at open; rfind from 0 checks the "store: open:
  // " prefix.
  auto missing_dir = temp_db_path("x").parent_path() / "no-such-dir" / "a.db";
  auto opened = SqliteStore::open(missing_dir.string(), 2, make_store_tokenizer());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().show().rfind("store: open: ", 0), 0u) << opened.error().show();
  auto text_file = temp_db_path("notdb");
  { std::ofstream(text_file) << "this is not a database file at all, just some text that is long enough"; }
  auto schema = SqliteStore::open(text_file.string(), 2, make_store_tokenizer());
  ASSERT_FALSE(schema);
  EXPECT_EQ(schema.error().show().rfind("store: schema: ", 0), 0u) << schema.error().show();
}

// ---- Writing --------------------------------------------------------------

class SqliteWrite : public ::testing::Test {
 protected:
  std::filesystem::path path = temp_db_path("write");
  // Every test of this fixture uses dimension 3.
  std::shared_ptr<SqliteStore> store = open_sqlite(path, 3);
  Uuid nb = Uuid::random_v4();
};

TEST_F(SqliteWrite, LengthAndDimensionMismatchesWriteNothing) {
  Uuid s = Uuid::random_v4();
  // One chunk with no embeddings fails the length check.
  auto none = store->upsert(nb, std::vector<Chunk>{make_chunk(s, 0, "a")}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().show(), "store: chunks/embeddings length mismatch");
  // Empty chunks and embeddings make a valid, empty write.
  EXPECT_TRUE(store->upsert(nb, {}, {}));
  std::vector<Chunk> three = {make_chunk(s, 0, "a"), make_chunk(s, 1, "b"), make_chunk(s, 2, "c")};
  // The third embedding has 2 values against dimension 3, and the first two chunks must not
  // survive.
  auto bad = store->upsert(nb, three, std::vector<Embedding>{{1, 2, 3}, {1, 2, 3}, {1, 2}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().show(), "store: embedding dim mismatch: got 2 expect 3");
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 0u);
  // No full-text rows remain from the first two chunks either.
  EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM chunks_fts"), "0");
}

TEST_F(SqliteWrite, RewritingAChunkReplacesEveryRow) {
  Uuid s = Uuid::random_v4();
  Chunk c = make_chunk(s, 0, "りんご");
  ASSERT_TRUE(store->upsert(nb, std::vector<Chunk>{c}, std::vector<Embedding>{{1, 0, 0}}));
  // The full-text rowid of the first write is kept to compare after the rewrite.
  const std::string rowid = query_text(path, "SELECT fts_rowid FROM chunks_fts_map");
  c.text = "みかん";
  Uuid nb2 = Uuid::random_v4();
  // Same id, with new text, a new vector and a new notebook.
  ASSERT_TRUE(store->upsert(nb2, std::vector<Chunk>{c}, std::vector<Embedding>{{0, 1, 0}}));
  // Still one link row and one vector row, under the same full-text rowid, and the row now belongs
  // to `nb2`.
  EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM chunks_fts_map"), "1");
  EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM chunks_vec"), "1");
  EXPECT_EQ(query_text(path, "SELECT fts_rowid FROM chunks_fts_map"), rowid);
  EXPECT_EQ(query_text(path, "SELECT notebook_id FROM chunks"), nb2.to_string());
  EXPECT_TRUE(store->keyword_search(std::nullopt, "りんご", 5).value().empty());
  EXPECT_EQ(store->keyword_search(std::nullopt, "みかん", 5).value().size(), 1u);
  auto near = store->vector_search(std::nullopt, std::vector<float>{0, 1, 0}, 1).value();
  ASSERT_EQ(near.size(), 1u);
  // The new vector equals the query, so the score is 1.
  EXPECT_FLOAT_EQ(near[0].score, 1.0f);
}

TEST_F(SqliteWrite, ColumnsHoldTheirEncodings) {
  Uuid s = Uuid::random_v4();
  Chunk plain = make_chunk(s, 0, "本文");
  // The second heading holds a quote, a backslash and a line feed to exercise JSON escaping.
  Chunk full = make_chunk(s, 1, "見出し付き", {"第1章", "a\"b\\c\n"});
  full.page = 3;
  full.bbox = BBox{12.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  full.summary = "要約";
  ASSERT_TRUE(store->upsert(nb, std::vector<Chunk>{plain, full}, std::vector<Embedding>{{1, 0, 0}, {0, 1, 0}}));
  const std::string where_plain = " FROM chunks WHERE ord = 0";
  EXPECT_EQ(query_text(path, "SELECT heading_path" + where_plain), "[]");
  // quote() renders an SQL NULL as the text NULL, so three absent optionals give "NULLNULLNULL".
  EXPECT_EQ(query_text(path, "SELECT quote(page) || quote(bbox) || quote(summary)" + where_plain), "NULLNULLNULL");
  EXPECT_EQ(query_text(path, "SELECT heading_path FROM chunks WHERE ord = 1"), "[\"第1章\",\"a\\\"b\\\\c\\n\"]");
  // Whole-number floats keep their .0, and the NaN is stored as JSON null.
  EXPECT_EQ(query_text(path, "SELECT bbox FROM chunks WHERE ord = 1"), "[12.0,0.5,null,1.0]");
  auto back = store->get_many(std::vector<Uuid>{full.id}).value();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].heading_path, full.heading_path);
  EXPECT_FALSE(back[0].bbox);  // a null inside gives no box
  EXPECT_EQ(back[0].page, 3u);
  EXPECT_EQ(back[0].summary, "要約");
  // A word only in a heading is found.
  EXPECT_EQ(store->keyword_search(std::nullopt, "第1章", 5).value().size(), 1u);
}

TEST_F(SqliteWrite, DeletesRemoveRowsEvenWithoutALinkRow) {
  Uuid s = Uuid::random_v4();
  ASSERT_TRUE(store->upsert(nb, std::vector<Chunk>{make_chunk(s, 0, "甲"), make_chunk(s, 1, "乙")},
                            std::vector<Embedding>{{1, 0, 0}, {0, 1, 0}}));
  // Removes one chunk's link row directly, so that chunk's full-text row can no longer be found
  // from its id.
  exec_raw(path, "DELETE FROM chunks_fts_map WHERE rowid = (SELECT MIN(rowid) FROM chunks_fts_map)");
  // Both chunks are still deleted and counted, and their vector rows go too.
  EXPECT_EQ(store->delete_source(s).value(), 2u);
  for (const char* table : {"chunks", "chunks_vec", "chunks_fts_map"})
    EXPECT_EQ(query_text(path, std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
}

TEST_F(SqliteWrite, RowReadsTolerateBadColumnsAndFailOnNullText) {
  Uuid s = Uuid::random_v4();
  Chunk c = make_chunk(s, 0, "本文");
  ASSERT_TRUE(store->upsert(nb, std::vector<Chunk>{c}, std::vector<Embedding>{{1, 0, 0}}));
  // A box of only two numbers, and a heading path that is a JSON string rather than an array.
  exec_raw(path, "UPDATE chunks SET bbox = '[1,2]', heading_path = '\"x\"'");
  auto got = store->get_many(std::vector<Uuid>{c.id}).value();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].bbox);
  // Unreadable columns come back as no box and no headings instead of an error.
  EXPECT_TRUE(got[0].heading_path.empty());
  EXPECT_TRUE(store->heading_paths(std::nullopt).value().empty());
  // Rebuilds `chunks` with a nullable text column and copies the row with its text set to NULL.
  exec_raw(path,
           "CREATE TABLE t AS SELECT * FROM chunks; DROP TABLE chunks;"
           "CREATE TABLE chunks (id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL DEFAULT '', source_id TEXT NOT NULL,"
           " ord INTEGER NOT NULL, text TEXT, heading_path TEXT NOT NULL, page INTEGER, bbox TEXT, summary TEXT);"
           "INSERT INTO chunks SELECT id, notebook_id, source_id, ord, NULL, heading_path, page, bbox, summary FROM t;");
  auto bad = store->get_many(std::vector<Uuid>{c.id});
  ASSERT_FALSE(bad);
  // A NULL text makes the whole read fail under the "store: row: " prefix.
  EXPECT_EQ(bad.error().show().rfind("store: row: ", 0), 0u);
}

TEST_F(SqliteWrite, CaptionsUseTheCaptionOrTheArticleLead) {
  Uuid s = Uuid::random_v4();
  std::string far(210, 'x');
  ASSERT_TRUE(store->upsert(
      nb,
      std::vector<Chunk>{make_chunk(s, 0, "(定義)\n本文"), make_chunk(s, 1, "第三条　この法律は、国民の福祉に寄与することを目的とする。"),
                         make_chunk(s, 2, "ただの本文"), make_chunk(s, 3, "()空"), make_chunk(s, 4, "(" + far + ")")},
      std::vector<Embedding>(5, Embedding{1, 0, 0})));
  auto rows = store->captions(nb).value();
  std::vector<std::string> texts;
  for (const auto& r : rows) texts.push_back(r.text);
  std::sort(texts.begin(), texts.end());
  // Five chunks give three rows, sorted here so their order is not checked; the caption loses its
  // parentheses, and the article lead loses its number and final 。.
  EXPECT_EQ(texts, (std::vector<std::string>{"", "この法律は、国民の福祉に寄与することを目的とする", "定義"}));
}

}  // namespace
}  // namespace orvane
