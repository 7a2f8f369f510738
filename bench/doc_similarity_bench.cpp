// Similar-documents latency over an index of the statutes in testdata, built
// once with the persistent engine over a generated static model (a
// character-level WordLevel tokenizer over the corpus's characters and a
// deterministic 256-wide embedding matrix in the real safetensors format).
//
//   BM_EngineSearch     one engine_search of a short query (top 8)
//   BM_SimilarDocs/N    similar_docs of an N-character excerpt of one statute
//                       (500 characters per chunk, at most 16 chunks, 8 hits each)
//   BM_SimilarDocsAfterWrite/N  the same, each right after one chunk is
//                       written to the store (the first long keyword query
//                       after a write reads the full-text postings again)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "doc_similarity/engine.h"
#include "orvane_core/text.h"
#include "orvane_embed_testing/model_writer.h"
#include "orvane_ingest_testing/statute_text.h"

namespace {

namespace fs = std::filesystem;
// Width of each embedding row; the written matrix's second dimension and the store's declared
// dimension below both use it, so they stay equal.
constexpr std::size_t kDim = 256;

// Built on first use through index() and shared by every benchmark: the generated model, the
// store, the indexed statute copies and their counts; the destructor deletes the whole folder.
struct Index {
  // The process id keeps two runs at once from sharing or deleting each other's folder.
  fs::path root = fs::temp_directory_path() / ("doc-similarity-bench-" + std::to_string(::getpid()));
  std::shared_ptr<doc_similarity::DocSimilarityEngine> engine;
  std::string sample;
  std::uint64_t files = 0, chunks = 0;

