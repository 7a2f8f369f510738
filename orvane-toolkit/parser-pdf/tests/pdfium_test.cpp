// The PDFium binding against a stand-in library built by the tests (see
// tests/pdfium_stub.cpp): binding and search order, the page walk, the
// cached document, every open failure and the fallback with its messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/log/log.h"
#include "orvane_parser_pdf/pdf.h"
#include "orvane_parser_pdf/pdfium.h"
#include "orvane_pdf_testing/pdf_log_lines.h"
#include "orvane_pdf_testing/pdf_writer.h"
#include "orvane_pdf_testing/pdfium_stub_counters.h"
#include "pdfium_engine.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using pdfium::LibrarySearch;
using testing::PdfiumStubCounters;
using testing::stub_document;

// Both paths come from the build: the stub library, and a build of it without
// FPDFText_GetBoundedText.
const std::string kStub = PDFIUM_STUB_PATH;
const std::string kBrokenStub = PDFIUM_STUB_BROKEN_PATH;

class Pdfium : public ::testing::Test {
 protected:
  // The stub stays loaded for the whole process, so its counters carry over from earlier tests and
  // are zeroed here before each one.
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    counters = testing::pdfium_stub_counters(kStub);
    ASSERT_NE(counters, nullptr);
    *counters = {};
    // Log lines from the parser are collected through `events` from here on, so tests can compare
    // them.
    kovo::log::set_event_observer(events);
  }
  void TearDown() override {
    // The engine is cleared before the directory is removed, so no binding from this test reaches
    // the next one.
    set_pdf_engine(nullptr);
    kovo::log::set_event_observer(nullptr);
    fs::remove_all(dir);
  }

  // An engine whose search finds only what the test names.
  std::shared_ptr<pdfium::Engine> engine(LibrarySearch search) {
    // The engine asks this callable for its search each time it binds; a fixed copy means it finds
    // only what the test names.
    auto e = std::make_shared<pdfium::Engine>([search] { return search; });
    set_pdf_engine(e);
    return e;
  }
  // The three fields are the named library path, the program directory and a provisioning
  // callback; only the named stub is given here.
  std::shared_ptr<pdfium::Engine> stub_engine() { return engine({kStub, std::nullopt, nullptr}); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }

  fs::path dir = fs::temp_directory_path() / ("orvane-pdfium-" + std::to_string(::getpid()));
  PdfiumStubCounters* counters = nullptr;
  std::shared_ptr<orvane::testing::PdfLogLines> events = std::make_shared<orvane::testing::PdfLogLines>();
};

TEST_F(Pdfium, PagesComeThroughTheBindingWithTheirNumbers) {
  auto e = stub_engine();
  // Page 1 holds two blocks split by blank lines and page 2 is empty; page 3 is trimmed of ASCII
  // and ideographic spaces. That gives three blocks, on pages 1, 1 and 3.
  const std::string path = write("three.pdf", stub_document({"甲\n\n\n乙", "", "  丙　\n"}));
  auto blocks = parse_pdf(path);
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks->size(), 3u);
  EXPECT_EQ((*blocks)[0].text, "甲");
  EXPECT_EQ((*blocks)[0].page, 1u);
  EXPECT_EQ((*blocks)[1].text, "乙");
  EXPECT_EQ((*blocks)[1].page, 1u);
  EXPECT_EQ((*blocks)[2].text, "丙");
  EXPECT_EQ((*blocks)[2].page, 3u);
  EXPECT_EQ(events->take(), (std::vector<std::string>{" INFO pdf parsed via pdfium: 3 blocks (" + path + ")"}));
  EXPECT_EQ(counters->inits, 1);
  EXPECT_EQ(counters->passwords_given, 0);
  // The stub reads in 7-byte blocks, so any document longer than one block takes several calls to
  // the read callback.
  EXPECT_GT(counters->block_reads, 1);
  EXPECT_EQ(counters->bad_block_answers, 0);  // a read past the end is refused
  EXPECT_EQ(counters->bad_rectangles, 0);     // the whole page, origin to width and height
  // Only calls with a buffer are counted: the empty page reports 0 units, so no buffer is
  // requested for it.
  EXPECT_EQ(counters->text_fills, 2);         // the empty page needs no second call
  EXPECT_EQ(counters->bad_buffer_lengths, 0);
  // Every page and text page opened during the walk has been closed again.
  EXPECT_EQ(counters->pages_open, 0);
  EXPECT_EQ(counters->text_pages_open, 0);

  write("blank.pdf", stub_document({" ", "　"}));
  EXPECT_TRUE(parse_pdf((dir / "blank.pdf").string()).value().empty());
  EXPECT_EQ(events->take(),
            (std::vector<std::string>{" INFO pdf parsed via pdfium: 0 blocks (" + (dir / "blank.pdf").string() + ")"}));
}

