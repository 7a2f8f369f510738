// End to end over the project's statutes and documents: a generated static
// model, a folder indexed, re-indexed unchanged, searched, and similar
// documents found for one of its own texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "doc_similarity/engine.h"
#include "orvane_ingest_testing/char_model.h"
#include "orvane_ingest_testing/statute_text.h"

namespace doc_similarity {
namespace {

namespace fs = std::filesystem;
// The embedding dimension of the generated test model; open() passes it to both the store and the
// model descriptor.
constexpr std::size_t kDim = 64;

// KOVO_TESTDATA_DIR overrides the data folder; without it the path is relative to the working
// directory.
fs::path testdata() {
  const char* dir = std::getenv("KOVO_TESTDATA_DIR");
  return dir ? fs::path(dir) : fs::path("testdata");
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Corpus : ::testing::Test {
  // Named by process id only, so SetUp clears anything left over before each test of this fixture.
  fs::path work = fs::temp_directory_path() / ("kovo-docsim-corpus-" + std::to_string(::getpid()));
  fs::path docs = work / "docs";
  std::vector<std::string> texts;

  void SetUp() override {
    fs::remove_all(work);
    // A .git folder holds a text file that indexing has to skip.
    fs::create_directories(docs / ".git");
    for (const char* law : {"seizobutsu-sekinin-ho", "shakuchi-shakuya-ho", "rodo-keiyaku-ho"}) {
      for (const auto& entry : fs::directory_iterator(testdata() / "statutes" / law)) {
        // Every statute file's article text goes into texts, which feeds the model and the
        // similarity queries.
        texts.push_back(orvane::testing::statute_articles_text(slurp(entry.path())));
        std::ofstream(docs / (std::string(law) + ".txt")) << texts.back();
      }
    }
    for (const char* doc : {"tuqulore-employee-handbook/01_就業規則.md", "tuqulore-employee-handbook/02_賃金規程.md"}) {
      texts.push_back(slurp(testdata() / "documents" / doc));
      fs::copy_file(testdata() / "documents" / doc, docs / fs::path(doc).filename());
    }
    std::ofstream(docs / ".git" / "hidden.txt") << "隠しフォルダの中身は索引に入らない。";
    // The .exe is listed among the extensions in the first test, but it has to be skipped as an
    // unsupported kind.
    std::ofstream(docs / "program.exe") << "MZ";
    // The character model is built from the corpus texts, so every character searched for below
    // has a vector.
    orvane::testing::write_char_model(work / "model", texts, kDim);
  }
  void TearDown() override { fs::remove_all(work); }

  // Whether a search for `query` has a hit in `file` of the indexed folder.
  bool search_finds(DocSimilarityEngine& engine, const std::string& query, const std::string& file) {
    // Only the top five hits count, and each hit is mapped back to its file through the chunk's
    // source id.
    auto hits = engine.sdk->search(query, 5, std::nullopt).value();
    for (const auto& h : hits)
      if (engine.source_path(h.chunk.source_id) == docs / file) return true;
    return false;
  }

  std::shared_ptr<DocSimilarityEngine> open(std::size_t dim = kDim, const std::string& model = "model") {
    // The database name follows the model name, so each model gets its own index. The cache and
    // the model record are shared between opens.
    auto opened = open_doc_similarity_store(work / model, work / (model + "-index.db"), dim, work / "cache.json",
                                            work / "meta" / "model.json", {"static-embedding-japanese", "t", dim});
    // An open failure comes back as a string; it is recorded as a test failure and a null engine
    // is returned.
    if (auto* e = std::get_if<std::string>(&opened)) {
      ADD_FAILURE() << *e;
      return nullptr;
    }
    return std::get<std::shared_ptr<DocSimilarityEngine>>(opened);
  }
};

TEST_F(Corpus, IndexRerunSearchAndSimilar) {
  auto engine = open();
  ASSERT_TRUE(engine);
  // "MD" still picks up the .md documents, so extension matching ignores case.
  const std::vector<std::string> exts{"txt", "MD", "exe"};
  auto first = engine->index_folder(docs, std::nullopt, exts).value();
  // Five documents: three statute files and two handbook files. The hidden file and program.exe
  // are not ingested.
  EXPECT_EQ(first.discovered, 5u);
  EXPECT_EQ(first.ingested, 5u);
  EXPECT_EQ(first.skipped, 1u);  // program.exe: unsupported kind
  EXPECT_GT(first.chunks, 20u);
  // A second run over unchanged files reports all five as unchanged and adds no chunks.
  auto again = engine->index_folder(docs, std::nullopt, exts).value();
  EXPECT_EQ(again.unchanged, 5u);
  EXPECT_EQ(again.chunks, 0u);

  EXPECT_TRUE(search_finds(*engine, "借地権の存続期間", "shakuchi-shakuya-ho.txt"));
  // Two identical searches must give the same chunk ids in the same order.
  auto hits = engine->sdk->search("借地権の存続期間", 5, std::nullopt).value();
  auto repeat = engine->sdk->search("借地権の存続期間", 5, std::nullopt).value();
  ASSERT_EQ(repeat.size(), hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(repeat[i].chunk.id, hits[i].chunk.id);

  const std::string query = texts[0].substr(0, 3000);  // the product liability act itself
  SimilarDocsOptions options;
  auto similar = std::get<std::vector<SimilarDocHit>>(similar_docs(*engine, query, options));
  ASSERT_FALSE(similar.empty());
  EXPECT_EQ(similar[0].source_path, docs / "seizobutsu-sekinin-ho.txt");
  // The excluded path differs from the indexed file only in letter case, and the file must still
  // be left out.
  options.exclude_path = docs / "SEIZOBUTSU-SEKININ-HO.TXT";
  auto excluded = std::get<std::vector<SimilarDocHit>>(similar_docs(*engine, query, options));
  for (const SimilarDocHit& d : excluded) EXPECT_NE(d.source_path, docs / "seizobutsu-sekinin-ho.txt");
}

// The same corpus through a byte-level BPE tokenizer.json: characters are
// rebuilt from their UTF-8 bytes by merges, so the engine sees the same bag
// of characters and finds the same documents.
TEST_F(Corpus, ByteLevelBpeModel) {
  orvane::testing::write_char_model(work / "bpe-model", texts, kDim, orvane::testing::CharTokenizer::kByteLevelBpe);
  // The generated tokenizer has to really be a BPE model, or this test would only repeat the first
  // one.
  ASSERT_NE(slurp(work / "bpe-model" / "tokenizer.json").find(R"("model":{"type":"BPE")"), std::string::npos);
  auto engine = open(kDim, "bpe-model");
  ASSERT_TRUE(engine);
  auto first = engine->index_folder(docs, std::nullopt, std::vector<std::string>{"txt", "md"}).value();
  EXPECT_EQ(first.ingested, 5u);
  EXPECT_GT(first.chunks, 20u);
  EXPECT_TRUE(search_finds(*engine, "借地権の存続期間", "shakuchi-shakuya-ho.txt"));
  auto similar = std::get<std::vector<SimilarDocHit>>(similar_docs(*engine, texts[0].substr(0, 3000), {}));
  ASSERT_FALSE(similar.empty());
  EXPECT_EQ(similar[0].source_path, docs / "seizobutsu-sekinin-ho.txt");
}

TEST_F(Corpus, PolicyAndOpeningChecks) {
  auto engine = open();
  ASSERT_TRUE(engine);
  // The ".." steps climb past the root and land on /etc, and the policy rejects that resolved
  // folder.
  EXPECT_EQ(engine->index_folder(work / "docs" / ".." / ".." / ".." / ".." / ".." / ".." / "etc", std::nullopt,
                                std::nullopt)
                .error()
                .show(),
            "folder rejected by policy: system directory is not indexable");
  EXPECT_EQ(engine->index_folder(docs / "rodo-keiyaku-ho.txt", std::nullopt, std::nullopt).error().show(),
            "orvane: not a directory: " + (docs / "rodo-keiyaku-ho.txt").string());
  // The first engine is released before the shared cache and model record are opened again.
  engine.reset();
  // Twice the model's dimension is refused when the store opens, with a vector-dimension error.
  auto mismatch = open_doc_similarity_store(work / "model", work / "other.db", kDim * 2, work / "cache.json",
                                            work / "meta" / "model.json", {"static-embedding-japanese", "t", kDim * 2});
  ASSERT_TRUE(std::holds_alternative<std::string>(mismatch));
  EXPECT_TRUE(std::get<std::string>(mismatch).starts_with("store: open: vector dimension"));
  // A missing model folder fails while the static model is being loaded.
  auto missing = open_doc_similarity_store(work / "nomodel", work / "x.db", kDim, work / "cache.json",
                                           work / "meta" / "model.json", {"m", "t", kDim});
  EXPECT_TRUE(std::get<std::string>(missing).starts_with("embed: load static-jp: "));
}

}  // namespace
}  // namespace doc_similarity

namespace doc_similarity {
namespace {

TEST_F(Corpus, BrokenCacheOpensEmptyUnreadableFails) {
  // Valid JSON of the wrong shape in the cache still lets the store open.
  std::ofstream(work / "cache.json") << "[]";
  EXPECT_TRUE(open());
  fs::remove(work / "cache.json");
  // A folder in the cache's place cannot be read, and that does stop the open.
  fs::create_directories(work / "cache.json");
  auto failed = open_doc_similarity_store(work / "model", work / "index.db", kDim, work / "cache.json",
                                          work / "meta" / "model.json", {"static-embedding-japanese", "t", kDim});
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_TRUE(std::get<std::string>(failed).starts_with("read index cache: ")) << std::get<std::string>(failed);
}

}  // namespace
}  // namespace doc_similarity
