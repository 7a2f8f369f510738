// Opening files that come from a folder walk: only regular files, never a
// FIFO or device that would block or stream forever, and never more bytes
// than the caller allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace rgo {

// Owns one file descriptor; closes it unless released.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&&) = delete;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Why a file could not be had; becomes the cause of a Load error.
struct LoadFailure {
  std::string cause;
};

std::variant<FileHandle, LoadFailure> open_regular_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes);

std::variant<std::string, LoadFailure> read_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes);

}  // namespace rgo
