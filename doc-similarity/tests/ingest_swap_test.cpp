// A file of an indexed folder turned into a link while the index reads it:
// the index keeps the file that was opened and judged, or refuses it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "doc_similarity/engine.h"
#include "kovo_fs_testing/swap_on_open.h"
#include "orvane_embed/embedder.h"

namespace doc_similarity {
namespace {

namespace fs = std::filesystem;
using kovo::fs::OpenStage;
using kovo::fs::testing::SwapOnOpen;

struct IndexSwap : ::testing::Test {
  fs::path work = fs::temp_directory_path() / ("kovo-docsim-swap-" + std::to_string(::getpid()));
  fs::path docs = work / "docs";
  fs::path elsewhere = work / "elsewhere";
  std::shared_ptr<DocSimilarityEngine> engine;

  void SetUp() override {
    fs::remove_all(work);
    fs::create_directories(docs);
    fs::create_directories(elsewhere);
    auto opened = open_doc_similarity_store_with(std::make_shared<orvane::DummyEmbedder>(8), work / "index.db", 8,
                                                 work / "cache.json", work / "meta" / "model.json", {"m", "t", 8});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<DocSimilarityEngine>>(opened));
    engine = std::get<std::shared_ptr<DocSimilarityEngine>>(opened);
  }
  void TearDown() override { fs::remove_all(work); }

  fs::path write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Every text the index holds for `file`.
  std::string stored_text(const fs::path& file) {
    auto entry = engine->sdk->index_cache()->get(file.string());
    if (!entry || !entry.value()) return {};
    std::string all;
    for (const auto& text : engine->sdk->ingest_config().store->source_text(entry.value()->source_id).value())
      all += text + "\n";
    return all;
  }
};

TEST_F(IndexSwap, TheOpenedFileIsIndexedAndALinkIntoTheSystemIsRefused) {
  const fs::path opened = write(docs / "a.txt", "第一条 甲は乙に対し目的物を引き渡す。\n");
  const fs::path judged = write(docs / "b.txt", "第二条 乙は代金を支払う。\n");
  const fs::path secret = write(elsewhere / "secret.txt", "外部の秘密の本文\n");
  std::vector<std::string> failures;
  kovo::Result<DirectoryIngestSummary, EngineError> summary = EngineError::sdk("not run");
  {
    // a.txt becomes a link once it is open; b.txt just before its open,
    // after the walk saw a regular file.
    SwapOnOpen after(opened, secret, OpenStage::Opened);
    summary = engine->index_folder(docs, std::nullopt, std::nullopt, [&](const IngestEvent& event) {
      if (event.kind == IngestEvent::Kind::Failed) failures.push_back(event.path.filename().string() + ": " + event.text);
    });
    ASSERT_TRUE(after.swapped());
  }
  ASSERT_TRUE(summary) << summary.error().show();
  EXPECT_EQ(summary.value().ingested, 2u);
  EXPECT_NE(stored_text(opened).find("甲は乙に対し"), std::string::npos);
  EXPECT_EQ(stored_text(opened).find("秘密"), std::string::npos);

  fs::remove(docs / "a.txt");
  fs::remove(SwapOnOpen::moved_aside(opened));
  write(judged, "第二条 乙は代金を翌月末日までに支払う。\n");  // changed: read again
  {
    SwapOnOpen before(judged, "/etc/passwd", OpenStage::BeforeOpen);
    summary = engine->index_folder(docs, std::nullopt, std::nullopt, [&](const IngestEvent& event) {
      if (event.kind == IngestEvent::Kind::Failed) failures.push_back(event.path.filename().string() + ": " + event.text);
    });
    ASSERT_TRUE(before.swapped());
  }
  ASSERT_TRUE(summary) << summary.error().show();
  EXPECT_EQ(summary.value().failed, 1u);
  EXPECT_EQ(failures, (std::vector<std::string>{"b.txt: file rejected by policy: system directory is not indexable"}));
  // The previous version stays; nothing of the link's target came in.
  EXPECT_NE(stored_text(judged).find("乙は代金を支払う"), std::string::npos);
  EXPECT_EQ(stored_text(judged).find("root"), std::string::npos);
}

}  // namespace
}  // namespace doc_similarity
