/*
 * Provides two seeded, non-cryptographic hash functions over byte strings: one returns a 128-bit
 * result as two 64-bit halves, the other returns a single 64-bit value. Both read the key as
 * little-endian words through load_le64, whatever the host byte order. Each full block is mixed
 * with multiply-and-rotate steps. The leftover tail bytes are folded in separately. The result
 * then ends with a length xor and a final mixing step. The helpers in the anonymous namespace keep
 * no state, so each function always gives the same result for the same key and seed.
 */
#include "plimb/hash.h"

#include <cstring>

namespace kovo::plimb {
namespace {

// Builds the value with p[0] as the lowest byte. For the bytes 01 02 … 08 the result is
// 0x0807060504030201.
uint64_t load_le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Callers pass r only as 27, 31 or 33, so both shift counts stay within 1 to 63.
uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Final mixing step. Alternating xor-shifts and multiplies spread the high bits into the low bits
// and back again.
uint64_t fmix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

}  // namespace

std::pair<uint64_t, uint64_t> murmurhash3_x64_128(std::string_view key, uint64_t seed) {
  const auto* data = reinterpret_cast<const unsigned char*>(key.data());
  const size_t len = key.size();
  // Each block is 16 bytes. A 37-byte key gives 2 blocks and a 5-byte tail.
  const size_t nblocks = len / 16;
  uint64_t h1 = seed;
  uint64_t h2 = seed;
  constexpr uint64_t c1 = 0x87c37b91114253d5ULL;
  constexpr uint64_t c2 = 0x4cf5ad432745937fULL;

  for (size_t i = 0; i < nblocks; ++i) {
    uint64_t k1 = load_le64(data + i * 16);
    uint64_t k2 = load_le64(data + i * 16 + 8);
    k1 *= c1;
    k1 = rotl64(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = rotl64(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= c2;
    k2 = rotl64(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = rotl64(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }

  const unsigned char* tail = data + nblocks * 16;
  uint64_t k1 = 0;
  uint64_t k2 = 0;
  // Tail bytes 9 to 15 go into k2 and tail bytes 1 to 8 go into k1, each in little-endian order.
  // With rest = 5, only k1 is filled, from tail[0..4].
  const size_t rest = len & 15;
  for (size_t i = rest; i > 8; --i) k2 ^= static_cast<uint64_t>(tail[i - 1]) << ((i - 9) * 8);
  if (rest > 8) {
    k2 *= c2;
    k2 = rotl64(k2, 33);
    k2 *= c1;
    h2 ^= k2;
  }
  for (size_t i = rest < 8 ? rest : 8; i > 0; --i) k1 ^= static_cast<uint64_t>(tail[i - 1]) << ((i - 1) * 8);
  if (rest > 0) {
    k1 *= c1;
    k1 = rotl64(k1, 31);
    k1 *= c2;
    h1 ^= k1;
  }

  // Mixing in the length separates keys whose zero-filled tails would otherwise hash alike. An
  // empty key and a single zero byte both leave k1 at 0, for example.
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = fmix64(h1);
  h2 = fmix64(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

uint64_t murmurhash64a(std::string_view key, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  const auto* data = reinterpret_cast<const unsigned char*>(key.data());
  const size_t len = key.size();
  // The seed is combined with the length up front, so keys that differ only by trailing zero bytes
  // still hash differently.
  uint64_t h = seed ^ (len * m);
  const size_t nblocks = len / 8;
  for (size_t i = 0; i < nblocks; ++i) {
    uint64_t k = load_le64(data + i * 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  const unsigned char* tail = data + nblocks * 8;
  // The 1 to 7 leftover bytes are xored in, in little-endian positions, through fallthrough; h is
  // then multiplied once. A length that is a multiple of 8 skips this step entirely.
  switch (len & 7) {
    case 7: h ^= static_cast<uint64_t>(tail[6]) << 48; [[fallthrough]];
    case 6: h ^= static_cast<uint64_t>(tail[5]) << 40; [[fallthrough]];
    case 5: h ^= static_cast<uint64_t>(tail[4]) << 32; [[fallthrough]];
    case 4: h ^= static_cast<uint64_t>(tail[3]) << 24; [[fallthrough]];
    case 3: h ^= static_cast<uint64_t>(tail[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint64_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
      h ^= static_cast<uint64_t>(tail[0]);
      h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

}  // namespace kovo::plimb
