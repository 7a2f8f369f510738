/*
 * Generates a 32-byte random nonce from the OS entropy source and shares it as a 64-character
 * lower-case hexadecimal string; when no randomness is available the process aborts.
 */
#include "doc_similarity/auth.h"
#include "common/random/random.h"


#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace doc_similarity {

std::string nonce_text(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : bytes) {
    // Two digits per byte, high nibble first: 0xA7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::shared_ptr<const std::string> generate_doc_similarity_nonce() {
  std::array<std::uint8_t, 32> bytes{};
  // There is no fallback; a non-zero result is the OS error number.
  if (const int error = kovo::random::fill(bytes); error != 0) {
    std::fprintf(stderr, "getrandom: OS entropy source unavailable (os error %d)\n", error);
    std::abort();
  }
  return std::make_shared<const std::string>(nonce_text(bytes));
}

}  // namespace doc_similarity
