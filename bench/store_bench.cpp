// Chunk store at 100,000 chunks, built once from the statutes of testdata
// (cut into ~300-character chunks, cycled until the count is reached) with
// the dummy engine's 256-dimensional vectors.
//
//   BM_Ingest          chunks per second: index text, vectors, one upsert per batch of 16
//   BM_KeywordSearch   SqliteStore::keyword_search (tokenize, quoted OR query, chunk reads)
//   BM_RawFts5         the same MATCH expression, bm25 order and LIMIT straight on FTS5
//   BM_VectorSearch    SqliteStore::vector_search (k nearest, chunk reads)
//   BM_RawVec0         the same KNN query straight on vec0
//   BM_HybridSearch    the toolkit facade's search (both retrievals over 5 x k,
//                      fusion, structural boosts, per-source cap), store views
//                      warmed by one search before timing
//   BM_HybridRetrievals the two store searches alone that BM_HybridSearch makes
//                      (its notebook scope, 5 x k each): the floor of hybrid
// Scoped variants search one notebook holding a tenth of the chunks.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvane_chunker/chunker.h"
#include "orvane_embed/embedder.h"
#include "orvane_ingest_testing/statute_text.h"
#include "orvane_rag/sdk.h"
#include "orvane_store_sqlite/sqlite_store.h"

namespace {

using namespace orvane;

constexpr std::size_t kChunks = 100'000;
constexpr std::size_t kDim = 256;
constexpr std::size_t kBatch = 16;

std::vector<std::string> chunk_texts() {
  std::vector<std::string> texts;
  for (const auto& dir : std::filesystem::directory_iterator(std::filesystem::path(KOVO_TESTDATA_DIR) / "statutes")) {
    if (!dir.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      ParsedDocument doc;
      doc.blocks.push_back({testing::statute_articles_text(ss.str()), {}, std::nullopt, std::nullopt});
      for (auto& c : chunk_parsed_blocks(doc, Uuid::random_v4(), ChunkOptions{})) texts.push_back(std::move(c.text));
    }
  }
  return texts;
}

const std::vector<std::string>& corpus_texts() {
  static const std::vector<std::string> texts = chunk_texts();
  return texts;
}

struct Corpus {
  const std::vector<std::string>& texts = corpus_texts();
  std::filesystem::path path = std::filesystem::temp_directory_path() / "orvane-store-bench-100k.db";
  std::shared_ptr<SqliteStore> store;
  Uuid scoped = Uuid::random_v4();
  DummyEmbedder embedder{kDim};

