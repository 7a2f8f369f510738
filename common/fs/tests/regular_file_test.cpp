/*
 * Tests reading regular files in a per-process temporary folder. The cases cover refusals by type
 * and size, the exact cap, descriptor ownership and offset, and what a descriptor reaches after
 * its name changes. The SwapOnOpen seam swaps a name for a link at either stage of an open.
 */
#include "kovo_fs/regular_file.h"

#include <gtest/gtest.h>

#include "kovo_fs_testing/swap_on_open.h"
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kovo_fs_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Removes everything the tests created, links and the moved-aside files included.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileWhole) {
  // The content is over 200000 bytes, so the read loop needs more than three 65536-byte buffers.
  // The cap equals the size exactly, so reaching the end is not refused.
  const std::string content = "甲は乙に対し\n" + std::string(200000, 'x');
  const auto path = write("a.txt", content);
  auto read = kovo::fs::read_regular_file(path, content.size());
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read), content);
}

TEST_F(RegularFileTest, RefusesWhatIsNotARegularFile) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  struct Case {
    fs::path path;
    kovo::fs::OpenErrorKind kind;
    int error_number;
  } cases[] = {
      {fifo, kovo::fs::OpenErrorKind::NotRegular, 0},  // must not wait for a writer
      {folder, kovo::fs::OpenErrorKind::NotRegular, EISDIR},
      {"/dev/zero", kovo::fs::OpenErrorKind::NotRegular, 0},
      {dir_ / "missing", kovo::fs::OpenErrorKind::System, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = kovo::fs::read_regular_file(c.path, 1024);
    ASSERT_TRUE(std::holds_alternative<kovo::fs::OpenError>(read));
    const auto& error = std::get<kovo::fs::OpenError>(read);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.error_number, c.error_number);
    const char* expected =
        c.kind == kovo::fs::OpenErrorKind::NotRegular ? "not a regular file" : "No such file or directory";
    EXPECT_EQ(error.message, expected);
  }
}

TEST_F(RegularFileTest, SizeCapHoldsAtTheByte) {
  const auto path = write("b.txt", std::string(1000, 'y'));
  EXPECT_TRUE(std::holds_alternative<std::string>(kovo::fs::read_regular_file(path, 1000)));
  // 999 is refused by the fstat check before any byte is read.
  auto over = kovo::fs::read_regular_file(path, 999);
  ASSERT_TRUE(std::holds_alternative<kovo::fs::OpenError>(over));
  EXPECT_EQ(std::get<kovo::fs::OpenError>(over).kind, kovo::fs::OpenErrorKind::TooLarge);
  EXPECT_EQ(std::get<kovo::fs::OpenError>(over).message, "file too large");
}

TEST_F(RegularFileTest, OpenKeepsTheDescriptorBlockingAndOwned) {
  const auto path = write("c.txt", "abc");
  auto opened = kovo::fs::open_regular_file(path);
  ASSERT_TRUE(std::holds_alternative<kovo::fs::File>(opened));
  auto& file = std::get<kovo::fs::File>(opened);
  const int fd = file.get();
  // The open used O_NONBLOCK, but it must be cleared once the file is known to be regular.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  {
    kovo::fs::File moved(std::move(file));
    // The move leaves -1 in the source, so only `moved` closes the descriptor when its scope ends.
    EXPECT_EQ(file.get(), -1);
  }
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with its owner
  EXPECT_EQ(errno, EBADF);
}

// The cap here is 1 MiB. On error it records a failure and returns an empty string, so callers can
// compare without a second check.
std::string read_through(const kovo::fs::File& file) {
  auto bytes = kovo::fs::read_open_file(file, 1 << 20);
  EXPECT_TRUE(std::holds_alternative<std::string>(bytes));
  return std::holds_alternative<std::string>(bytes) ? std::get<std::string>(bytes) : std::string();
}

