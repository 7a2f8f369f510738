// A file of an ingested folder turned into a link to another file while it
// is being ingested: what is stored is the file that was opened and judged,
// or nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "kovo_fs_testing/swap_on_open.h"
#include "orvane_ingest/ingest.h"
#include "orvane_parsers_testing/zip_writer.h"
#include "orvane_pdf_testing/pdf_writer.h"
#include "orvane_store_memory/memory_store.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using kovo::fs::OpenStage;
using kovo::fs::testing::SwapOnOpen;

// The folder is keyed by process id and test name and wiped first, so each test starts empty.
fs::path fresh_dir(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("orvane-ingest-swap-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Binary mode writes the bytes exactly as given; the path is returned so that a call can be used
// where the path is needed.
fs::path write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One file of each kind whose only text is `word`.
struct Kind {
  // The name is both the file name and its extension, and the extension selects the parser.
  const char* name;
  // Builds a file of this kind whose only text is the given word.
  std::function<void(const fs::path&, const std::string& word)> write;
};

// There is one entry per kind; zip-based kinds get minimal parts, and for xlsx the workbook names
// sheet S by rId1 while the relationships map rId1 to the sheet part.
const Kind kKinds[] = {
    {"notes.txt", [](const fs::path& p, const std::string& w) { write_text(p, w + "\n"); }},
    {"notes.md", [](const fs::path& p, const std::string& w) { write_text(p, "# Title\n\n" + w + "\n"); }},
    {"notes.docx",
     [](const fs::path& p, const std::string& w) {
       testing::write_zip(p, {{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>" + w +
                                                        "</w:t></w:r></w:p></w:body></w:document>"}});
     }},
    {"notes.pptx",
     [](const fs::path& p, const std::string& w) {
       testing::write_zip(p, {{"ppt/slides/slide1.xml", "<p:sld><p:txBody><a:p><a:r><a:t>" + w +
                                                            "</a:t></a:r></a:p></p:txBody></p:sld>"}});
     }},
    {"notes.xlsx",
     [](const fs::path& p, const std::string& w) {
       testing::write_zip(
           p, {{"xl/workbook.xml",
                R"(<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1" xmlns:r="r"/></sheets></workbook>)"},
               {"xl/_rels/workbook.xml.rels",
                R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
               {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                                w + "</t></is></c></row></sheetData></worksheet>"}});
     }},
    {"notes.pdf", [](const fs::path& p, const std::string& w) { write_text(p, testing::make_pdf({w})); }},
};

// Each test gets its own dir holding the cache file, the indexed folder and an outside folder
// whose text must never be stored.
class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    facade.config.embedder = std::make_shared<DummyEmbedder>(4);
    facade.config.store = store;
    facade.index_cache = IndexCache::open(dir / "index-cache.json").value();
    facade.notebook_id = Uuid::random_v4();
    fs::create_directories(folder);
    fs::create_directories(outside);
  }

  // Every text stored for the file's cache entry.
  std::string stored_text(const fs::path& file) {
    // A missing entry or a failed lookup yields an empty string, so a test can tell that nothing
    // was stored; each chunk text is followed by a newline.
    auto entry = facade.index_cache->get(file.string());
    if (!entry || !entry.value()) return {};
    std::string all;
    for (const auto& text : store->source_text(entry.value()->source_id).value()) all += text + "\n";
    return all;
  }

  // Members are initialised in declaration order, so dir must come before folder and outside,
  // which are built from it.
  fs::path dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path folder = dir / "indexed";
  fs::path outside = dir / "elsewhere";
  std::shared_ptr<MemoryStore> store = MemoryStore::create();
  IngestFacade facade;
};

// For each kind, the file is replaced by a link to an outside file of the same kind just after it
// is opened; ingestion must succeed and store the opened file's text.
TEST_F(SwapTest, EachKindIsReadThroughTheDescriptorThatWasOpened) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path file = folder / kind.name;
    kind.write(file, "inside words");
    kind.write(outside / kind.name, "outside secret");
    std::string error;
    {
      // The swap is confined to this block, and the error is copied out so it can be checked after
      // the block ends.
      SwapOnOpen swap(file, outside / kind.name, OpenStage::Opened);
      auto report = facade.ingest_file(file);
      // swapped() confirms the hook really fired; otherwise the test would pass without ever
      // exercising the swap.
      ASSERT_TRUE(swap.swapped());
      if (!report) error = report.error().show();
    }
    ASSERT_EQ(error, "");
    // The name is now a link, so finding the inside words shows they came from the descriptor
    // opened before the swap.
    ASSERT_TRUE(fs::is_symlink(file));
    const std::string stored = stored_text(file);
    EXPECT_NE(stored.find("inside words"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("outside secret"), std::string::npos) << stored;
  }
  // Exactly one source is stored per kind, and none for the outside files.
  EXPECT_EQ(store->count_sources(SearchScope{}).value(), std::size(kKinds));
}

TEST_F(SwapTest, ANameThatBecomesALinkIntoTheSystemBeforeTheOpenIsRefused) {
  const fs::path file = folder / "notes.txt";
  write_text(file, "inside words\n");
  // The result is declared outside the block so that it outlives the swap; it starts as an error
  // until ingestion assigns it.
  Result<std::optional<IngestReport>> report = CoreError::other("not run");
  {
    // The link into /etc is in place before the open, so the policy judges the system file and
    // refuses it.
    SwapOnOpen swap(file, "/etc/passwd", OpenStage::BeforeOpen);
    report = facade.ingest_file(file);
    ASSERT_TRUE(swap.swapped());
  }
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().show(), "file rejected by policy: system directory is not indexable");
  EXPECT_EQ(store->count_sources(SearchScope{}).value(), 0u);
  EXPECT_FALSE(facade.index_cache->get(file.string()).value());
}

TEST_F(SwapTest, TheFingerprintIsThatOfTheFileStored) {
  // Swapped before the open, the link (to a file the policy admits) is what
  // is opened, judged and read; swapped after, the file that was there.
  for (const OpenStage stage : {OpenStage::BeforeOpen, OpenStage::Opened}) {
    // With BeforeOpen, the link's target is what gets opened and read; with Opened, the original
    // file is read.
    const bool before = stage == OpenStage::BeforeOpen;
    SCOPED_TRACE(before ? "before the open" : "after the open");
    const fs::path file = folder / (before ? "before.txt" : "after.txt");
    write_text(file, "inside words\n");
    // The other file's content differs and is longer, so its fingerprint differs, as the last
    // check asserts.
    const fs::path other = write_text(outside / "longer.txt", "a different, longer file\n");
    // This fingerprint is taken before the swap, while the name still refers to the inside file.
    const std::string inside_fingerprint = file_fingerprint(file.string());
    {
      SwapOnOpen swap(file, other, stage);
      auto report = facade.ingest_file(file);
      ASSERT_TRUE(report) << report.error().show();
      ASSERT_TRUE(swap.swapped());
    }
    const std::string stored = stored_text(file);
    EXPECT_EQ(stored, before ? "a different, longer file\n" : "inside words\n");
    // The cached fingerprint must match the content that was stored, not what the name points to
    // afterwards.
    EXPECT_EQ(facade.index_cache->get(file.string()).value()->fingerprint,
              before ? file_fingerprint(other.string()) : inside_fingerprint);
    EXPECT_NE(inside_fingerprint, file_fingerprint(other.string()));
  }
}

}  // namespace
}  // namespace orvane
