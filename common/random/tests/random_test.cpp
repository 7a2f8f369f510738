/*
 * Checks that fill() covers whole buffers of every size and differs between calls, that
 * fill_seed() fills every word, that UUIDs carry their version and variant bits and print in the
 * hyphenated form, and that parse_uuid() accepts each written form and explains each rejection.
 * Randomness is checked only through outcomes that fail with negligible chance, never against
 * fixed random values.
 */
#include "common/random/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(Random, FillsTheWholeBufferWithDifferentBytesEachTime) {
  std::array<std::uint8_t, 64> a{};
  std::array<std::uint8_t, 64> b{};
  ASSERT_EQ(kovo::random::fill(a), 0);
  ASSERT_EQ(kovo::random::fill(b), 0);
  // Two equal 64-byte draws, or an all-zero draw, have negligible probability.
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 64>{}));
}

TEST(Random, EmptyAndLargeBuffers) {
  // An empty span skips the loop and returns 0.
  EXPECT_EQ(kovo::random::fill(std::span<std::uint8_t>()), 0);
  // Above 256 bytes getrandom may return short reads; the whole buffer fills.
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_EQ(kovo::random::fill(big), 0);
  std::size_t zeros = 0;
  for (std::uint8_t v : big) zeros += v == 0;
  // Uniform bytes give about 1/256 zeros: roughly 4096 in 1048576. The bound of 8192 is twice
  // that.
  EXPECT_LT(zeros, big.size() / 128);
}

TEST(Random, SeedsFillEveryWordAndDifferBetweenCalls) {
  std::uint64_t a[4] = {};
  std::uint64_t b[4] = {};
  kovo::random::fill_seed(a);
  kovo::random::fill_seed(b);
  EXPECT_FALSE(std::equal(std::begin(a), std::end(a), std::begin(b)));
  // An empty span must return without writing anything.
  kovo::random::fill_seed(std::span<std::uint64_t>());
}

TEST(Random, UuidV4CarriesVersionAndVariantAndPrintsHyphenated) {
  kovo::random::Uuid a{};
  kovo::random::Uuid b{};
  ASSERT_EQ(kovo::random::fill_uuid_v4(a), 0);
  ASSERT_EQ(kovo::random::fill_uuid_v4(b), 0);
  EXPECT_NE(a, b);
  // The high nibble of byte 6 is the version. The next line checks that the top two bits of byte 8
  // are binary 10, which is 2.
  EXPECT_EQ(a[6] >> 4, 4);
  EXPECT_EQ(a[8] >> 6, 2);
  const std::string text = kovo::random::format_uuid(a);
  ASSERT_EQ(text.size(), 36u);
  // Bytes 0–3 fill characters 0–7, hyphen 8, bytes 4–5 fill 9–12, hyphen 13, so character 14 is
  // the high nibble of byte 6.
  EXPECT_EQ(text[14], '4');
  for (std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[dash], '-') << dash;

  kovo::random::Uuid fixed{0x1b, 0x4e, 0x28, 0xba, 0x2f, 0xa1, 0x41, 0xd2,
                           0x88, 0x3f, 0x00, 0x16, 0xd3, 0xcc, 0xa4, 0x27};
  EXPECT_EQ(kovo::random::format_uuid(fixed), "1b4e28ba-2fa1-41d2-883f-0016d3cca427");
}

TEST(Random, UuidTextInEveryAcceptedFormGivesTheSameBytes) {
  const kovo::random::Uuid expected{0x1b, 0x4e, 0x28, 0xba, 0x2f, 0xa1, 0x41, 0xd2,
                                    0x88, 0x3f, 0x00, 0x16, 0xd3, 0xcc, 0xa4, 0x27};
  for (std::string_view text : {"1b4e28ba-2fa1-41d2-883f-0016d3cca427", "1B4E28BA-2FA1-41D2-883F-0016D3CCA427",
                                "1b4e28ba2fa141d2883f0016d3cca427", "{1b4e28ba-2fa1-41d2-883f-0016d3cca427}",
                                "urn:uuid:1b4e28ba-2fa1-41d2-883f-0016d3cca427"}) {
    auto parsed = kovo::random::parse_uuid(text);
    // error() is read only when parsing failed, to show why.
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
  }
  kovo::random::Uuid random{};
  ASSERT_EQ(kovo::random::fill_uuid_v4(random), 0);
  // A random UUID printed and parsed again must come back byte for byte.
  auto round_trip = kovo::random::parse_uuid(kovo::random::format_uuid(random));
  ASSERT_TRUE(round_trip);
  EXPECT_EQ(*round_trip, random);
}

TEST(Random, UuidTextThatIsNotOneOfTheFormsSaysWhatIsWrong) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The first é case has 31 digits plus 2 bytes, 33 in all, so the length check fails before any
  // character is examined. The second has 30 digits plus 2 bytes, 32 in all, so the character
  // check reports byte 0xc3 at 31. "not-a-uuid" contains hyphens, so it goes to the group parser,
  // which rejects its first letter.
  const Case cases[] = {
      {"", "invalid length: expected 32 hexadecimal digits or the hyphenated form, found 0 characters"},
      {"not-a-uuid", "invalid character: expected a hexadecimal digit or '-', found `n` at 1"},
      {"1b4e28ba2fa141d2883f0016d3cca42g", "invalid character: expected a hexadecimal digit or '-', found `g` at 32"},
      {"1b4e28ba2fa141d2883f0016d3cca42\xC3\xA9",
       "invalid length: expected 32 hexadecimal digits or the hyphenated form, found 33 characters"},
      {"1b4e28ba2fa141d2883f0016d3cca4\xC3\xA9",
       "invalid character: expected a hexadecimal digit or '-', found byte 0xc3 at 31"},
      {"1b4e28ba-2fa1-41d2-883f-0016d3cca42", "invalid group length in group 5: expected 12, found 11"},
      {"1b4e28ba-2fa1-41d2-883f-0016d3cca4270", "invalid group length in group 5: expected 12, found more"},
      {"1b4e28ba-2fa1-41d2-883f0-016d3cca427", "invalid group length in group 4: expected 4, found more"},
      {"1b4e28b-a2fa1-41d2-883f-0016d3cca427", "invalid group length in group 1: expected 8, found 7"},
      {"1b4e28ba-2fa1-41d2-883f-0016d3cca427-0", "invalid group count: expected 5, found more"},
      {"1b4e28ba-2fa1-41d2-883f0016d3cca427", "invalid group length in group 4: expected 4, found more"},
      {"1b4e28ba-2fa141d2883f0016d3cca427", "invalid group length in group 2: expected 4, found more"},
      {"1b4e28ba-2fa1-41d2", "invalid group count: expected 5, found 3"},
      {"{1b4e28ba-2fa1-41d2-883f-0016d3cca427", "invalid format: '{' without a closing '}'"},
      {"{", "invalid format: '{' without a closing '}'"},
      {"{1b4e28ba2fa141d2883f0016d3cca427}", "invalid group length in group 1: expected 8, found more"},
      {"urn:uuid:1b4e28ba2fa141d2883f0016d3cca427", "invalid group length in group 1: expected 8, found more"},
      {"URN:UUID:1b4e28ba-2fa1-41d2-883f-0016d3cca427", "invalid character: expected a hexadecimal digit or '-', found `U` at 1"},
  };
  for (const Case& c : cases) {
    auto parsed = kovo::random::parse_uuid(c.text);
    // Every case here must be rejected, and each message must match exactly.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

}  // namespace
