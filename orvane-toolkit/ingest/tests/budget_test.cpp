// Per-file budgets: a file that claims more text or chunks than the budget
// allows is refused whole with one clear error, whatever its kind, and the
// walk stops there instead of holding what it found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "orvane_chunker/chunker.h"
#include "orvane_ingest/dispatch.h"
#include "orvane_ingest/ingest.h"
#include "orvane_parsers/text_parsers.h"
#include "orvane_parsers_testing/zip_writer.h"
#include "orvane_store_memory/memory_store.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The text-budget refusal that most cases below expect word for word.
constexpr std::string_view kTextBudget = "parse: the file yields more than 32 MiB of text, the limit for one file";

// A per-process directory under the temp dir, emptied first so files from an earlier run cannot
// change the outcome.
fs::path fresh_dir(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("orvane-budget-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// `unit` repeated until the result holds more than `bytes`.
std::string repeat(const std::string& unit, std::uint64_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() <= bytes) out += unit;
  return out;
}

const std::string kSentence = "甲は乙に対し、本契約に基づく代金を翌月末日までに支払う。";

// The markup is given 1.5 times the wanted text because markup is overhead: each unit is 117
// bytes, of which 84 are sentence, so about 1.5 × 84/117 ≈ 1.08 times text_bytes of text comes
// out.
std::string paragraphs_xml(std::uint64_t text_bytes) {
  return "<w:document><w:body>" + repeat("<w:p><w:r><w:t>" + kSentence + "</w:t></w:r></w:p>", text_bytes * 3 / 2) +
         "</w:body></w:document>";
}

std::string slide_xml(std::uint64_t text_bytes) {
  return "<p:sld><p:txBody>" + repeat("<a:p><a:r><a:t>" + kSentence + "</a:t></a:r></a:p>", text_bytes * 3 / 2) +
         "</p:txBody></p:sld>";
}

const std::string kWorkbook =
    R"(<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1" xmlns:r="r"/></sheets></workbook>)";
const std::string kWorkbookRels =
    R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";

TEST(IngestBudget, HostileFilesAreRefusedWithOneClearError) {
  const fs::path dir = fresh_dir("hostile");
  // One byte past the text limit, the smallest size that must be refused.
  const std::uint64_t over = kMaxExtractedTextBytes + 1;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::string error;
  } cases[] = {
      {"text.txt",
       [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << repeat(kSentence + "\n\n", over * 9 / 8); },
       std::string(kTextBudget)},
      {"blank-free.txt", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << repeat("a", over); },
       std::string(kTextBudget)},
      {"notes.md", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << repeat("本文。\n", over); },
       std::string(kTextBudget)},
      {"paragraphs.md", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << repeat("a\n\n", 3 << 20); },
       "parse: markdown: the parsed document needs more than 192 MiB, the limit for one file"},
      {"paragraphs.docx",
       [&](const fs::path& p) { testing::write_zip(p, {{"word/document.xml", paragraphs_xml(over)}}); },
       std::string(kTextBudget)},
      {"body.docx",
       [&](const fs::path& p) {
         // Only spaces fill the part, so it yields no text; the refusal comes from the inflated
         // part size, which the tags push just past the limit.
         testing::write_zip(p, {{"word/document.xml", "<w:document>" + std::string(kMaxTextPartBytes, ' ') + "</w:document>"}});
       },
       "parse: docx: word/document.xml inflates to more than 64 MiB, the limit for one part"},
      {"slides.pptx",
       [&](const fs::path& p) {
         // Each slide carries about half the text, so only their sum passes the limit: the budget
         // counts the whole file, not one part.
         testing::write_zip(p, {{"ppt/slides/slide1.xml", slide_xml(over / 2)}, {"ppt/slides/slide2.xml", slide_xml(over / 2)}});
       },
       std::string(kTextBudget)},
      {"sheet.xlsx",
       [&](const fs::path& p) {
         // The worksheet is refused on its inflated size, against a per-part limit of 32 MiB
         // rather than the 64 MiB of the docx part.
         testing::write_zip(p, {{"xl/workbook.xml", kWorkbook},
                                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                {"xl/worksheets/sheet1.xml", "<worksheet>" + std::string(kMaxSheetPartBytes, ' ') + "</worksheet>"}});
       },
       "parse: xlsx: xl/worksheets/sheet1.xml inflates to more than 32 MiB, the limit for one part"},
      {"shared.xlsx",
       [&](const fs::path& p) {
         // One shared string of 1 MiB stands in 40 cells.
         std::string cells;
         // Forty rows reference shared string 0, so 40 × 1 MiB of text comes out of small parts,
         // past the 32 MiB text limit.
         for (int r = 1; r <= 40; ++r) cells += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
         testing::write_zip(p, {{"xl/workbook.xml", kWorkbook},
                                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                {"xl/sharedStrings.xml", "<sst><si><t>" + repeat("a", 1 << 20) + "</t></si></sst>"},
                                {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + cells + "</sheetData></worksheet>"}});
       },
       std::string(kTextBudget)},
  };
  // Each file is removed after its check so the large inputs do not pile up on disk.
  for (const auto& c : cases) {
    const fs::path path = dir / c.name;
    c.write(path);
    auto parsed = parse_file(path.string());
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error().show(), c.error) << c.name;
    fs::remove(path);
  }
}

