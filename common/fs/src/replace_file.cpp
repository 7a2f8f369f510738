#include "kovo_fs/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <system_error>

namespace kovo::fs {
namespace {

WriteError error_of(int error_number) {
  return {error_number, std::error_code(error_number, std::generic_category()).message()};
}

// One lock per temporary name would need a map that grows without bound;
// a fixed set of locks chosen by the name's hash serialises every writer of
// a name and, rarely, two writers of different names.
std::mutex& lock_for(const std::filesystem::path& temporary) {
  static std::array<std::mutex, 64> locks;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(temporary, ec);
  if (ec) key = temporary;
  return locks[std::hash<std::string>{}(key.lexically_normal().native()) % locks.size()];
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // close(2) can report a failed write-back; the caller hears of it.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::optional<WriteError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error_of(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<WriteError> write_flushed(const std::filesystem::path& file, std::string_view bytes) {
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return error_of(errno);
  if (auto error = write_all(fd.get(), bytes)) return error;
  if (::fsync(fd.get()) != 0) return error_of(errno);
  if (fd.close() != 0) return error_of(errno);
  return std::nullopt;
}

// The rename has already taken effect when this runs: a folder that cannot
// be flushed (some file systems refuse) leaves the new file in place, so
// the failure is not reported.
void flush_folder(const std::filesystem::path& folder) {
  Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::filesystem::path json_temporary_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

std::optional<WriteError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                       const std::filesystem::path& temporary) {
  std::error_code ec;
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return WriteError{ec.value(), ec.message()};
  }
  std::lock_guard turn(lock_for(temporary));
  if (auto error = write_flushed(temporary, bytes)) {
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return error_of(errno);
  flush_folder(folder);
  return std::nullopt;
}

}  // namespace kovo::fs
