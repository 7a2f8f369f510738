#include "common/random/random.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace kovo::random {
namespace {

int fill_from_urandom(std::uint8_t* out, std::size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::size_t got = 0;
  int error = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n == 0 ? EIO : errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

int fill(std::span<std::uint8_t> out) {
  std::uint8_t* const data = out.data();
  const std::size_t size = out.size();
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(data + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) return fill_from_urandom(data, size);
    return n < 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace kovo::random