TEST(IngestBudget, TextUnderTheBudgetStillParses) {
  const fs::path dir = fresh_dir("under");
  // About 1 MiB of 86-byte units gives some 12,200 paragraphs, far under the text limit, hence
  // more than 10,000 blocks.
  std::ofstream(dir / "a.txt", std::ios::binary) << repeat(kSentence + "\n\n", 1 << 20);
  auto parsed = parse_file((dir / "a.txt").string());
  ASSERT_TRUE(parsed.ok()) << parsed.error().show();
  EXPECT_GT(parsed.value().blocks.size(), 10'000u);
}

// Every section has its own heading, so no piece is merged into another.
std::string sections(std::size_t n) {
  std::string md;
  for (std::size_t i = 0; i < n; ++i) md += "# 第" + std::to_string(i) + "節\n\n" + kSentence + kSentence + kSentence + "\n\n";
  return md;
}

// One section more than kMaxChunksPerFile makes one chunk too many. The store must stay empty,
// which shows the count is checked before anything is written, and exactly the limit still
// ingests.
TEST(IngestBudget, TooManyChunksRefuseTheFileBeforeAnyIsStored) {
  const fs::path dir = fresh_dir("chunks");
  std::ofstream(dir / "many.md", std::ios::binary) << sections(kMaxChunksPerFile + 1);
  IngestConfig config;
  config.embedder = std::make_shared<DummyEmbedder>(4);
  auto store = MemoryStore::create();
  config.store = store;
  auto report = run_ingest(config, (dir / "many.md").string(), Uuid::random_v4(), Uuid::random_v4());
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().show(), "the file yields more than 20000 chunks or 96 MiB of chunk text, the limit for one file");
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 0u);

  std::ofstream(dir / "fits.md", std::ios::binary) << sections(kMaxChunksPerFile);
  auto fits = run_ingest(config, (dir / "fits.md").string(), Uuid::random_v4(), Uuid::random_v4());
  ASSERT_TRUE(fits.ok()) << fits.error().show();
  EXPECT_EQ(fits.value().chunks, kMaxChunksPerFile);
}

TEST(IngestBudget, ChunkTextCountsTheCopiedHeadings) {
  // Few chunks, but each copies a heading of 1 MiB.
  ParsedDocument doc;
  doc.kind = FileKind::Markdown;
  const std::string heading = repeat("a", 1 << 20);
  // A hundred blocks each carrying the 1 MiB heading make 100 MiB of chunk text, past the 96 MiB
  // limit, though there are only 100 chunks.
  for (int i = 0; i < 100; ++i) doc.blocks.push_back({kSentence + kSentence + kSentence, {heading}, {}, {}});
  auto chunks = chunk_within_budget(doc, Uuid::random_v4(), ChunkOptions{});
  ASSERT_FALSE(chunks.ok());
  EXPECT_EQ(chunks.error().show(), chunk_budget_exceeded().show());
  // Ninety such blocks, 90 MiB, fit and give one chunk per block.
  doc.blocks.resize(90);
  auto fits = chunk_within_budget(doc, Uuid::random_v4(), ChunkOptions{});
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits.value().size(), 90u);
}

}  // namespace
}  // namespace orvane
