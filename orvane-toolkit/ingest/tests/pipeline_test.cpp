#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "orvane_ingest/ingest.h"
#include "orvane_store_memory/memory_store.h"

namespace orvane {
namespace {

std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-ingest-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Counts calls and can return one vector too few.
class CountingEmbedder : public Embedder {
 public:
  std::size_t dim() const override { return 4; }
  Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const override {
    batches.push_back(texts.size());
    auto out = DummyEmbedder(4).embed(texts).value();
    if (short_by_one && !out.empty()) out.pop_back();
    return out;
  }
  mutable std::vector<std::size_t> batches;
  bool short_by_one = false;
};

// Paragraphs long enough to become chunks of their own.
std::string paragraphs(std::size_t n, const std::string& word) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    std::string para;
    while (para.size() < 300) para += word + "についての段落" + std::to_string(i) + "。";
    text += para + "\n\n";
  }
  return text;
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    embedder = std::make_shared<CountingEmbedder>();
    store = MemoryStore::create();
    facade.config.embedder = embedder;
    facade.config.store = store;
    facade.index_cache = IndexCache::open(dir / "index-cache.json").value();
    facade.notebook_id = Uuid::random_v4();
    facade.invalidate_caches = [this] { ++invalidations; };
  }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  }
  std::filesystem::path dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<CountingEmbedder> embedder;
  std::shared_ptr<MemoryStore> store;
  IngestFacade facade;
  int invalidations = 0;
};

TEST_F(PipelineTest, UnchangedFilesAreSkippedAndChangedOnesReplaced) {
  auto file = write("a.txt", paragraphs(3, "契約"));
  auto first = facade.ingest_file(file);
  ASSERT_TRUE(first) << first.error().show();
  ASSERT_TRUE(first.value());
  EXPECT_EQ(first.value()->chunks, 3u);
  EXPECT_EQ(first.value()->kind, FileKind::Text);
  auto second = facade.ingest_file(file);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second.value());
  EXPECT_EQ(embedder->batches.size(), 1u);
  // A new modification time makes it changed.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  auto third = facade.ingest_file(file).value();
  ASSERT_TRUE(third);
  EXPECT_NE(third->source_id, first.value()->source_id);
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 1u);
  EXPECT_EQ(store->count_source_chunks(first.value()->source_id).value(), 0u);
  EXPECT_EQ(invalidations, 2);
  // The cache file survives a reopening.
  auto reopened = IndexCache::open(dir / "index-cache.json").value();
  EXPECT_EQ(reopened->get(file.string()).value()->source_id, third->source_id);
}

TEST_F(PipelineTest, BatchesOfSixteen) {
  auto file = write("big.txt", paragraphs(33, "賃金"));
  auto report = facade.ingest_file(file).value();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->chunks, 33u);
  EXPECT_EQ(embedder->batches, (std::vector<std::size_t>{16, 16, 1}));
}

TEST_F(PipelineTest, EmptyFilesAndFacadesWithoutCache) {
  auto empty = write("empty.txt", "  \n\n ");
  auto report = facade.ingest_file(empty).value();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->chunks, 0u);
  EXPECT_TRUE(embedder->batches.empty());
  EXPECT_FALSE(facade.ingest_file(empty).value());
  IngestFacade no_cache{facade.config, nullptr, Uuid::nil(), {}};
  auto file = write("b.txt", paragraphs(1, "休暇"));
  no_cache.ingest_file(file).value();
  no_cache.ingest_file(file).value();
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 2u);
}

TEST_F(PipelineTest, FailedReingestKeepsThePreviousChunks) {
  auto file = write("c.txt", paragraphs(20, "旅費"));
  auto first = facade.ingest_file(file).value();
  ASSERT_TRUE(first);
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  embedder->short_by_one = true;
  auto failed = facade.ingest_file(file);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show(), "embed: batch size mismatch");
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 1u);
  EXPECT_EQ(store->count_source_chunks(first->source_id).value(), 20u);
  EXPECT_EQ(facade.index_cache->get(file.string()).value()->source_id, first->source_id);
}

// Fails every batch that holds a text with 拒 in it, as a tokenizer fails
// on a text it would grow without end.
class RefusingEmbedder : public Embedder {
 public:
  std::size_t dim() const override { return 4; }
  Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const override {
    for (const auto& t : texts)
      if (t.find("拒") != std::string::npos) return CoreError::embed("encode: refused");
    return DummyEmbedder(4).embed(texts);
  }
};