// The open document is reused only while the path, modification time and size all stay the same;
// each change below forces a new open.
TEST_F(Pdfium, TheLastDocumentIsKeptUntilTheFileChanges) {
  {
    auto e = stub_engine();
    const std::string path = write("a.pdf", stub_document({"one"}));
    ASSERT_TRUE(parse_pdf(path));
    ASSERT_TRUE(parse_pdf(path));
    EXPECT_EQ(counters->open_calls, 1);
    // A new modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(parse_pdf(path));
    EXPECT_EQ(counters->open_calls, 2);
    // The same time, another size.
    write("a.pdf", stub_document({"one, longer"}));
    // Rewriting changed the modification time, so it is set back to 12345 to leave the size as the
    // only difference.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(parse_pdf(path).value()[0].text, "one, longer");
    EXPECT_EQ(counters->open_calls, 3);
    // Another path replaces it.
    ASSERT_TRUE(parse_pdf(write("b.pdf", stub_document({"two"}))));
    EXPECT_EQ(counters->open_calls, 4);
    // Opening b.pdf closed a.pdf's document, so only one is open.
    EXPECT_EQ(counters->documents_open, 1);
    e->with_slot([](const pdfium::Slot& slot) { EXPECT_TRUE(slot.has_document()); });
    set_pdf_engine(nullptr);
    EXPECT_EQ(counters->destroys, 0);  // `e` still holds the engine
  }
  // The engine's end closes the document and ends the binding.
  EXPECT_EQ(counters->documents_open, 0);
  // When the last reference goes, the document is closed and FPDF_DestroyLibrary is called once.
  EXPECT_EQ(counters->destroys, 1);
}

TEST_F(Pdfium, EveryOpenFailureFallsBackWithItsText) {
  auto e = stub_engine();
  struct Case {
    std::string directive;
    std::string text;
  };
  // Each stub error code maps to a fixed text; 0, 1 and codes with no mapping, such as 77, all
  // read "unknown error".
  const Case cases[] = {
      {"#error 2\n", "file error: the file cannot be opened or read"},
      {"#error 3\n", "format error: not a PDF file, or a damaged one"},
      {"#error 4\n", "password error: the document is password-protected"},
      {"#error 5\n", "security error: unsupported security handler"},
      {"#error 6\n", "page error: the page cannot be loaded"},
      {"#error 0\n", "unknown error"},
      {"#error 1\n", "unknown error"},
      {"#error 77\n", "unknown error"},
  };
  for (const Case& c : cases) {
    const std::string path = write("refused.pdf", stub_document({"x"}, c.directive));
    auto result = parse_pdf(path);
    ASSERT_FALSE(result);
    // The fallback fails too, since a stub document is not a real PDF, so the result is the
    // extractor's error.
    EXPECT_EQ(result.error().show(), "parse: pdf: not a readable PDF document");  // the extractor's verdict
    EXPECT_EQ(events->take(), (std::vector<std::string>{" WARN pdfium parse failed (parse: pdfium load: " + c.text +
                                                        "); falling back to poppler"}))
        << c.directive;
  }
  // Failed opens leave the binding in place and no document cached.
  e->with_slot([](const pdfium::Slot& slot) {
    EXPECT_TRUE(slot.bound());
    EXPECT_FALSE(slot.has_document());
  });
  // A real PDF is no stub document: the library refuses it, the extractor reads it.
  const std::string real = write("real.pdf", testing::make_pdf({"Fallback text"}));
  auto blocks = parse_pdf(real);
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks.value()[0].text, "Fallback text");
  EXPECT_EQ(events->take()[0], " WARN pdfium parse failed (parse: pdfium load: format error: not a PDF file, or a "
                               "damaged one); falling back to poppler");
  // Nine parses, each through the same binding, which was set up once.
  EXPECT_EQ(counters->inits, 1);  // bound once for all of them
}

