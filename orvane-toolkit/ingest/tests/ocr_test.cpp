/*
 * Tests the OCR helpers: joining recognised blocks into text, merging their boxes, the per-page
 * JSON cache and its key directory, and the page-concurrency setting. It also tests the streaming
 * PDF path that renders and recognises pages, caches each one and returns blocks sorted by page.
 * The fakes count calls so the test can see which pages came from the cache.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <limits>
#include <mutex>

#include "orvane_ingest/ocr.h"

namespace orvane {
namespace {

std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-ocr-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A block on page 1 with confidence 0.9 and, by default, an all-zero box, which union_bbox treats
// as empty.
OcrBlock block(std::string text, BBox box = {0, 0, 0, 0}) { return {std::move(text), box, 1, 0.9f}; }

TEST(OcrJoin, JapaneseLinesRunTogether) {
  // Japanese lines join with nothing between them, but a line ending in 。 or in Latin text starts
  // a new line; empty blocks give a blank line between texts and vanish at the start.
  EXPECT_EQ(join_ocr_texts({block("第一条"), block("本契約は")}), "第一条本契約は");
  EXPECT_EQ(join_ocr_texts({block("終わり。"), block("次")}), "終わり。\n次");
  EXPECT_EQ(join_ocr_texts({block("Latin"), block("本文")}), "Latin\n本文");
  EXPECT_EQ(join_ocr_texts({block(""), block("甲"), block(""), block("乙")}), "甲\n\n乙");
}

TEST(OcrJoin, UnionOfBoxesSkipsEmptyOnes) {
  // The all-zero box is skipped, so the union of {10,20,110,40} and {5,30,90,60} is {5,20,110,60};
  // with no non-empty box there is no union.
  auto box = union_bbox({block("a", {10, 20, 110, 40}), block("b", {0, 0, 0, 0}), block("c", {5, 30, 90, 60})});
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (BBox{5, 20, 110, 60}));
  EXPECT_FALSE(union_bbox({block("a")}));
}

TEST(OcrCache, PageFilesRoundTripAndRejectCorruption) {
  auto dir = fresh_dir("cache");
  write_ocr_page_cache(dir, 12, {block("本文", {1, 2, 3, 4.5f})});
  write_ocr_page_cache(dir, 2, {});
  EXPECT_TRUE(std::filesystem::exists(dir / "page-12.json"));
  EXPECT_EQ(ocr_blocks_json({block("本文", {1, 2, 3, 4.5f})}),
            R"([{"text":"本文","bbox":[1.0,2.0,3.0,4.5],"page":1,"confidence":0.9}])");
  auto hit = read_ocr_page_cache(dir, 12);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->at(0).bbox[3], 4.5f);
  // An empty page is cached as an empty list, distinct from page 3, which has no file and reads as
  // a miss.
  auto empty = read_ocr_page_cache(dir, 2);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(read_ocr_page_cache(dir, 3));
  // The reader accepts both object entries, ignoring unknown keys, and plain arrays in text, bbox,
  // page, confidence order.
  std::ofstream(dir / "page-5.json") << R"([{"text":"a","extra":1,"bbox":[1,2,3,4],"page":2,"confidence":1}, ["b",[0,0,0,0],3,0.5]])";
  EXPECT_EQ(read_ocr_page_cache(dir, 5)->size(), 2u);
  write_ocr_page_cache(dir, 6, {{"x", {0, 0, 0, 0}, 1, std::numeric_limits<float>::quiet_NaN()}});
  EXPECT_FALSE(read_ocr_page_cache(dir, 6));  // null confidence
  std::ofstream(dir / "page-7.json") << R"([{"text":"a","bbox":[1,2,3],"page":2,"confidence":1}])";
  EXPECT_FALSE(read_ocr_page_cache(dir, 7));
  // A page number of 2^32 is past what 32 bits hold, so the file reads as a miss.
  std::ofstream(dir / "page-8.json") << R"([{"text":"a","bbox":[1,2,3,4],"page":4294967296,"confidence":1}])";
  EXPECT_FALSE(read_ocr_page_cache(dir, 8));
}

TEST(OcrCache, SourceDirectoryFollowsPathSizeAndTime) {
  auto dir = fresh_dir("source");
  auto file = dir / "scan.pdf";
  std::ofstream(file) << "pdf";
  auto a = ocr_cache_source_dir("/root-of-cache", file);
  // The key follows the file's normalised path, so dir/./scan.pdf names the same directory.
  auto b = ocr_cache_source_dir("/root-of-cache", dir / "." / "scan.pdf");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->parent_path(), std::filesystem::path("/root-of-cache/ocr/v1"));
  EXPECT_EQ(a->filename().string().size(), 16u);
  std::ofstream(file, std::ios::app) << "more";
  EXPECT_NE(ocr_cache_source_dir("/root-of-cache", file), a);
  EXPECT_FALSE(ocr_cache_source_dir("/root-of-cache", dir / "missing.pdf"));
}

TEST(OcrCache, Concurrency) {
  EXPECT_EQ(ocr_page_concurrency_for("0", 8), 1u);
  EXPECT_EQ(ocr_page_concurrency_for("8", 8), 8u);
  EXPECT_EQ(ocr_page_concurrency_for("+3", 8), 3u);
  // A leading space rejects the value and falls back to a default; the tested defaults are 2 for 8
  // and for 0, 4 for 16, and 3 for 9.
  EXPECT_EQ(ocr_page_concurrency_for(" 8", 8), 2u);
  EXPECT_EQ(ocr_page_concurrency_for("-1", 16), 4u);
  EXPECT_EQ(ocr_page_concurrency_for("word", 9), 3u);
  EXPECT_EQ(ocr_page_concurrency_for(nullptr, 0), 2u);
}

class FakeEngine : public OcrEngine {
 public:
  Result<std::vector<OcrBlock>> ocr_image(const std::string& image) override {
    std::lock_guard lock(mu);
    ++calls;
    if (image.ends_with("5.png")) return std::vector<OcrBlock>{};
    // Names the page by the digit before ".png", so fake page numbers must be single digits.
    return std::vector<OcrBlock>{block("頁" + image.substr(image.size() - 5, 1), {1, 1, 2, 2})};
  }
  std::mutex mu;
  int calls = 0;
};

class FakeRasterizer : public PdfRasterizer {
 public:
  Result<std::uint32_t> page_count(const std::string&) override { return 9u; }
  Status render_pages(const std::string&, const std::vector<std::uint32_t>& pages, PageSender& sender) override {
    ++calls;
    // Pages are sent in reverse, so the sorted result shows the streaming path orders by page.
    std::vector<std::uint32_t> order(pages.rbegin(), pages.rend());
    for (auto p : order) sender.send({p, "/tmp/page" + std::to_string(p) + ".png"});
    // Failing after pages were sent checks that a render error still fails the whole call.
    if (fail) return CoreError::ocr("render failed");
    return ok_status();
  }
  int calls = 0;
  bool fail = false;
};

TEST(OcrStream, RecognisesCachesAndSorts) {
  auto cache = fresh_dir("stream");
  FakeEngine engine;
  FakeRasterizer rasterizer;
  EXPECT_TRUE(ocr_pdf_pages_streaming(engine, rasterizer, "/x.pdf", {}, cache).value().empty());
  auto blocks = ocr_pdf_pages_streaming(engine, rasterizer, "/x.pdf", {2, 5, 9}, cache);
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 2u);  // page 5 has no text
  EXPECT_EQ(blocks.value()[0].page, 2u);
  EXPECT_EQ(blocks.value()[1].page, 9u);
  EXPECT_EQ(blocks.value()[1].heading_path, std::vector<std::string>{"Page 9"});
  EXPECT_TRUE(read_ocr_page_cache(cache, 5));  // cached as an empty list
  // Served from the cache: neither the rasterizer nor the engine is called again.
  auto again = ocr_pdf_pages_streaming(engine, rasterizer, "/x.pdf", {2, 5, 9}, cache).value();
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(rasterizer.calls, 1);
  EXPECT_EQ(engine.calls, 3);
  rasterizer.fail = true;
  auto failed = ocr_pdf_pages_streaming(engine, rasterizer, "/x.pdf", {3}, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show(), "ocr: render failed");
}

}  // namespace
}  // namespace orvane
