/*
 * Computes SHA-256 via libcrypto's EVP calls: the constructor prepares a context, update feeds
 * chunks and hex_digest finalises it. One failed_ flag turns every later step into a no-op, so any
 * failure ends as nullopt.
 */
#include "sha256_stream.h"

#include <openssl/evp.h>

namespace kovo_updater {

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  failed_ = ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

void Sha256Stream::update(std::string_view bytes) {
  if (failed_) return;
  failed_ = EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1;
}

std::optional<std::string> Sha256Stream::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1 || length != 32) {
    failed_ = true;
    return std::nullopt;
  }
  // Set on success too, so a second hex_digest call returns nullopt rather than finalising the
  // context again.
  failed_ = true;  // finalised: no further use
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace kovo_updater
