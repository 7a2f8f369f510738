#include "common/random/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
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

TEST(Random, SeedsFillEveryWordAndDifferBetweenCalls) {
  std::uint64_t a[4] = {};
  std::uint64_t b[4] = {};
  kovo::random::fill_seed(a);
  kovo::random::fill_seed(b);
  EXPECT_FALSE(std::equal(std::begin(a), std::end(a), std::begin(b)));
  kovo::random::fill_seed(std::span<std::uint64_t>());
}

TEST(Random, UuidV4CarriesVersionAndVariantAndPrintsHyphenated) {
  kovo::random::Uuid a{};
  kovo::random::Uuid b{};
  ASSERT_EQ(kovo::random::fill_uuid_v4(a), 0);
  ASSERT_EQ(kovo::random::fill_uuid_v4(b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a[6] >> 4, 4);
  EXPECT_EQ(a[8] >> 6, 2);
  const std::string text = kovo::random::format_uuid(a);
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  for (std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[dash], '-') << dash;

  kovo::random::Uuid fixed{0x1b, 0x4e, 0x28, 0xba, 0x2f, 0xa1, 0x41, 0xd2,
                           0x88, 0x3f, 0x00, 0x16, 0xd3, 0xcc, 0xa4, 0x27};
  EXPECT_EQ(kovo::random::format_uuid(fixed), "1b4e28ba-2fa1-41d2-883f-0016d3cca427");
}

}  // namespace
