/*
 * Computes a keyed 64-bit SipHash-1-3 over data fed in any number of pieces. update packs bytes
 * into 64-bit words, compresses each full word with one round, and keeps up to seven leftover
 * bytes in tail_. finish adds the total length to the last word and runs three rounds. finish
 * changes the state, so a second call does not repeat the result.
 */
#include "siphash.h"

#include <bit>
#include <cstring>

namespace vescor {
namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
  v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
}

}  // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1)
    : v0_(0x736f6d6570736575ull ^ k0),
      v1_(0x646f72616e646f6dull ^ k1),
      v2_(0x6c7967656e657261ull ^ k0),
      v3_(0x7465646279746573ull ^ k1) {}

void SipHash13::compress(std::uint64_t m) {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHash13::update(std::string_view data) {
  total_ += data.size();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  // Bytes first complete a tail left by an earlier call; byte k of the word goes to bits 8k
  // upward.
  while (tail_len_ != 0 && n > 0) {
    tail_ |= std::uint64_t(*p++) << (8 * tail_len_);
    --n;
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    compress(m);
  }
  for (; n > 0; --n) tail_ |= std::uint64_t(*p++) << (8 * tail_len_++);
}

std::uint64_t SipHash13::finish() {
  // Only the low 8 bits of the length survive the shift. After 11 bytes, the final word is the
  // three tail bytes with 11 in the top byte.
  compress(tail_ | (total_ << 56));
  v2_ ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0_, v1_, v2_, v3_);
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

}  // namespace vescor
