/*
 * Computes keyed SipHash with C rounds per 8-byte message word and D finishing rounds; the 1-3 and
 * 2-4 variants are instantiated below. update first tops up any partial word left by earlier
 * calls, then absorbs whole little-endian words and keeps the remainder in tail_, so splitting the
 * input anywhere gives the same result. finish works on a copy and leaves the hasher open for more
 * input.
 */
#include "kovo_hash/siphash.h"

#include <bit>

namespace kovo::hash {

namespace {

struct Lanes {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
};

}  // namespace

template <int C, int D>
void SipHasher<C, D>::absorb(std::uint64_t m) {
  Lanes l{v0_, v1_, v2_, v3_};
  l.v3 ^= m;
  for (int i = 0; i < C; ++i) l.round();
  l.v0 ^= m;
  v0_ = l.v0; v1_ = l.v1; v2_ = l.v2; v3_ = l.v3;
}

template <int C, int D>
void SipHasher<C, D>::update(std::span<const std::uint8_t> data) {
  total_len_ += data.size();
  std::size_t i = 0;
  while (tail_len_ != 0 && i < data.size()) {
    // Bytes fill tail_ from the low end, so a third byte lands in bits 16 to 23.
    tail_ |= std::uint64_t{data[i++]} << (8 * tail_len_);
    if (++tail_len_ == 8) {
      absorb(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  for (; i + 8 <= data.size(); i += 8) {
    std::uint64_t m = 0;
    // Building from byte 7 down leaves data[i] in the lowest byte.
    for (int k = 7; k >= 0; --k) m = (m << 8) | data[i + k];
    absorb(m);
  }
  for (; i < data.size(); ++i) tail_ |= std::uint64_t{data[i]} << (8 * tail_len_++);
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  SipHasher copy = *this;
  // Only the length's low byte survives the shift, so 300 bytes puts 44 in the top byte; tail_
  // holds at most 7 bytes below it.
  const std::uint64_t b = (total_len_ << 56) | tail_;
  copy.absorb(b);
  Lanes l{copy.v0_, copy.v1_, copy.v2_, copy.v3_};
  l.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) l.round();
  return l.v0 ^ l.v1 ^ l.v2 ^ l.v3;
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class Hasher>
std::uint64_t one_shot(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) {
  Hasher h(k0, k1);
  h.update(data);
  return h.finish();
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) {
  return one_shot<SipHasher13>(k0, k1, data);
}
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  return one_shot<SipHasher13>(k0, k1, bytes_of(data));
}
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) {
  return one_shot<SipHasher24>(k0, k1, data);
}
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  return one_shot<SipHasher24>(k0, k1, bytes_of(data));
}

}  // namespace kovo::hash
