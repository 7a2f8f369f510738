// Opening and reading files named by a request or found by a folder walk.
//
// Only a regular file is ever read: a FIFO would block or stream forever, a
// device could be endless, a folder cannot be read at all. The open never
// waits (O_NONBLOCK, dropped again once the type is known), and the size cap
// holds for what is actually read, since a file may grow after it was
// looked at.
//
// A reader that must judge a file before reading it opens it once, judges
// what the descriptor reaches (opened_path, the type fstat saw) and reads
// through that descriptor only: a name can be turned into a link between
// the judging and a second open, a descriptor cannot.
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
#include <functional>
#include <limits>
#include <optional>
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

// The whole content of an open file from its first byte, at most
// `max_bytes` (read with pread: the file offset is left as it was).
std::variant<std::string, OpenError> read_open_file(const File& file, std::uint64_t max_bytes);

// TooLarge when the open file now holds more than `max_bytes`.
std::optional<OpenError> check_open_file_size(const File& file, std::uint64_t max_bytes);

// A second descriptor of the same open file (it shares the file offset),
// for a reader that closes what it is given.
std::variant<File, OpenError> duplicate(const File& file);

// Where the open file lies now, with every link and "..", as the system
// tracks it for the descriptor; a removed file's path ends in " (deleted)".
std::variant<std::filesystem::path, OpenError> opened_path(const File& file);

// A name of the open file itself (/proc/self/fd/N) for a reader that only
// takes a path: opening it reaches the file behind the descriptor whatever
// its name has become since. Valid in this process while `file` is open.
std::filesystem::path descriptor_path(const File& file);

// Test seam: `hook` runs inside open_regular_file with the path it was asked
// for, once before the open (BeforeOpen) and once a regular file is open and
// before it is handed back (Opened), so that a test can change the file
// system between a check and the open, or between the open and the reads
// that follow. An empty hook removes it. Not for production use.
enum class OpenStage { BeforeOpen, Opened };
void set_open_hook(std::function<void(const std::filesystem::path&, OpenStage)> hook);

}  // namespace kovo::fs
