// Opening and reading files named by a request or found by a folder walk.
//
// Only a regular file is ever read: a FIFO would block or stream forever, a
// device could be endless, a folder cannot be read at all. The open never
// waits (O_NONBLOCK, dropped again once the type is known), and the size cap
// holds for what is actually read, since a file may grow after it was
// looked at.
//
// Ownership: File owns its descriptor and closes it unless released.
// Thread safety: free functions are safe on any thread; one File is used by
// one thread at a time.
//
//   auto bytes = kovo::fs::read_regular_file(path, 64 << 20);
//   if (auto* error = std::get_if<kovo::fs::OpenError>(&bytes)) return error->message;
//   use(std::get<std::string>(bytes));
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>

namespace kovo::fs {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

enum class OpenErrorKind {
  System,      // open, stat or read failed: error_number says why
  NotRegular,  // a folder, FIFO, device or socket
  TooLarge,    // more bytes than the caller allows
};

struct OpenError {
  OpenErrorKind kind;
  int error_number = 0;  // errno for System, EISDIR for a folder, else 0
  std::string message;   // the system's text, "not a regular file" or "file too large"
};

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `path` for reading when it is a regular file of at most `max_bytes`.
std::variant<File, OpenError> open_regular_file(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = kNoSizeLimit);

// The whole content of a regular file of at most `max_bytes`.
std::variant<std::string, OpenError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace kovo::fs
