/*
 * Draws kNonceBytes random bytes from the operating system's entropy source and turns them into a
 * hex token held as a shared immutable string. Token lines are written to standard output,
 * retrying until the whole line is out.
 */
#include "kovo_server/nonce.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/random/random.h"
#include "kovo_hash/digest.h"

namespace kovo_server {

std::string EntropyError::description() const {
  return std::string("the operating system's entropy source is unavailable: ") + std::strerror(error_number);
}

kovo::Result<SharedToken, EntropyError> generate_nonce() {
  std::uint8_t bytes[kNonceBytes];
  // A non-zero value from fill is an errno-style code, which EntropyError::description turns into
  // text with strerror.
  if (int error = kovo::random::fill(bytes); error != 0) return EntropyError{error};
  auto token = std::make_shared<const std::string>(kovo::hash::to_hex(bytes));
  std::memset(bytes, 0, sizeof bytes);
  return token;
}

int write_token_line(std::string_view prefix, std::string_view token) {
  std::string line;
  line.reserve(prefix.size() + token.size() + 1);
  line.append(prefix).append(token).push_back('\n');
  std::size_t done = 0;
  // Partial writes resume at the offset reached and EINTR retries the write. A closed stdout
  // (EBADF) counts as success. Any other error, or a write of zero bytes, returns errno or EIO.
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
