// PDF sources of a notebook through the PDF engine binding: a stand-in
// engine library named by PDFIUM_LIB_PATH, a broken one, and none at all
// with the release server out of reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "common/log/log.h"
#include "kovo_testing/fake_http_server.h"
#include "notebook/engine.h"
#include "orvane_parser_pdf/pdf.h"
#include "orvane_parser_pdf/pdfium.h"
#include "orvane_pdf_testing/pdf_log_lines.h"
#include "orvane_pdf_testing/pdf_writer.h"
#include "orvane_pdf_testing/pdfium_stub_counters.h"
#include "temp_folder.h"

namespace notebook {
namespace {

namespace fs = std::filesystem;
using kovo_server::testing::TempFolder;

// Fixed notebook id: ingest writes under it, and open_notebook_store reads the same notebook back.
const orvane::Uuid kNotebook = *orvane::Uuid::parse("0b9a4c52-43f1-4f1e-9d4a-7d1f7e0c8a11");

class NotebookPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // The observer is set before any ingest so `events` holds every log line; each test expects
    // exactly the lines its own ingest produced.
    kovo::log::set_event_observer(events);
    // A fresh engine: nothing bound yet, the search starts from the top.
    orvane::set_pdf_engine(orvane::make_pdfium_engine());
  }
  // Resets every global a test may change: the library path variable, provisioning settings, the
  // bound engine and the log observer.
  void TearDown() override {
    ::unsetenv("PDFIUM_LIB_PATH");
    orvane::set_pdfium_provisioning({});
    orvane::set_pdf_engine(orvane::make_pdfium_engine());
    kovo::log::set_event_observer(nullptr);
  }

  // On an engine error, records a non-fatal failure with its text and returns 0, so the caller's
  // EXPECT_GT also fails; otherwise returns the chunk count.
  std::uint64_t ingest(const fs::path& file) {
    auto outcome = ingest_notebook_source(*engine, kNotebook, file);
    if (auto* e = std::get_if<NotebookEngineError>(&outcome)) {
      ADD_FAILURE() << e->show();
      return 0;
    }
    return std::get<IngestOutcome>(outcome).chunks;
  }

  TempFolder dir{"nb-pdf"};
  std::shared_ptr<orvane::testing::PdfLogLines> events = std::make_shared<orvane::testing::PdfLogLines>();
  // The engine starts over an empty shared registry.
  std::shared_ptr<NotebookEngine> engine = new_fallback_engine(std::make_shared<SharedRegistry>());
};

TEST_F(NotebookPdf, PagesComeThroughTheBinding) {
  ::setenv("PDFIUM_LIB_PATH", PDFIUM_STUB_PATH, 1);
  const fs::path file = dir.write("契約書.pdf", orvane::testing::stub_document(
                                                   {"第一条 甲は乙に対し、目的物を引き渡す。\n\n第二条 乙は代金を支払う。",
                                                    "第三条 本契約の期間は一年とする。"}));
  EXPECT_GT(ingest(file), 0u);
  // Three blocks: the first page's two articles, split at its blank line, plus the second page's
  // one.
  EXPECT_EQ(events->take(), (std::vector<std::string>{" INFO pdf parsed via pdfium: 3 blocks (" + file.string() + ")"}));
  auto sdk = std::get<std::shared_ptr<orvane::Sdk>>(open_notebook_store(*engine, kNotebook));
  // The second page's text reached the store.
  EXPECT_FALSE(sdk->store()->keyword_search(std::nullopt, "期間", 5).value().empty());
  // The library was never given a password for this unprotected document.
  EXPECT_EQ(orvane::testing::pdfium_stub_counters(PDFIUM_STUB_PATH)->passwords_given, 0);
}

TEST_F(NotebookPdf, ABrokenLibraryFallsBackToTheTextExtractor) {
  ::setenv("PDFIUM_LIB_PATH", PDFIUM_STUB_BROKEN_PATH, 1);
  const fs::path file = dir.write("real.pdf", orvane::testing::make_pdf({"Lease term is one year", "Rent is due monthly"}));
  EXPECT_GT(ingest(file), 0u);
  const auto lines = events->take();
  ASSERT_EQ(lines.size(), 1u);
  // rfind(prefix, 0) == 0 is a prefix test; the middle of the warning, the underlying error, is
  // left unchecked.
  EXPECT_EQ(lines[0].rfind(std::string(" WARN pdfium parse failed (parse: pdfium unavailable (bundled ") +
                               PDFIUM_STUB_BROKEN_PATH + "): missing entry point FPDFText_GetBoundedText: ",
                           0),
            0u)
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); falling back to poppler"));
}

TEST_F(NotebookPdf, NothingConfiguredAndTheReleaseServerOutOfReach) {
  // A server started and destroyed in the inner scope leaves a base URL on which nothing answers.
  std::string closed;
  {
    kovo::testing::FakeHttpServer gone;
    closed = gone.base_url();
  }
  orvane::PdfiumProvisioning settings;
  settings.release_url = closed;
  // 64 characters, the length of a hexadecimal SHA-256, so the settings are well-formed and only
  // the download can fail.
  settings.library_sha256 = std::string(64, 'a');
  settings.cache_dir = dir.path() / "pdfium-cache";
  orvane::set_pdfium_provisioning(settings);
  const fs::path file = dir.write("real.pdf", orvane::testing::make_pdf({"Lease term is one year"}));
  EXPECT_GT(ingest(file), 0u);
  const auto lines = events->take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(" WARN pdfium parse failed (parse: pdfium ensure: download of " + closed +
                               "/pdfium-linux-x64.tgz failed: ",
                           0),
            0u)
      << lines[0];
  // A failed download must leave no library in the cache for a later run to pick up.
  EXPECT_FALSE(fs::exists(dir.path() / "pdfium-cache" / "pdfium-7690" / "libpdfium.so"));
}

}  // namespace
}  // namespace notebook