  Index() {
    // Clears anything left under the same name before building.
    fs::remove_all(root);
    fs::create_directories(root / "docs");
    std::set<std::string> chars;
    // Each subfolder of the statutes folder yields article text written as one .txt named after
    // that subfolder; files whose article text is empty are skipped.
    for (const auto& dir : fs::directory_iterator(fs::path(KOVO_TESTDATA_DIR) / "statutes")) {
      if (!dir.is_directory()) continue;
      for (const auto& file : fs::directory_iterator(dir.path())) {
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = orvane::testing::statute_articles_text(ss.str());
        if (text.empty()) continue;
        // The first non-empty statute is kept as the source of every excerpt the similar-docs
        // benchmarks query with.
        if (sample.empty()) sample = text;
        std::ofstream(root / "docs" / (dir.path().filename().string() + ".txt")) << text;
        // Steps one character at a time, as take_chars counts them, to collect the vocabulary;
        // space, newline, tab, double quote and backslash are left out.
        for (std::string_view rest = text; !rest.empty();) {
          std::string_view one = orvane::take_chars(rest, 1);
          if (one != " " && one != "\n" && one != "\t" && one != "\"" && one != "\\") chars.emplace(one);
          rest.remove_prefix(one.size());
        }
      }
    }
    // "[UNK]" comes first and the rest follow in std::set order, so the same data gives the same
    // vocabulary order every run.
    std::vector<std::string> vocab{"[UNK]"};
    vocab.insert(vocab.end(), chars.begin(), chars.end());
    // The split pattern isolates each single character, matching a vocabulary made of single
    // characters.
    orvane::testing::write_wordlevel_tokenizer(root / "model" / "tokenizer.json", vocab,
                                              R"({"type":"Split","pattern":{"Regex":"."},"behavior":"Isolated"})");
    // The fixed seed gives the same matrix every run; it has vocab.size() rows of kDim floats, for
    // example 3001 words give 3001 × 256 values.
    std::mt19937 rng(42);
    std::normal_distribution<float> normal;
    std::vector<float> weights(vocab.size() * kDim);
    for (float& w : weights) w = normal(rng);
    orvane::testing::write_safetensors(root / "model" / "model.safetensors",
                                       {{"embedding.weight", {vocab.size(), kDim}, std::move(weights)}});
    // A string alternative is an error message; the constructor throws it, ending the process
    // before any benchmark runs.
    auto opened = doc_similarity::open_doc_similarity_store(root / "model", root / "index.sqlite", kDim,
                                                            root / "cache.json", root / "meta.json",
                                                            {"static-embedding-japanese", "bench", kDim});
    if (auto* error = std::get_if<std::string>(&opened)) throw std::runtime_error(*error);
    engine = std::get<0>(opened);
    // Only .txt files are indexed; the ingested and chunk counts are reported as counters by each
    // benchmark.
    auto summary = engine->index_folder(root / "docs", std::nullopt, std::vector<std::string>{"txt"});
    if (!summary.ok()) throw std::runtime_error(summary.error().show());
    files = summary.value().ingested;
    chunks = summary.value().chunks;
  }
  ~Index() { fs::remove_all(root); }
};

Index& index() {
  static Index built;
  return built;
}

void BM_EngineSearch(benchmark::State& state) {
  Index& ix = index();
  for (auto _ : state) {
    auto hits = doc_similarity::engine_search(*ix.engine, {0.7f, 8, "損害賠償の請求"});
    benchmark::DoNotOptimize(hits);
  }
  state.counters["files"] = static_cast<double>(ix.files);
  state.counters["chunks"] = static_cast<double>(ix.chunks);
}
BENCHMARK(BM_EngineSearch)->Unit(benchmark::kMillisecond);

void BM_SimilarDocs(benchmark::State& state) {
  Index& ix = index();
  // take_chars counts characters, not bytes, so Arg(500) asks for 500 characters of the sample.
  const std::string text(orvane::take_chars(ix.sample, static_cast<std::size_t>(state.range(0))));
  doc_similarity::SimilarDocsOptions options;
  for (auto _ : state) {
    auto docs = doc_similarity::similar_docs(*ix.engine, text, options);
    // A string alternative is the error message and marks the run as skipped.
    if (std::holds_alternative<std::string>(docs)) state.SkipWithError(std::get<std::string>(docs).c_str());
    benchmark::DoNotOptimize(docs);
  }
  state.counters["files"] = static_cast<double>(ix.files);
  state.counters["chunks"] = static_cast<double>(ix.chunks);
}
BENCHMARK(BM_SimilarDocs)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The query is the same as in BM_SimilarDocs, but each iteration first writes one chunk to the
// store with timing paused, so the timed call always follows a fresh write.
void BM_SimilarDocsAfterWrite(benchmark::State& state) {
  Index& ix = index();
  const std::string text(orvane::take_chars(ix.sample, static_cast<std::size_t>(state.range(0))));
  doc_similarity::SimilarDocsOptions options;
  orvane::Chunk written;
  // One chunk built once and written in every iteration; its source id is what the cleanup after
  // the loop deletes.
  written.id = orvane::Uuid::random_v4();
  written.source_id = orvane::Uuid::random_v4();
  written.text = "ベンチマークの書き込み";
  const std::vector<orvane::Chunk> chunks{written};
  // One all-zero vector of width kDim, one per chunk, as upsert takes chunks and vectors side by
  // side.
  const std::vector<orvane::Embedding> vectors{orvane::Embedding(kDim, 0.0f)};
  for (auto _ : state) {
    state.PauseTiming();
    if (auto put = ix.engine->sdk->store()->upsert(orvane::Uuid::nil(), chunks, vectors); !put)
      state.SkipWithError(put.error().show().c_str());
    state.ResumeTiming();
    auto docs = doc_similarity::similar_docs(*ix.engine, text, options);
    if (std::holds_alternative<std::string>(docs)) state.SkipWithError(std::get<std::string>(docs).c_str());
    benchmark::DoNotOptimize(docs);
  }
  // Removes the written chunk so later benchmarks on the shared index see only the statutes.
  if (auto removed = ix.engine->sdk->store()->delete_source(written.source_id); !removed)
    state.SkipWithError(removed.error().show().c_str());
}
BENCHMARK(BM_SimilarDocsAfterWrite)->Arg(500)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

