/*
 * Tests read_tgz_entry, which inflates a gzip stream and walks its tar headers. It returns an
 * error for malformed input, nullopt when no regular file has the requested name, or the entry's
 * bytes. Archives are built with the project's tar and gzip writers or read from the fuzz corpus.
 * The cases cover name forms, corrupt or truncated input, both size limits and multi-member gzip.
 */
#include "tar_gzip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvane_pdf_testing/tgz_writer.h"

namespace orvane {
namespace {

using testing::gzip;
using testing::tar_archive;
using testing::TarEntry;

// The 1500-byte entry spans three 512-byte blocks (1024 plus 476), and the 137-character deep name
// is longer than the 100-byte ustar name field, so it needs the prefix field.
TEST(TarGzip, FindsTheEntryByItsName) {
  const std::string long_dir(120, 'd');
  const std::string archive = gzip(tar_archive({{"LICENSE", "text"},
                                                {"lib/", "", '5'},
                                                {"./lib/libpdfium.so", std::string(1500, 'L')},
                                                {long_dir + "/lib/libpdfium.so", "deep"}}));
  // The leading ./ of the stored name does not stop the match.
  auto found = read_tgz_entry(archive, "lib/libpdfium.so");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(**found, std::string(1500, 'L'));
  EXPECT_EQ(read_tgz_entry(archive, long_dir + "/lib/libpdfium.so").value(), "deep");  // ustar name prefix
  EXPECT_EQ(read_tgz_entry(archive, "lib/missing.so").value(), std::nullopt);
  // The directory entry lib/ is not returned for the name lib.
  EXPECT_EQ(read_tgz_entry(archive, "lib").value(), std::nullopt);  // a folder is no file
}

TEST(TarGzip, LongNamesAndPaxPaths) {
  const std::string name = "a/" + std::string(150, 'n');  // too long for a ustar name
  // The length 31 counts the whole record: two digits, a space, path=, the 22-character path and
  // the newline.
  const std::string pax = "31 path=lib/from-pax-record.so\n";
  // Each name record applies to the entry that follows it, replacing that entry's own short name.
  const std::string archive = gzip(tar_archive({{"././@LongLink", name + '\0', 'L'},
                                                {"cut-short", "by long name"},
                                                {"PaxHeaders/x", pax, 'x'},
                                                {"cut-short-too", "by pax"}}));
  EXPECT_EQ(read_tgz_entry(archive, name).value(), "by long name");
  EXPECT_EQ(read_tgz_entry(archive, "lib/from-pax-record.so").value(), "by pax");
}

// Archives written by a common tar tool in its ustar, GNU and pax formats
// (also the fuzz target's seeds).
TEST(TarGzip, ArchivesOfACommonTarTool) {
  const char* root = std::getenv("KOVO_SOURCE_DIR");
  const std::filesystem::path dir = std::filesystem::path(root ? root : ".") / "orvane-toolkit/parser-pdf/fuzz/tgz_corpus";
  const std::pair<const char*, const char*> cases[] = {
      {"ustar.tgz", "\x7f" "ELF stand-in"}, {"gnu_long_name.tgz", "\x7f" "ELF"}, {"pax.tgz", "\x7f" "ELF pax"}};
  for (const auto& [file, library] : cases) {
    std::ifstream in(dir / file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto found = read_tgz_entry(bytes.str(), "lib/libpdfium.so");
    ASSERT_TRUE(found) << file << ": " << found.error();
    EXPECT_EQ(found.value(), std::optional<std::string>(library)) << file;
  }
  std::ifstream in(dir / "gnu_long_name.tgz", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The GNU sample also holds a 122-character name, longer than the ustar name field.
  EXPECT_EQ(read_tgz_entry(bytes.str(), "d/" + std::string(120, 'n')).value(), std::optional<std::string>("x"));
}

TEST(TarGzip, Faults) {
  const std::string tar = tar_archive({{"lib/libpdfium.so", "x"}});
  std::string bad_sum = tar;
  // Overwriting the first name byte leaves the stored header checksum wrong.
  bad_sum[0] = 'X';
  // The 4096 bytes of filler make half of the compressed stream end before the data does.
  const std::string whole = gzip(tar_archive({{"other", std::string(4096, 'o')}, {"lib/libpdfium.so", "x"}}));
  struct Case {
    std::string archive;
    std::string fault;
  };
  // Empty input is reported as truncated gzip, not as a bad header.
  const Case cases[] = {
      {"not gzip at all", "gzip: incorrect header check"},
      {gzip(bad_sum), "bad tar header checksum"},
      {whole.substr(0, whole.size() / 2), "gzip: unexpected end of data"},
      {"", "gzip: unexpected end of data"},
  };
  for (const Case& c : cases) {
    auto r = read_tgz_entry(c.archive, "lib/libpdfium.so");
    ASSERT_FALSE(r) << c.fault;
    EXPECT_EQ(r.error(), c.fault);
  }
  TgzLimits small;
  // One byte over the per-entry cap is refused, and the error names the entry.
  small.max_entry_bytes = 100;
  EXPECT_EQ(read_tgz_entry(gzip(tar_archive({{"lib/libpdfium.so", std::string(101, 'x')}})), "lib/libpdfium.so", small)
                .error(),
            "entry lib/libpdfium.so is too large");
  small.max_inflated_bytes = 64 * 1024;
  // The inflate cap counts the whole stream, so a 1 MiB entry under another name still trips the
  // 64 KiB limit.
  EXPECT_EQ(read_tgz_entry(gzip(tar_archive({{"big", std::string(1 << 20, 'x')}})), "lib/libpdfium.so", small).error(),
            "archive inflates past its limit");
  // Two gzip members read as one stream, as gzip itself reads them.
  const std::string two = gzip(tar.substr(0, 512)) + gzip(tar.substr(512));
  // The split puts the header block in one gzip member and the data in the next.
  EXPECT_EQ(read_tgz_entry(two, "lib/libpdfium.so").value(), "x");
}

}  // namespace
}  // namespace orvane
