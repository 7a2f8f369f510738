#include "kovo_server/nonce.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "kovo_hash/digest.h"

namespace kovo_server {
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

int fill_random(std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) return fill_from_urandom(out, size);
    return n < 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace

std::string EntropyError::description() const {
  return std::string("the operating system's entropy source is unavailable: ") + std::strerror(error_number);
}

std::variant<SharedToken, EntropyError> generate_nonce() {
  std::uint8_t bytes[kNonceBytes];
  if (int error = fill_random(bytes, sizeof bytes); error != 0) return EntropyError{error};
  auto token = std::make_shared<const std::string>(kovo::hash::to_hex(bytes));
  std::memset(bytes, 0, sizeof bytes);
  return token;
}

int write_token_line(std::string_view prefix, std::string_view token) {
  std::string line;
  line.reserve(prefix.size() + token.size() + 1);
  line.append(prefix).append(token).push_back('\n');
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EBADF) {
      return 0;
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

}  // namespace kovo_server
