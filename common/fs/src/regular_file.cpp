#include "kovo_fs/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kovo::fs {
namespace {

OpenError system_error(int error_number) {
  return {OpenErrorKind::System, error_number, std::error_code(error_number, std::generic_category()).message()};
}

OpenError too_large() { return {OpenErrorKind::TooLarge, 0, "file too large"}; }

}  // namespace

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<File, OpenError> open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return system_error(errno);
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return OpenError{OpenErrorKind::NotRegular, EISDIR, "not a regular file"};
  if (!S_ISREG(st.st_mode)) return OpenError{OpenErrorKind::NotRegular, 0, "not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::variant<std::string, OpenError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto opened = open_regular_file(path, max_bytes);
  if (auto* error = std::get_if<OpenError>(&opened)) return std::move(*error);
  const File& file = std::get<File>(opened);
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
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

}  // namespace kovo::fs