TEST_F(Pdfium, PageFailures) {
  auto e = stub_engine();
  // A page that cannot be loaded ends the walk with what came before.
  const std::string stops = write("stops.pdf", stub_document({"one", "two", "three"}, "#pagefail 2\n"));
  auto blocks = parse_pdf(stops);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].text, "one");
  EXPECT_EQ(events->take()[0], " INFO pdf parsed via pdfium: 1 blocks (" + stops + ")");
  // A text page that cannot be loaded fails the document.
  const std::string fails = write("fails.pdf", stub_document({"one", "two"}, "#textfail 2\n"));
  // This fails in both engines: PDFium because of the text page, the fallback because the file is
  // not a PDF.
  EXPECT_FALSE(parse_pdf(fails));
  EXPECT_EQ(events->take()[0],
            " WARN pdfium parse failed (parse: pdfium page text 2: unknown error); falling back to poppler");
  // Text that is no UTF-16 counts as no text.
  const std::string bad = write("bad.pdf", stub_document({"lost", "kept"}, "#badutf16 1\n"));
  blocks = parse_pdf(bad);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].page, 2u);
  EXPECT_EQ(counters->pages_open, 0);
  EXPECT_EQ(counters->text_pages_open, 0);
}

// Four threads of five rounds each; each thread starts at its own file, so consecutive parses on
// one engine keep switching documents.
TEST_F(Pdfium, ParsesFromManyThreadsShareOneBinding) {
  auto e = stub_engine();
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i)
    paths.push_back(write("t" + std::to_string(i) + ".pdf", stub_document({"file " + std::to_string(i)})));
  std::vector<std::thread> threads;
  // Each thread writes only its own slots, t * 5 + round, so the vector needs no lock.
  std::vector<std::string> texts(paths.size() * 5);
  for (std::size_t t = 0; t < paths.size(); ++t)
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 5; ++round) {
        auto blocks = parse_pdf(paths[(t + round) % paths.size()]);
        texts[t * 5 + round] = blocks ? blocks.value()[0].text : blocks.error().show();
      }
    });
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < paths.size(); ++t)
    for (std::size_t round = 0; round < 5; ++round)
      EXPECT_EQ(texts[t * 5 + round], "file " + std::to_string((t + round) % paths.size()));
  EXPECT_EQ(counters->inits, 1);
  // One binding for all twenty parses, and only the last document opened is still cached.
  EXPECT_EQ(counters->documents_open, 1);
}

TEST_F(Pdfium, MissingFileIsAnIoErrorBeforeAnyEngineRuns) {
  auto e = stub_engine();
  auto result = parse_pdf("/nowhere/missing.pdf");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(result.error().show(), "io: No such file or directory");
  EXPECT_TRUE(events->take().empty());
  // The file fails to open before any engine runs, so nothing is logged and the stub sees no open.
  EXPECT_EQ(counters->open_calls, 0);
}

