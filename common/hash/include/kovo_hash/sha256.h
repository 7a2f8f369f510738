// SHA-256 through the system's OpenSSL library.
//
// Thread safety: sha256() is pure; a Sha256Hasher belongs to one thread at a
// time. A hasher owns an OpenSSL digest context and is movable, not copyable;
// a moved-from hasher may only be destroyed or assigned to.
//
//   kovo::hash::Sha256Hasher h;
//   h.update(bytes);
//   kovo::hash::Digest256 d = h.finish();
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kovo_hash/digest.h"

namespace kovo::hash {

class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data) {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  // The digest of everything written so far; the hasher is unchanged.
  Digest256 finish() const;

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

Digest256 sha256(std::span<const std::uint8_t> data);
Digest256 sha256(std::string_view data);

}  // namespace kovo::hash
