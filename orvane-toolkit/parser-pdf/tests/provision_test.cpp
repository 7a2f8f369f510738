// The provisioning step against a loopback stand-in of the release server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kovo_hash/sha256.h"
#include "kovo_testing/fake_http_server.h"
#include "orvane_parser_pdf/pdf.h"
#include "orvane_parser_pdf/pdfium.h"
#include "orvane_pdf_testing/pdfium_stub_counters.h"
#include "orvane_pdf_testing/tgz_writer.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using kovo::testing::CannedReply;
using kovo::testing::FakeHttpServer;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which
// SetUp's assertion catches.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets an empty per-process directory and settings that point at a loopback
// FakeHttpServer, with the SHA-256 of the stub library's exact bytes pinned.
class Provisioning : public ::testing::Test {
 protected:
  // Cleared first because, as LibraryPathVariable shows, a value that names an existing path is
  // returned with no download or digest check, which would bypass what the other tests exercise.
  void SetUp() override {
    ::unsetenv("PDFIUM_LIB_PATH");
    fs::remove_all(dir);
    fs::create_directories(dir);
    library = slurp(PDFIUM_STUB_PATH);
    ASSERT_FALSE(library.empty());
    // With or without a trailing slash, the archive address becomes
    // .../release/pdfium-linux-x64.tgz, as the error texts below show.
    settings.release_url = server.base_url() + "/release/";
    settings.library_sha256 = kovo::hash::to_hex(kovo::hash::sha256(library));
    settings.cache_dir = dir / "cache";
    set_pdfium_provisioning(settings);
  }
  // Restores default settings and drops the engine, so no later test reaches this fixture's
  // destroyed server or its removed library.
  void TearDown() override {
    set_pdfium_provisioning({});
    set_pdf_engine(nullptr);
    fs::remove_all(dir);
  }

  // A release-shaped archive holding a directory entry (type '5'), a licence, lib/libpdfium.so and
  // VERSION; the library is expected to be unpacked to cache/pdfium-7690/libpdfium.so.
  std::string release_archive(const std::string& bytes) {
    return testing::gzip(testing::tar_archive({{"pdfium-7690/", "", '5'},
                                               {"LICENSE", "licence text"},
                                               {"lib/libpdfium.so", bytes},
                                               {"VERSION", "7690"}}));
  }
  std::string archive_url() const { return server.base_url() + "/release/pdfium-linux-x64.tgz"; }
  fs::path cached() const { return dir / "cache" / "pdfium-7690" / "libpdfium.so"; }

  fs::path dir = fs::temp_directory_path() / ("orvane-pdfium-provision-" + std::to_string(::getpid()));
  FakeHttpServer server;
  std::string library;
  PdfiumProvisioning settings;
};

// One canned reply serves the only download; the request count proves that later calls, even the
// refused one, never fetch again.
TEST_F(Provisioning, FetchesChecksAndReusesTheCachedLibrary) {
  server.push({200, {}, release_archive(library)});
  auto path = ensure_pdfium();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, cached());
  EXPECT_EQ(slurp(cached()), library);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /release/pdfium-linux-x64.tgz HTTP/1.1\r\n", 0), 0u);
  // Cached: no second download, but the digest is checked again.
  EXPECT_EQ(ensure_pdfium().value(), cached());
  EXPECT_EQ(server.requests().size(), 1u);
  // Appending changes the digest to the SHA-256 of library plus "tampered", which the error
  // reports beside the pinned value.
  std::ofstream(cached(), std::ios::app) << "tampered";
  auto refused = ensure_pdfium();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "SHA-256 mismatch for " + cached().string() + ": expected " + settings.library_sha256 +
                                 ", got " + kovo::hash::to_hex(kovo::hash::sha256(library + "tampered")));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Each reply is consumed by one call: an HTTP error, a body that is not gzip, an archive without