TEST_F(Pdfium, SearchOrderAndBindingFailures) {
  const std::string doc = write("doc.pdf", stub_document({"stub text"}));
  const std::string not_a_library = write("not-a-library.so", "just text");
  fs::create_directories(dir / "bin");
  fs::copy_file(kStub, dir / "bin" / "libpdfium.so");
  int provisioned = 0;
  // Each callback counts its calls in `provisioned`, so the test can check when provisioning was
  // reached.
  auto provide = [&](kovo::Result<fs::path, std::string> answer) {
    return [&provisioned, answer] {
      ++provisioned;
      return answer;
    };
  };
  // Checks for one WARN line carrying `message` and ending with the fallback text, and that the
  // slot has no binding afterwards.
  auto fails_with = [&](LibrarySearch search, const std::string& message) {
    auto e = engine(std::move(search));
    auto result = parse_pdf(doc);
    auto lines = events->take();
    ASSERT_EQ(lines.size(), 1u) << message;
    EXPECT_EQ(lines[0].rfind(" WARN pdfium parse failed (parse: " + message, 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("); falling back to poppler")) << lines[0];
    e->with_slot([](const pdfium::Slot& slot) { EXPECT_FALSE(slot.bound()); });
  };
  auto binds = [&](LibrarySearch search, const std::string& text) {
    auto e = engine(std::move(search));
    auto result = parse_pdf(doc);
    ASSERT_TRUE(result) << result.error().show();
    EXPECT_EQ(result.value()[0].text, text);
    events->take();
  };

  // A named library that cannot be bound is the end of the search, even though the program
  // directory and the provider both hold a working stub.
  fails_with({kBrokenStub, dir / "bin", provide(fs::path(kStub))},
             "pdfium unavailable (bundled " + kBrokenStub + "): missing entry point FPDFText_GetBoundedText: ");
  fails_with({not_a_library, std::nullopt, provide(fs::path(kStub))},
             "pdfium unavailable (bundled " + not_a_library + "): ");
  EXPECT_EQ(provisioned, 0);  // a named library is the only one tried
  // A named path with no file behind it is passed over, and the copy in dir/bin binds; the
  // provider is never called.
  binds({(dir / "nothing-here.so").string(), dir / "bin", provide(kovo::Err<std::string>{"unused"})}, "stub text");
  binds({std::nullopt, dir / "bin", nullptr}, "stub text");
  EXPECT_EQ(provisioned, 0);
  // `dir` itself has no libpdfium.so, so the provider is asked, and its error text appears after
  // "pdfium ensure: ".
  fails_with({std::nullopt, dir, provide(kovo::Err<std::string>{"no network"})}, "pdfium ensure: no network)");
  fails_with({std::nullopt, std::nullopt, provide(fs::path(kBrokenStub))},
             "pdfium unavailable: missing entry point FPDFText_GetBoundedText: ");
  binds({std::nullopt, std::nullopt, provide(fs::path(kStub))}, "stub text");
  // The provider was reached three times, once for each of the last three searches.
  EXPECT_EQ(provisioned, 3);

  // One binding per process: while one engine holds it, another cannot bind.
  auto holder = engine({kStub, std::nullopt, nullptr});
  ASSERT_TRUE(parse_pdf(doc));
  events->take();
  // A separate engine; the PDFium binding is shared by the whole process, so it is refused while
  // `holder` has it.
  pdfium::Engine second([&] { return LibrarySearch{kStub, std::nullopt, nullptr}; });
  auto opened = kovo::fs::open_regular_file(doc);
  ASSERT_TRUE(std::holds_alternative<kovo::fs::File>(opened));
  auto refused = second.page_texts(std::get<kovo::fs::File>(opened));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "pdfium unavailable (bundled " + kStub + "): the PDFium library is already bound by another thread");
}

TEST_F(Pdfium, AFailedSearchIsRepeatedOnTheNextParse) {
  const std::string doc = write("doc.pdf", stub_document({"second try"}));
  std::string library = kBrokenStub;
  // The search reads `library` by reference, so changing it between parses changes what the next
  // bind attempt loads.
  auto e = std::make_shared<pdfium::Engine>([&library] { return LibrarySearch{library, std::nullopt, nullptr}; });
  set_pdf_engine(e);
  // The broken library cannot be bound and the stub document is not a PDF for the fallback, so the
  // parse fails.
  EXPECT_FALSE(parse_pdf(doc));  // the document is no PDF for the fallback
  e->with_slot([&](const pdfium::Slot&) { library = kStub; });
  // The failed bind was not kept, so this parse searches again and binds the working stub.
  EXPECT_EQ(parse_pdf(doc).value()[0].text, "second try");
}

TEST_F(Pdfium, DefaultSearchReadsTheEnvironment) {
  ::setenv("PDFIUM_LIB_PATH", kStub.c_str(), 1);
  // The environment is read when the search is built, so unsetting it afterwards leaves env_path
  // as it was.
  LibrarySearch search = pdfium::default_library_search();
  ::unsetenv("PDFIUM_LIB_PATH");
  EXPECT_EQ(search.env_path, kStub);
  ASSERT_TRUE(search.program_dir);
  // The program directory is the one that holds the test binary itself.
  EXPECT_TRUE(fs::exists(*search.program_dir / "orvane_parser_pdf_test"));
  EXPECT_FALSE(pdfium::default_library_search().env_path);
  // Through the process-wide engine, as ingestion reaches it.
  ::setenv("PDFIUM_LIB_PATH", kStub.c_str(), 1);
  // make_pdfium_engine uses the default search; the variable is set first so that the search finds
  // the stub.
  set_pdf_engine(make_pdfium_engine());
  const std::string doc = write("env.pdf", stub_document({"via the environment"}));
  EXPECT_EQ(parse_pdf(doc).value()[0].text, "via the environment");
  ::unsetenv("PDFIUM_LIB_PATH");
}

}  // namespace
}  // namespace orvane
