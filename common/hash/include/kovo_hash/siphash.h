// SipHash with 64-bit output, in the 1-3 and 2-4 round variants.
//
// SipHash-1-3 keys the law-name spelling index and per-process hash tables;
// SipHash-2-4 is the reference variant. Both take a 128-bit key as two 64-bit
// halves (k0 from key bytes 0-7, k1 from bytes 8-15, little-endian).
//
// Thread safety: the functions are pure; a SipHasher object belongs to one
// thread at a time. A hasher is a small value (copy it to fork a prefix).
//
//   std::uint64_t h = kovo::hash::siphash13(0, 0, "道路法\xff");
//   kovo::hash::SipHasher13 s(0, 0);
//   s.update("道路法");
//   s.update("\xff");
//   assert(s.finish() == h);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kovo::hash {

template <int C, int D>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data) {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  // The digest of everything written so far; the hasher is left unchanged.
  std::uint64_t finish() const;

 private:
  void absorb(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;      // pending bytes, little-endian
  std::size_t tail_len_ = 0;    // 0..7
  std::uint64_t total_len_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data);
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data);
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view data);

}  // namespace kovo::hash
