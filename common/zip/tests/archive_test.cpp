/*
 * Tests Archive against archives built with libzip in a temporary folder for each process. The
 * tests cover exact-name lookup, opening from memory, the per-entry and total caps for read and
 * stream, refusal of paths that are not regular ZIP files, truncated archives and encrypted
 * entries. Each test writes its archives through write_zip into the folder that SetUp creates and
 * TearDown removes.
 */
#include "kovo_zip/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kovo::zip {
namespace {

namespace fs = std::filesystem;

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time apart.
    dir_ = fs::temp_directory_path() / ("kovo_zip_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes an archive; entries whose name starts with "enc:" are encrypted.
  fs::path write_zip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path path = dir_ / file;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    for (const auto& [raw_name, data] : entries) {
      const bool encrypt = raw_name.rfind("enc:", 0) == 0;
      const std::string name = encrypt ? raw_name.substr(4) : raw_name;
      // The source reads data in place; the entries vector outlives zip_close below, which is
      // where the bytes are actually read.
      zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
      const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
      EXPECT_GE(idx, 0);
      if (encrypt) {
        // Only the result for the last encrypted entry is kept; the encryption test skips when it
        // is false.
        encryption_supported_ =
            zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, "secret") == 0;
      }
    }
    EXPECT_EQ(zip_close(za), 0);
    return path;
  }

  fs::path dir_;
  bool encryption_supported_ = false;
};

TEST_F(ZipArchiveTest, ReadsEntriesByExactName) {
  const fs::path path = write_zip("a.zip", {{"word/document.xml", "<w/>"}, {"x", std::string(100000, 'a')}});
  auto opened = Archive::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  Entry e = opened->read("word/document.xml");
  EXPECT_EQ(e.status, EntryStatus::Ok);
  EXPECT_EQ(e.data, "<w/>");
  // Neither case nor a leading slash is normalised by lookup.
  EXPECT_EQ(opened->read("Word/Document.xml").status, EntryStatus::NotFound);
  EXPECT_EQ(opened->read("/word/document.xml").status, EntryStatus::NotFound);
  // 100000 bytes is more than one 64 KiB chunk, so several chunks are appended into data.
  EXPECT_EQ(opened->read("x").data.size(), 100000u);
}

TEST_F(ZipArchiveTest, OpensAnArchiveHeldInMemory) {
  const fs::path path = write_zip("m.zip", {{"config.json", "{}"}});
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto opened = Archive::open_memory(bytes);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(opened->entry_count(), 1u);
  EXPECT_EQ(opened->read_at(0).data, "{}");
  // Bytes that are not a ZIP fail with the Archive kind; the next check fails on the size cap.
  EXPECT_FALSE(Archive::open_memory("not a zip").ok());
  Limits small;
  small.max_archive_size = 4;
  EXPECT_FALSE(Archive::open_memory(bytes, small).ok());
}

TEST_F(ZipArchiveTest, CapsEntrySizeAndTotalInflatedBytes) {
  const fs::path path = write_zip("b.zip", {{"big", std::string(5000, 'z')}, {"small", "12345"}, {"s2", "67890"}});
  Limits per_entry;
  per_entry.max_entry_size = 1000;
  auto opened = Archive::open(path, per_entry);
  ASSERT_TRUE(opened.ok());
  // 5000 declared bytes exceed the 1000 cap, so the entry fails before inflating and adds nothing
  // to the total.
  Entry big = opened->read("big");
  EXPECT_EQ(big.status, EntryStatus::ReadFailed);
  EXPECT_TRUE(big.data.empty());
  // Because the refused entry was never charged, "small" still fits.
  EXPECT_EQ(opened->read("small").status, EntryStatus::Ok);

  Limits total;
  total.max_total_inflated = 8;
  auto second = Archive::open(path, total);
  ASSERT_TRUE(second.ok());
  // "small" uses 5 of the 8 total bytes, leaving 3, so the 5 bytes of "s2" fail.
  EXPECT_EQ(second->read("small").status, EntryStatus::Ok);
  EXPECT_EQ(second->read("s2").status, EntryStatus::ReadFailed);
}

