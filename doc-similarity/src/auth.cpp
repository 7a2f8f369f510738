#include "doc_similarity/auth.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace doc_similarity {

std::string nonce_text(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::shared_ptr<const std::string> generate_doc_similarity_nonce() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  // getrandom never returns short for 32 bytes once the pool is ready; the
  // bound keeps a misbehaving kernel from looping forever.
  for (int attempts = 0; filled < bytes.size() && attempts < 100; ++attempts) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < bytes.size()) {
    std::fprintf(stderr, "getrandom: OS entropy source unavailable (os error %d)\n", errno);
    std::abort();
  }
  return std::make_shared<const std::string>(nonce_text(bytes));
}

}  // namespace doc_similarity
