/*
 * Opens a path read-only and hands back an owning FileHandle only after fstat shows a regular file
 * within the byte limit. read_regular_file builds on it, reading the whole file in 64 KiB pieces
 * and enforcing the limit again as bytes arrive. Each failure becomes a LoadFailure carrying
 * either the errno text or a short reason.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace rgo {

FileHandle::~FileHandle() {
  // A released or moved-from handle holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

std::variant<FileHandle, LoadFailure> open_regular_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes) {
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; the type
  // check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return LoadFailure{std::error_code(errno, std::generic_category()).message()};
  // The descriptor is wrapped before any check, so every early return below closes it.
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LoadFailure{std::error_code(errno, std::generic_category()).message()};
  if (!S_ISREG(st.st_mode)) return LoadFailure{"not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return LoadFailure{"file too large"};
  const int flags = ::fcntl(fd, F_GETFL);
  // Blocking mode is restored so later reads wait for data instead of failing with EAGAIN; if
  // F_GETFL fails the flag is simply left set.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return handle;
}

std::variant<std::string, LoadFailure> read_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes) {
  auto opened = open_regular_file(path, max_bytes);
  if (auto* err = std::get_if<LoadFailure>(&opened)) return *err;
  const FileHandle& file = std::get<FileHandle>(opened);
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return LoadFailure{std::error_code(errno, std::generic_category()).message()};
    }
    if (n == 0) break;
    // The size was checked at open, but a file may grow while it is read.
    if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
      return LoadFailure{"file too large"};
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace rgo
