// End to end over the project's test corpus: statutes and documents are
// ingested into a SQLite store with a generated static model and found
// again by keyword and by vector.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orvane_embed_static_jp/static_embedder.h"
#include "orvane_ingest/ingest.h"
#include "orvane_ingest_testing/char_model.h"
#include "orvane_ingest_testing/statute_text.h"
#include "orvane_store_sqlite/sqlite_store.h"

namespace orvane {
namespace {

// Shared by the generated model and the SQLite store, whose vector widths must match.
constexpr std::size_t kDim = 256;

// KOVO_TESTDATA_DIR overrides the source tree's own testdata directory.
std::filesystem::path testdata() {
  const char* dir = std::getenv("KOVO_TESTDATA_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata";
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// id starts empty and is filled by IngestsAndFindsArticles with the source id the store assigns.
struct Source {
  std::string name;
  std::filesystem::path file;
  Uuid id;
};

class CorpusTest : public ::testing::Test {
 protected:
  // Builds one model and one store for the whole suite. Each statute XML becomes a plain-text
  // file, and every text also joins the corpus, so the character rarities behind the vectors are
  // computed over exactly what gets ingested.
  static void SetUpTestSuite() {
    work = std::filesystem::temp_directory_path() / ("orvane-corpus-" + std::to_string(::getpid()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::vector<std::string> corpus;
    for (const char* law : {"seizobutsu-sekinin-ho", "shakuchi-shakuya-ho", "rodo-keiyaku-ho"}) {
      for (const auto& entry : std::filesystem::directory_iterator(testdata() / "statutes" / law)) {
        std::string text = testing::statute_articles_text(slurp(entry.path()));
        ASSERT_FALSE(text.empty()) << entry.path();
        auto out = work / (std::string(law) + ".txt");
        std::ofstream(out) << text;
        corpus.push_back(text);
        sources->push_back({law, out, {}});
      }
    }
    for (const char* doc : {"tuqulore-employee-handbook/01_就業規則.md", "tuqulore-employee-handbook/02_賃金規程.md",
                            "keiyaku-css-sample/contract.md"}) {
      auto path = testdata() / "documents" / doc;
      corpus.push_back(slurp(path));
      sources->push_back({doc, path, {}});
    }
    // Uses the default Unigram tokenizer; the model must be written before StaticJpEmbedder::load
    // reads it.
    testing::write_char_model(work / "model", corpus, kDim);
    auto engine = StaticJpEmbedder::load(work / "model");
    ASSERT_TRUE(engine) << engine.error().show();
    embedder = engine.value();
    auto opened = SqliteStore::open((work / "index.db").string(), kDim, make_store_tokenizer());
    ASSERT_TRUE(opened) << opened.error().show();
    store = opened.value();
  }
  // The store and embedder are released before the work directory, which holds the database and
  // model, is removed.
  static void TearDownTestSuite() {
    store.reset();
    embedder.reset();
    std::filesystem::remove_all(work);
  }

  static IngestFacade facade_for(const Uuid& notebook) {
    IngestFacade facade;
    facade.config.embedder = embedder;
    facade.config.store = store;
    facade.notebook_id = notebook;
    return facade;
  }

  // Throws for a name not in sources, which fails the calling test.
  static const Source& source(std::string_view name) {
    for (const auto& s : *sources)
      if (s.name == name) return s;
    throw std::runtime_error("no such source");
  }

  // The best hit's source and last heading.
  static std::pair<Uuid, std::string> top(const std::vector<SearchHit>& hits) {
    // No hits give a default id and an empty heading, so a comparison fails instead of crashing.
    if (hits.empty()) return {};
    const auto& c = hits.front().chunk;
    return {c.source_id, c.heading_path.empty() ? "" : c.heading_path.back()};
  }

  static inline std::filesystem::path work;
  static inline std::shared_ptr<std::vector<Source>> sources = std::make_shared<std::vector<Source>>();
  static inline std::shared_ptr<Embedder> embedder;
  static inline std::shared_ptr<SqliteStore> store;
  // Every test of the suite shares this notebook unless it makes its own, as
  // ScopesKeepNotebooksApart does.
  static inline Uuid notebook = Uuid::random_v4();
};

TEST_F(CorpusTest, IngestsAndFindsArticles) {
  auto facade = facade_for(notebook);
  // With the index cache, a file already ingested and unchanged gives an empty report rather than
  // a new ingest, which the second pass below relies on.
  facade.index_cache = IndexCache::open(work / "index-cache.json").value();
  for (auto& s : *sources) {
    auto report = facade.ingest_file(s.file);
    ASSERT_TRUE(report) << s.name << ": " << report.error().show();
    // A present report means the file was actually ingested rather than skipped.
    ASSERT_TRUE(report.value());
    EXPECT_GT(report.value()->chunks, 0u) << s.name;
    s.id = report.value()->source_id;
  }
  EXPECT_EQ(store->count_sources(notebook).value(), sources->size());
  // A second pass finds everything unchanged.
  for (const auto& s : *sources) EXPECT_FALSE(facade.ingest_file(s.file).value()) << s.name;

  // Keyword search.
  auto lease = store->keyword_search(notebook, "借地権の存続期間", 5).value();
  // Keyword queries must rank first the article that holds the words; the last heading-path entry
  // is the article label written by statute_articles_text.
  EXPECT_EQ(top(lease), std::make_pair(source("shakuchi-shakuya-ho").id, std::string("第三条")));
  auto dismissal = store->keyword_search(notebook, "解雇 客観的に合理的な理由", 5).value();
  EXPECT_EQ(top(dismissal), std::make_pair(source("rodo-keiyaku-ho").id, std::string("第十六条")));
  auto product = store->keyword_search(notebook, "製造物責任", 10).value();
  ASSERT_FALSE(product.empty());
  EXPECT_EQ(product.front().chunk.source_id, source("seizobutsu-sekinin-ho").id);
  auto leave = store->keyword_search(notebook, "年次有給休暇", 5).value();
  ASSERT_FALSE(leave.empty());
  EXPECT_EQ(leave.front().chunk.source_id, source("tuqulore-employee-handbook/01_就業規則.md").id);

  // Vector search with the article's own sentence.
  auto query = [&](const std::string& text) {
    // The query is embedded with the same embedder as the chunks, and then the three nearest
    // chunks of this notebook are returned.
    auto v = embedder->embed(std::vector<std::string>{text}).value();
    return store->vector_search(notebook, v[0], 3).value();
  };
  // The query is the article's own sentence, so its character bag matches that chunk best.
  EXPECT_EQ(top(query("解雇は、客観的に合理的な理由を欠き、社会通念上相当であると認められない場合は、その権利を濫用したものとして、無効とする。")),
            std::make_pair(source("rodo-keiyaku-ho").id, std::string("第十六条")));
  // Its second sentence is close to a proviso of 第七条 too: the article is
  // among the nearest three.
  bool lease_found = false;
  for (const auto& h : query("借地権の存続期間は、三十年とする。ただし、契約でこれより長い期間を定めたときは、その期間とする。"))
    lease_found = lease_found || (h.chunk.source_id == source("shakuchi-shakuya-ho").id && h.chunk.heading_path.back() == "第三条");
  EXPECT_TRUE(lease_found);

  // Captions and defined terms of the statutes come back through the store.
  auto captions = store->captions(notebook).value();
  // Statute captions are in full-width parentheses, which only the article
  // lead of an article without a caption line gets past.
  bool lead = false;
  for (const auto& c : captions) lead = lead || c.text.starts_with("労働者及び使用者が労働契約を締結する場合において");
  EXPECT_TRUE(lead);
  // 有期労働契約 must be among the defined terms drawn from the statutes.
  auto terms = store->defined_terms(notebook).value();
  bool defined = false;
  for (const auto& t : terms) defined = defined || t.text == "有期労働契約";
  EXPECT_TRUE(defined);
}

TEST_F(CorpusTest, ScopesKeepNotebooksApart) {
  // A second notebook holds one statute, and searches scoped to it must return only that source,
  // even for words found in the other notebook.
  const Uuid other = Uuid::random_v4();
  auto facade = facade_for(other);
  auto report = facade.ingest_file(source("seizobutsu-sekinin-ho").file);
  ASSERT_TRUE(report) << report.error().show();
  auto scoped = store->keyword_search(other, "製造物", 50).value();
  ASSERT_FALSE(scoped.empty());
  for (const auto& hit : scoped) EXPECT_EQ(hit.chunk.source_id, report.value()->source_id);
  auto v = embedder->embed(std::vector<std::string>{"借地権"}).value();
  for (const auto& hit : store->vector_search(other, v[0], 5).value())
    EXPECT_EQ(hit.chunk.source_id, report.value()->source_id);
  // delete_notebook reports how many chunks it removed, which must equal what this notebook held,
  // leaving none.
  const std::size_t in_other = store->count_chunks(other).value();
  EXPECT_EQ(in_other, report.value()->chunks);
  EXPECT_EQ(store->delete_notebook(other).value(), in_other);
  EXPECT_EQ(store->count_chunks(other).value(), 0u);
}

}  // namespace
}  // namespace orvane