// One chunk the engine refuses costs that chunk alone; a file whose every
// chunk is refused fails with the engine's reason and stores nothing.
TEST_F(PipelineTest, RefusedChunksAreLeftOutAndTheOthersStored) {
  facade.config.embedder = std::make_shared<RefusingEmbedder>();
  auto mixed = write("mixed.txt", paragraphs(2, "契約") + paragraphs(1, "拒否") + paragraphs(2, "賃金"));
  auto report = facade.ingest_file(mixed);
  ASSERT_TRUE(report) << report.error().show();
  ASSERT_TRUE(report.value());
  EXPECT_EQ(report.value()->chunks, 4u);
  EXPECT_EQ(store->count_source_chunks(report.value()->source_id).value(), 4u);
  // The chunks kept beside the refused one each keep their own vector.
  const std::vector<Chunk> kept = store->browse(std::nullopt, 10).value();
  ASSERT_EQ(kept.size(), 4u);
  for (const Chunk& chunk : kept) {
    EXPECT_EQ(chunk.text.find("拒"), std::string::npos);
    const auto own = DummyEmbedder(4).embed(std::vector<std::string>{embedding_text(chunk)}).value();
    const auto nearest = store->vector_search(std::nullopt, own[0], 1).value();
    ASSERT_EQ(nearest.size(), 1u);
    EXPECT_EQ(nearest.front().chunk.id, chunk.id);
  }
  auto refused = write("refused.txt", paragraphs(2, "拒否"));
  auto failed = facade.ingest_file(refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show(), "embed: encode: refused");
  EXPECT_FALSE(facade.index_cache->get(refused.string()).value());
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 1u);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A cache path in folders that do not exist yet: they are made, and the
// file is written indented, one member per key.
TEST_F(PipelineTest, CacheInMissingFoldersIsWrittenIndented) {
  const auto cache_path = dir / "not" / "yet" / "index-cache.json";
  facade.index_cache = IndexCache::open(cache_path).value();
  auto file = write("d.txt", paragraphs(2, "解除"));
  auto report = facade.ingest_file(file);
  ASSERT_TRUE(report) << report.error().show();
  ASSERT_TRUE(report.value());
  const std::string expected = "{\n  \"" + file.string() + "\": {\n    \"source_id\": \"" +
                               report.value()->source_id.to_string() + "\",\n    \"fingerprint\": \"" +
                               file_fingerprint(file.string()) + "\"\n  }\n}";
  EXPECT_EQ(read_file(cache_path), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "not" / "yet" / "index-cache.json.tmp"));
  EXPECT_FALSE(facade.ingest_file(file).value());
  EXPECT_EQ(index_cache_json({}), "{}");
  EXPECT_EQ(index_cache_json({{"鍵\"", {Uuid::nil(), "1:2"}}}),
            "{\n  \"鍵\\\"\": {\n    \"source_id\": \"00000000-0000-0000-0000-000000000000\",\n"
            "    \"fingerprint\": \"1:2\"\n  }\n}");
}

// A cache that cannot be written: the file fails, its chunks are not kept
// (nothing names them, so the next run would store them again), and the
// previous version of a changed file stays.
TEST_F(PipelineTest, FailedCacheWriteStoresNoChunks) {
  const auto blocker = dir / "blocker";
  std::ofstream(blocker) << "a file where the cache's folder should be";
  facade.index_cache = IndexCache::open(blocker / "index-cache.json").value();
  auto file = write("e.txt", paragraphs(3, "賠償"));
  auto failed = facade.ingest_file(file);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().show().starts_with("write index cache: ")) << failed.error().show();
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 0u);
  EXPECT_FALSE(facade.index_cache->get(file.string()).value());
  // Once the cache can be written, the file goes in once.
  std::filesystem::remove(blocker);
  auto stored = facade.ingest_file(file);
  ASSERT_TRUE(stored) << stored.error().show();
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 1u);
  const Uuid first = stored.value()->source_id;
  // A changed file whose cache write fails keeps its previous chunks.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  std::filesystem::remove_all(blocker);
  std::ofstream(blocker) << "blocked again";
  ASSERT_FALSE(facade.ingest_file(file));
  EXPECT_EQ(store->count_sources(std::nullopt).value(), 1u);
  EXPECT_EQ(store->count_source_chunks(first).value(), 3u);
  EXPECT_EQ(facade.index_cache->get(file.string()).value()->source_id, first);
}

TEST_F(PipelineTest, ParseErrorsAndKinds) {
  auto unknown = facade.ingest_file(dir / "book.xls");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().show(), "parse: unknown file type: " + (dir / "book.xls").string());
  auto image = facade.ingest_file(write("scan.png", "\x89PNG\r\n")).value();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->kind, FileKind::Image);
  // Nothing is read from an image without an OCR engine, but a file that
  // cannot be opened is not taken for one.
  EXPECT_EQ(facade.ingest_file(dir / "missing.png").error().show(), "io: No such file or directory");
  EXPECT_EQ(file_fingerprint((dir / "nothing").string()), "unknown");
  EXPECT_EQ(facade.ingest_file(std::string("/tmp/bad\xFF.txt")).error().show(), "non-utf8 path: /tmp/bad\xEF\xBF\xBD.txt");
}

TEST(EmbeddingText, HeadingsThenText) {
  Chunk c;
  c.text = "本文";
  EXPECT_EQ(embedding_text(c), "本文");
  c.heading_path = {"第1章", "第2条"};
  EXPECT_EQ(embedding_text(c), "第1章 / 第2条\n本文");
}

TEST(PagesWithoutText, PagesNoBlockCarries) {
  std::vector<ParsedBlock> blocks = {{"a", {}, 1u, {}}, {"b", {}, 3u, {}}, {"c", {}, std::nullopt, {}}, {"d", {}, 7u, {}}};
  EXPECT_EQ(pages_without_text(4, blocks), (std::vector<std::uint32_t>{2, 4}));
  EXPECT_TRUE(pages_without_text(0, blocks).empty());
}

}  // namespace
}  // namespace orvane
