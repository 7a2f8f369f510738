/*
 * Opens a path only when it names a regular file and reads it through the one descriptor, so that
 * what a caller judged is what it reads. open_regular_file opens without waiting, checks the type
 * and size with fstat, then clears O_NONBLOCK. read_open_file reads with pread from offset zero
 * and checks the cap again on every chunk, because the file may grow. A process-wide hook, set by
 * set_open_hook, runs at two points inside open_regular_file so tests can change the file system
 * mid-open.
 */
#include "kovo_fs/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

namespace kovo::fs {
namespace {

OpenError system_error(int error_number) {
  return {OpenErrorKind::System, error_number, std::error_code(error_number, std::generic_category()).message()};
}

OpenError too_large() { return {OpenErrorKind::TooLarge, 0, "file too large"}; }

std::atomic<bool> hook_installed{false};
std::mutex hook_mu;
std::function<void(const std::filesystem::path&, OpenStage)> open_hook;

void run_open_hook(const std::filesystem::path& path, OpenStage stage) {
  // The flag lets the common case, with no hook, skip the mutex. The hook is copied under the lock
  // and called outside it, so a hook may itself call set_open_hook without deadlocking.
  if (!hook_installed.load(std::memory_order_acquire)) return;
  std::function<void(const std::filesystem::path&, OpenStage)> hook;
  {
    std::lock_guard lock(hook_mu);
    hook = open_hook;
  }
  if (hook) hook(path, stage);
}

}  // namespace

void set_open_hook(std::function<void(const std::filesystem::path&, OpenStage)> hook) {
  std::lock_guard lock(hook_mu);
  // The flag and the hook are both changed under the same lock, so a reader that sees the flag set
  // then copies a consistent hook.
  hook_installed.store(static_cast<bool>(hook), std::memory_order_release);
  open_hook = std::move(hook);
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<File, OpenError> open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  run_open_hook(path, OpenStage::BeforeOpen);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return system_error(errno);
  // Wrapped at once, so every early return below closes the descriptor.
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return OpenError{OpenErrorKind::NotRegular, EISDIR, "not a regular file"};
  if (!S_ISREG(st.st_mode)) return OpenError{OpenErrorKind::NotRegular, 0, "not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  run_open_hook(path, OpenStage::Opened);
  return file;
}

std::variant<std::string, OpenError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto opened = open_regular_file(path, max_bytes);
  if (auto* error = std::get_if<OpenError>(&opened)) return std::move(*error);
  return read_open_file(std::get<File>(opened), max_bytes);
}

std::variant<std::string, OpenError> read_open_file(const File& file, std::uint64_t max_bytes) {
  if (auto error = check_open_file_size(file, max_bytes)) return std::move(*error);
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    // Reading at the offset data.size() leaves the shared file offset alone. The cap is checked
    // per chunk: with max_bytes 100000, a file that grew after fstat fails at the second
    // 65536-byte chunk, since 131072 > 100000.
    const ssize_t n = ::pread(file.get(), buffer, sizeof buffer, static_cast<off_t>(data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::uint64_t>(n) > max_bytes) return too_large();
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

std::optional<OpenError> check_open_file_size(const File& file, std::uint64_t max_bytes) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return system_error(errno);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  return std::nullopt;
}

std::variant<File, OpenError> duplicate(const File& file) {
  const int fd = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return system_error(errno);
  return File(fd);
}

std::filesystem::path descriptor_path(const File& file) { return "/proc/self/fd/" + std::to_string(file.get()); }

std::variant<std::filesystem::path, OpenError> opened_path(const File& file) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(descriptor_path(file).c_str(), target.data(), target.size());
    if (n < 0) return system_error(errno);
    // readlink does not add a terminator and fills the whole buffer when the link is longer. A
    // result equal to the size may be cut short, so the buffer doubles (256, 512, ...) and the
    // call is repeated.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(std::move(target));
    }
    target.resize(target.size() * 2);  // possibly cut short: ask again with room to spare
  }
}

}  // namespace kovo::fs