// the library, and a library with the wrong digest.
TEST_F(Provisioning, FailuresNameTheirCause) {
  const std::string other = "some other library";
  struct Case {
    CannedReply reply;
    std::string error;
  };
  const Case cases[] = {
      {{404, {}, "missing"}, "download of " + archive_url() + " failed: HTTP status 404"},
      {{200, {}, "not an archive"}, "Unpack failed: gzip: incorrect header check"},
      {{200, {}, testing::gzip(testing::tar_archive({{"lib/other.so", library}}))},
       "Library 'lib/libpdfium.so' not found in archive"},
      {{200, {}, release_archive(other)},
       "SHA-256 mismatch for the downloaded lib/libpdfium.so: expected " + settings.library_sha256 + ", got " +
           kovo::hash::to_hex(kovo::hash::sha256(other))},
  };
  for (const Case& c : cases) {
    server.push(c.reply);
    auto r = ensure_pdfium();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(cached())) << c.error;  // nothing unchecked enters the cache
  }
  // The version folder must exist and still be empty after every failed check.
  EXPECT_TRUE(fs::is_empty(cached().parent_path()));  // no partial file left behind

  // These configuration errors are reported before any request, so the count stays at the four
  // made by the cases above.
  PdfiumProvisioning unpinned = settings;
  unpinned.library_sha256 = "";
  set_pdfium_provisioning(unpinned);
  EXPECT_EQ(ensure_pdfium().error(), "no SHA-256 digest pinned for pdfium-7690");
  PdfiumProvisioning plain = settings;
  plain.release_url = "http://example.com/release";
  set_pdfium_provisioning(plain);
  EXPECT_EQ(ensure_pdfium().error(),
            "release address must be https (plain http only to a loopback host): "
            "http://example.com/release/pdfium-linux-x64.tgz");
  PdfiumProvisioning none = settings;
  none.release_url = "";
  set_pdfium_provisioning(none);
  EXPECT_EQ(ensure_pdfium().error(), "no release address configured");
  EXPECT_EQ(server.requests().size(), 4u);
}

// The destroyed inner server leaves an address that nothing answers on; only the message prefix is
// checked, since the rest is system text.
TEST_F(Provisioning, UnreachableReleaseServer) {
  std::string closed;
  {
    FakeHttpServer gone;
    closed = gone.base_url();
  }
  settings.release_url = closed;
  set_pdfium_provisioning(settings);
  auto r = ensure_pdfium();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("download of " + closed + "/pdfium-linux-x64.tgz failed: ", 0), 0u) << r.error();
}

// An existing path, even this directory, is handed out unchecked; a missing one is reported on
// stderr and the download takes over.
TEST_F(Provisioning, LibraryPathVariable) {
  ::setenv("PDFIUM_LIB_PATH", dir.c_str(), 1);  // names something: handed out as it is
  EXPECT_EQ(ensure_pdfium().value(), dir);
  ::setenv("PDFIUM_LIB_PATH", (dir / "none.so").c_str(), 1);
  server.push({200, {}, release_archive(library)});
  ::testing::internal::CaptureStderr();
  auto r = ensure_pdfium();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "PDFIUM_LIB_PATH " + (dir / "none.so").string() + " not found; downloading pdfium-7690\n");
  EXPECT_EQ(r.value(), cached());
  ::unsetenv("PDFIUM_LIB_PATH");
}

// Parsing with this engine is expected to provision the library; the stub counters, found by the
// cached path, show that this copy was initialised once.
TEST_F(Provisioning, TheEngineBindsTheProvisionedLibrary) {
  server.push({200, {}, release_archive(library)});
  set_pdf_engine(make_pdfium_engine());
  std::ofstream(dir / "doc.pdf") << testing::stub_document({"from the provisioned library"});
  auto blocks = parse_pdf((dir / "doc.pdf").string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  EXPECT_EQ(blocks.value()[0].text, "from the provisioned library");
  auto* counters = testing::pdfium_stub_counters(cached().string());
  ASSERT_NE(counters, nullptr);
  EXPECT_EQ(counters->inits, 1);
}

}  // namespace
}  // namespace orvane
