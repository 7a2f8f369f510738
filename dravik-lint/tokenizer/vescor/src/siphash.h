#pragma once

#include <cstdint>
#include <string_view>

namespace vescor {

// SipHash-1-3 (one compression round, three finalisation rounds) with the
// 128-bit key (k0, k1), fed in pieces.
class SipHash13 {
 public:
  explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void update(std::string_view data);
  std::uint64_t finish();

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t total_ = 0;
};

inline std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  SipHash13 h(k0, k1);
  h.update(data);
  return h.finish();
}

}  // namespace vescor