TEST_F(RegularFileTest, OpenedPathIsWhereTheDescriptorLeads) {
  const auto target = write("target.txt", "inside");
  const fs::path link = dir_ / "link.txt";
  fs::create_symlink("target.txt", link);
  // Both "." and the link are in the path, and opened_path must resolve both to the target's
  // canonical name.
  auto opened = kovo::fs::open_regular_file(dir_ / "." / "link.txt");
  ASSERT_TRUE(std::holds_alternative<kovo::fs::File>(opened));
  const auto& file = std::get<kovo::fs::File>(opened);
  const auto at = kovo::fs::opened_path(file);
  ASSERT_TRUE(std::holds_alternative<fs::path>(at));
  EXPECT_EQ(std::get<fs::path>(at), fs::canonical(target));
  // The name moves on; the descriptor, and what it reports, follow the file.
  fs::rename(target, dir_ / "moved.txt");
  // A new file under the old name must not be what the descriptor reports or reads.
  write("target.txt", "a newcomer under the old name");
  EXPECT_EQ(std::get<fs::path>(kovo::fs::opened_path(file)), fs::canonical(dir_ / "moved.txt"));
  EXPECT_EQ(read_through(file), "inside");
  // Opening the /proc name reaches the renamed file, not the newcomer.
  std::ifstream by_descriptor(kovo::fs::descriptor_path(file));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(by_descriptor), {}), "inside");
}

TEST_F(RegularFileTest, OpenFileIsReadWholeFromItsFirstByteWithinItsCap) {
  const auto path = write("d.txt", "0123456789");
  auto opened = kovo::fs::open_regular_file(path);
  auto& file = std::get<kovo::fs::File>(opened);
  ASSERT_EQ(::lseek(file.get(), 4, SEEK_SET), 4);
  EXPECT_EQ(read_through(file), "0123456789");
  // The offset is still 4 because read_open_file uses pread.
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 4);
  // A cap of 9 against 10 bytes fails in the fstat check that runs before reading.
  auto over = kovo::fs::read_open_file(file, 9);
  ASSERT_TRUE(std::holds_alternative<kovo::fs::OpenError>(over));
  EXPECT_EQ(std::get<kovo::fs::OpenError>(over).kind, kovo::fs::OpenErrorKind::TooLarge);
  EXPECT_FALSE(kovo::fs::check_open_file_size(file, 10));
  EXPECT_TRUE(kovo::fs::check_open_file_size(file, 9));
  // A copy reads the same file and outlives the original.
  auto copy = kovo::fs::duplicate(file);
  ASSERT_TRUE(std::holds_alternative<kovo::fs::File>(copy));
  { kovo::fs::File gone(file.release()); }
  EXPECT_EQ(read_through(std::get<kovo::fs::File>(copy)), "0123456789");
}

TEST_F(RegularFileTest, OpenSeamSwapsTheNameAtTheAskedStage) {
  const auto outside = write("outside.txt", "outside");
  for (const auto stage : {kovo::fs::OpenStage::BeforeOpen, kovo::fs::OpenStage::Opened}) {
    const auto name = write("swapped.txt", "inside");
    // Clears the file left aside by the previous stage, so each round starts from the same state.
    fs::remove(kovo::fs::testing::SwapOnOpen::moved_aside(name));
    std::string read;
    {
      kovo::fs::testing::SwapOnOpen swap(name, outside, stage);
      auto opened = kovo::fs::open_regular_file(name);
      ASSERT_TRUE(swap.swapped());
      // At BeforeOpen the open follows the new link; at Opened the descriptor already holds the
      // original file.
      read = read_through(std::get<kovo::fs::File>(opened));
    }
    EXPECT_TRUE(fs::is_symlink(name));
    // Before the open, the open reaches the link's target; after it, the
    // descriptor keeps the file that was opened.
    EXPECT_EQ(read, stage == kovo::fs::OpenStage::BeforeOpen ? "outside" : "inside");
    // Removes the link, not its target, so the next round's write creates a regular file again.
    fs::remove(name);
  }
  // Gone with its owner: a later open of the same name swaps nothing.
  const auto again = write("swapped.txt", "again");
  // The destructor of `swap` removed the hook, so this open goes through unchanged.
  EXPECT_EQ(std::get<std::string>(kovo::fs::read_regular_file(again, 100)), "again");
  EXPECT_FALSE(fs::is_symlink(again));
}

}  // namespace
