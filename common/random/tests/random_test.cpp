#include "common/random/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(Random, FillsTheWholeBufferWithDifferentBytesEachTime) {
  std::array<std::uint8_t, 64> a{};
  std::array<std::uint8_t, 64> b{};
  ASSERT_EQ(kovo::random::fill(a), 0);
  ASSERT_EQ(kovo::random::fill(b), 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 64>{}));
}

TEST(Random, EmptyAndLargeBuffers) {
  EXPECT_EQ(kovo::random::fill(std::span<std::uint8_t>()), 0);
  // Above 256 bytes getrandom may return short reads; the whole buffer fills.
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_EQ(kovo::random::fill(big), 0);
  std::size_t zeros = 0;
  for (std::uint8_t v : big) zeros += v == 0;
  EXPECT_LT(zeros, big.size() / 128);
}

}  // namespace
