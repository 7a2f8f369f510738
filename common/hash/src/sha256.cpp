/*
 * Computes SHA-256 through OpenSSL's EVP digest interface behind an incremental hasher. Its
 * Context owns the EVP context and frees it on destruction. The constructor sets up SHA-256,
 * update feeds bytes in, and finish finalizes a copy. Any OpenSSL failure aborts the process.
 */
#include "kovo_hash/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace kovo::hash {

struct Sha256Hasher::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

namespace {

// OpenSSL fails these calls only when it cannot allocate; a digest that
// silently came out wrong would be worse than stopping.
void require(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

Sha256Hasher::Sha256Hasher() : ctx_(std::make_unique<Context>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (ctx_->md == nullptr) std::abort();
  require(EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr));
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(std::span<const std::uint8_t> data) {
  require(EVP_DigestUpdate(ctx_->md, data.data(), data.size()));
}

Digest256 Sha256Hasher::finish() const {
  // Finalizing a copy leaves ctx_ open, so update and finish can still be called afterwards; the
  // copy's destructor frees it when this returns.
  Context copy;
  copy.md = EVP_MD_CTX_new();
  if (copy.md == nullptr) std::abort();
  require(EVP_MD_CTX_copy_ex(copy.md, ctx_->md));
  Digest256 out{};
  unsigned int len = 0;
  require(EVP_DigestFinal_ex(copy.md, out.data(), &len));
  return out;
}

Digest256 sha256(std::span<const std::uint8_t> data) {
  Sha256Hasher h;
  h.update(data);
  return h.finish();
}

Digest256 sha256(std::string_view data) {
  Sha256Hasher h;
  h.update(data);
  return h.finish();
}

}  // namespace kovo::hash