// A streamed entry arrives in pieces that make up what read() gives, under
// the same caps, and its reader may stop it early.
TEST_F(ZipArchiveTest, StreamsAnEntryInPiecesUnderTheSameCaps) {
  std::string body;
  // Comma-separated numbers until at least 300000 bytes, so the stream hands over several pieces.
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
  const fs::path path = write_zip("s.zip", {{"part.xml", body}, {"tail", "12345"}});
  Limits limits;
  limits.max_entry_size = body.size();
  // The entry cap fits the body exactly, and the total leaves 4 spare bytes, so the 5-byte "tail"
  // must fail afterwards.
  limits.max_total_inflated = body.size() + 4;
  auto opened = Archive::open(path, limits);
  ASSERT_TRUE(opened.ok());
  std::string joined;
  std::size_t pieces = 0;
  Entry e = opened->stream("part.xml", [&](std::string_view piece) {
    joined += piece;
    ++pieces;
    return true;
  });
  EXPECT_EQ(e.status, EntryStatus::Ok);
  EXPECT_TRUE(e.data.empty());
  EXPECT_EQ(joined, body);
  EXPECT_GT(pieces, 1u);
  // The whole entry counted against the total: five more bytes pass it.
  Entry tail = opened->stream("tail", [](std::string_view) { return true; });
  EXPECT_EQ(tail.status, EntryStatus::ReadFailed);
  EXPECT_TRUE(tail.too_large);
  EXPECT_EQ(opened->stream("none", [](std::string_view) { return true; }).status, EntryStatus::NotFound);

  // A fresh archive with default limits, so nothing was charged before the early stop.
  auto again = Archive::open(path);
  ASSERT_TRUE(again.ok());
  std::size_t seen = 0;
  Entry stopped = again->stream("part.xml", [&](std::string_view piece) {
    seen += piece.size();
    // Returning false after the first piece stops the read, so fewer bytes are seen than the body
    // holds.
    return false;
  });
  EXPECT_EQ(stopped.status, EntryStatus::Ok);
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, body.size());
  Limits small;
  small.max_entry_size = 1000;
  auto capped = Archive::open(path, small);
  ASSERT_TRUE(capped.ok());
  // The declared size is over 1000, so the stream fails before any piece is handed over.
  EXPECT_TRUE(capped->stream("part.xml", [](std::string_view) { return true; }).too_large);
}

TEST_F(ZipArchiveTest, RefusesWhatIsNotARegularZipFile) {
  auto missing = Archive::open(dir_ / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, OpenErrorKind::Io);

  auto folder = Archive::open(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind, OpenErrorKind::Io);
  EXPECT_EQ(folder.error().message, "not a regular file");

  // A character device, refused before any read.
  auto device = Archive::open("/dev/null");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().kind, OpenErrorKind::Io);

  // A regular file passes the Io checks, so its failure must come from the ZIP reader.
  std::ofstream(dir_ / "plain.txt") << "not a zip archive at all";
  auto plain = Archive::open(dir_ / "plain.txt");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind, OpenErrorKind::Archive);
  EXPECT_FALSE(plain.error().message.empty());
}

TEST_F(ZipArchiveTest, TruncatedArchiveFailsCleanly) {
  const fs::path path = write_zip("t.zip", {{"word/document.xml", std::string(20000, 'q')}});
  const auto size = fs::file_size(path);
  // Halving the file cuts off the central directory at the end of the archive, so open itself
  // fails.
  fs::resize_file(path, size / 2);
  auto opened = Archive::open(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, OpenErrorKind::Archive);
}

TEST_F(ZipArchiveTest, EncryptedEntryCannotBeOpened) {
  const fs::path path = write_zip("e.zip", {{"enc:word/comments.xml", "<c/>"}, {"plain", "ok"}});
  // Support is known only after write_zip has tried to encrypt, so the skip comes after it.
  if (!encryption_supported_) GTEST_SKIP() << "libzip built without encryption support";
  auto opened = Archive::open(path);
  ASSERT_TRUE(opened.ok());
  Entry e = opened->read("word/comments.xml");
  EXPECT_EQ(e.status, EntryStatus::OpenFailed);
  EXPECT_EQ(opened->read("plain").data, "ok");
}

}  // namespace
}  // namespace kovo::zip
