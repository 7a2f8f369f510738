#include "kovo_fs/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kovo_fs_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileWhole) {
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
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  {
    kovo::fs::File moved(std::move(file));
    EXPECT_EQ(file.get(), -1);
  }
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with its owner
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
