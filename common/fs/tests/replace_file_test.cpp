/*
 * Tests the temporary name rule and whole-file replacement. They check creating missing folders,
 * leaving the target untouched when a save fails, and serialising concurrent writers of one
 * temporary name so that a reader never sees a partial text.
 */
#include "kovo_fs/replace_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kovo_fs_replace_test_" + std::to_string(::getpid()));
    // Clears anything left by an earlier run with the same process id.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

TEST_F(ReplaceFileTest, TemporaryNameReplacesTheLastExtension) {
  EXPECT_EQ(kovo::fs::json_temporary_path("/a/registry.json"), fs::path("/a/registry.json.tmp"));
  EXPECT_EQ(kovo::fs::json_temporary_path("/a/config"), fs::path("/a/config.json.tmp"));
  // Only the last extension is replaced: "cache.dat" becomes "cache.json.tmp", not
  // "cache.dat.json.tmp".
  EXPECT_EQ(kovo::fs::json_temporary_path("/a/cache.dat"), fs::path("/a/cache.json.tmp"));
}

TEST_F(ReplaceFileTest, CreatesFoldersReplacesWholeAndLeavesNoTemporary) {
  // Two folder levels are missing and must be created by replace_file.
  const fs::path target = dir_ / "new" / "sub" / "file.json";
  const fs::path tmp = kovo::fs::json_temporary_path(target);
  ASSERT_FALSE(kovo::fs::replace_file(target, "{\"a\":1}", tmp));
  EXPECT_EQ(read(target), "{\"a\":1}");
  ASSERT_FALSE(kovo::fs::replace_file(target, "{}", tmp));
  EXPECT_EQ(read(target), "{}");
  // Each successful save renames the temporary file away, so none remains.
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(ReplaceFileTest, AFailedWriteLeavesTheTargetAsItWas) {
  const fs::path target = dir_ / "file.json";
  ASSERT_FALSE(kovo::fs::replace_file(target, "old", kovo::fs::json_temporary_path(target)));
  // A folder where the temporary file should go: the write fails.
  const fs::path blocked = dir_ / "blocked.tmp";
  // Opening a folder for writing fails, so write_flushed reports an error before any rename.
  fs::create_directories(blocked);
  auto error = kovo::fs::replace_file(target, "new", blocked);
  ASSERT_TRUE(error);
  EXPECT_NE(error->error_number, 0);
  EXPECT_FALSE(error->message.empty());
  EXPECT_EQ(read(target), "old");
  // A parent that is a file: the folders cannot be made.
  std::ofstream(dir_ / "plain") << "x";
  // The parent is a plain file, so create_directories fails and the error comes back before any
  // lock or write.
  EXPECT_TRUE(kovo::fs::replace_file(dir_ / "plain" / "f.json", "x", dir_ / "plain" / "f.json.tmp"));
}

// Writers sharing one temporary name take turns: every save succeeds and a
// reader only ever sees one writer's whole text.
TEST_F(ReplaceFileTest, ConcurrentWritersOfOneNameNeverTearTheTarget) {
  const fs::path target = dir_ / "shared.json";
  const fs::path tmp = kovo::fs::json_temporary_path(target);
  std::set<std::string> texts;
  // There are 16 texts of different lengths (20000 to 34955 bytes), each of a different letter.
  // Any mix or cut-off read is therefore not in the set.
  for (int i = 0; i < 16; ++i) texts.insert(std::string(20000 + i * 997, static_cast<char>('a' + i)));
  ASSERT_FALSE(kovo::fs::replace_file(target, *texts.begin(), tmp));
  std::atomic<int> failures{0}, torn{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // Reads in a loop throughout all the saves. Each rename swaps the name in one step, so a read
    // opens either a whole old text or a whole new one.
    while (!done) {
      if (!texts.contains(read(target))) ++torn;
    }
  });
  std::vector<std::thread> writers;
  // 16 threads of 10 rounds each make 160 saves through one temporary name, which lock_for
  // serialises.
  for (const std::string& text : texts) {
    writers.emplace_back([&, text] {
      for (int round = 0; round < 10; ++round)
        if (kovo::fs::replace_file(target, text, tmp)) ++failures;
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_TRUE(texts.contains(read(target)));
  // The last save renamed the shared temporary file, so it is gone.
  EXPECT_FALSE(fs::exists(tmp));
}

}  // namespace