  Corpus() {
    std::filesystem::remove(path);
    store = SqliteStore::open(path.string(), kDim, make_store_tokenizer()).value();
    std::vector<Chunk> batch;
    for (std::size_t i = 0; i < kChunks; ++i) {
      Chunk c;
      c.id = Uuid::random_v4();
      c.source_id = Uuid::random_v4();
      c.ord = static_cast<std::uint32_t>(i);
      c.text = texts[i % texts.size()];
      batch.push_back(std::move(c));
      if (batch.size() == 1000 || i + 1 == kChunks) {
        std::vector<std::string> body;
        for (const auto& b : batch) body.push_back(b.text);
        auto vectors = embedder.embed(body).value();
        // Every tenth batch goes to the scoped notebook.
        const Uuid notebook = (i / 1000) % 10 == 0 ? scoped : Uuid::nil();
        if (!store->upsert(notebook, batch, vectors)) std::abort();
        batch.clear();
      }
    }
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

const std::vector<std::string> kQueries = {"借地権の存続期間", "解雇", "株主総会の決議", "損害賠償の請求", "特許権の侵害"};

void BM_Ingest(benchmark::State& state) {
  const auto& texts = corpus_texts();
  DummyEmbedder embedder(kDim);
  auto path = std::filesystem::temp_directory_path() / ("orvane-store-bench-ingest-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  auto store = SqliteStore::open(path.string(), kDim, make_store_tokenizer()).value();
  std::size_t next = 0, done = 0;
  for (auto _ : state) {
    std::vector<Chunk> batch;
    for (std::size_t i = 0; i < kBatch; ++i, ++next) {
      Chunk chunk;
      chunk.id = Uuid::random_v4();
      chunk.source_id = Uuid::nil();
      chunk.ord = static_cast<std::uint32_t>(next);
      chunk.text = texts[next % texts.size()];
      batch.push_back(std::move(chunk));
    }
    std::vector<std::string> body;
    for (const auto& b : batch) body.push_back(b.text);
    auto vectors = embedder.embed(body).value();
    if (!store->upsert(Uuid::nil(), batch, vectors)) state.SkipWithError("upsert failed");
    done += kBatch;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(done));
  store.reset();
  std::filesystem::remove(path);
}
// Each commit waits for the file system, so chunks per second are counted in
// wall-clock time.
BENCHMARK(BM_Ingest)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();

void BM_KeywordSearch(benchmark::State& state) {
  auto& c = corpus();
  const bool scoped = state.range(0) != 0;
  std::size_t i = 0;
  for (auto _ : state) {
    auto hits = c.store->keyword_search(scoped ? SearchScope(c.scoped) : std::nullopt, kQueries[i++ % kQueries.size()], 10);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_KeywordSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawFts5(benchmark::State& state) {
  auto& c = corpus();
  sqlite3* db = nullptr;
  sqlite3_open_v2(c.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  auto tokenizer = make_store_tokenizer();
  std::vector<std::string> matches;
  for (const auto& q : kQueries) matches.push_back(SqliteStore::match_expression(tokenizer->tokenize(q)));
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT m.chunk_id, bm25(chunks_fts) AS score FROM chunks_fts JOIN chunks_fts_map m "
                       "ON m.fts_rowid = chunks_fts.rowid WHERE chunks_fts MATCH ?1 ORDER BY score LIMIT 10",
                       -1, &s, nullptr);
    const auto& m = matches[i++ % matches.size()];
    sqlite3_bind_text(s, 1, m.data(), static_cast<int>(m.size()), SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++rows;
    benchmark::DoNotOptimize(rows);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_RawFts5)->Unit(benchmark::kMillisecond);

void BM_VectorSearch(benchmark::State& state) {
  auto& c = corpus();
  const bool scoped = state.range(0) != 0;
  std::size_t i = 0;
  for (auto _ : state) {
    auto q = DummyEmbedder::vector_of(kQueries[i++ % kQueries.size()], kDim);
    auto hits = c.store->vector_search(scoped ? SearchScope(c.scoped) : std::nullopt, q, 10);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_VectorSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawVec0(benchmark::State& state) {
  auto& c = corpus();
  sqlite3* db = nullptr;
  sqlite3_open_v2(c.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    auto q = DummyEmbedder::vector_of(kQueries[i++ % kQueries.size()], kDim);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT chunk_id, distance FROM chunks_vec WHERE embedding MATCH ?1 AND k = 10 ORDER BY distance",
                       -1, &s, nullptr);
    sqlite3_bind_blob(s, 1, q.data(), static_cast<int>(q.size() * sizeof(float)), SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++rows;
    benchmark::DoNotOptimize(rows);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_RawVec0)->Unit(benchmark::kMillisecond);

void BM_HybridSearch(benchmark::State& state) {
  auto& c = corpus();
  const bool scoped = state.range(0) != 0;
  auto builder = SdkBuilder{}.with_embedder(std::make_shared<DummyEmbedder>(kDim)).with_store(c.store);
  if (scoped) builder = std::move(builder).with_notebook(c.scoped);
  auto sdk = std::move(builder).build().value();
  if (!sdk->search(kQueries[0], 10, std::nullopt)) state.SkipWithError("search failed");
  std::size_t i = 0;
  for (auto _ : state) {
    auto hits = sdk->search(kQueries[i++ % kQueries.size()], 10, std::nullopt);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_HybridSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HybridRetrievals(benchmark::State& state) {
  auto& c = corpus();
  // The facade without a notebook searches the nil notebook, not the whole store.
  const SearchScope scope = state.range(0) != 0 ? c.scoped : Uuid::nil();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& query = kQueries[i++ % kQueries.size()];
    auto by_vector = c.store->vector_search(scope, DummyEmbedder::vector_of(query, kDim), 50);
    auto by_keyword = c.store->keyword_search(scope, query, 50);
    benchmark::DoNotOptimize(by_vector);
    benchmark::DoNotOptimize(by_keyword);
  }
}
BENCHMARK(BM_HybridRetrievals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
