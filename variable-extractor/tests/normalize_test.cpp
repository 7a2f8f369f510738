/*
 * Unit tests of the normalisation helpers. They cover full-width to ASCII folding, digit
 * extraction, canonical decimal form, signed group numbers parsed into int64, detection of percent
 * suffixes, and the search for a predicate particle after an organization name.
 */
#include <gtest/gtest.h>

#include "normalize.h"

namespace variable_extractor {
namespace {

TEST(Normalize, WidthFolding) {
  EXPECT_EQ(normalize_ascii_width("１２．５％"), "12.5%");
  EXPECT_EQ(normalize_ascii_width("−３"), "-3");
  // Only the ASCII-range characters fold; the full-width colon after 円 is left as it is.
  EXPECT_EQ(normalize_ascii_width("円："), "円：");
  EXPECT_EQ(digits_only("TEL 0３-1234"), "031234");
  EXPECT_EQ(digits_only("なし"), "");
}

TEST(Normalize, Decimal) {
  // Canonical decimals drop commas, leading integer zeros and trailing fractional zeros, and a
  // bare zero fraction becomes "0". A dot needs digits on both sides, and only one dot is allowed.
  const std::pair<const char*, const char*> cases[] = {
      {"007.50", "7.5"}, {"0.0", "0"}, {"1,234", "1234"}, {"000", "0"}, {"10.000", "10"},
      {"12.", nullptr},  {".5", nullptr}, {"1.2.3", nullptr}, {"abc", nullptr}};
  for (const auto& [in, out] : cases) {
    const auto got = normalize_decimal(in);
    if (out == nullptr) {
      EXPECT_FALSE(got.has_value()) << in;
    } else {
      EXPECT_EQ(got.value_or("<none>"), out) << in;
    }
  }
}

TEST(Normalize, GroupNumber) {
  // Empty text parses as 0 rather than failing.
  EXPECT_EQ(parse_group_number(""), 0);
  EXPECT_EQ(parse_group_number("2"), 2);
  EXPECT_EQ(parse_group_number("-5"), -5);
  EXPECT_EQ(parse_group_number("+7"), 7);
  EXPECT_FALSE(parse_group_number("1,000"));
  EXPECT_FALSE(parse_group_number("-"));
  // One past INT64_MAX is rejected while INT64_MIN parses, so the negative side of the range is
  // one value wider.
  EXPECT_FALSE(parse_group_number("9223372036854775808"));
  EXPECT_EQ(parse_group_number("-9223372036854775808"), INT64_MIN);
}

TEST(Normalize, PercentText) {
  EXPECT_TRUE(is_percent_text("５％"));
  EXPECT_TRUE(is_percent_text("5 Percent"));
  EXPECT_TRUE(is_percent_text("5 PERCENTAGE"));
  // A trailing space makes it fail, so the whole text must be a number followed by a percent form,
  // matched without regard to case.
  EXPECT_FALSE(is_percent_text("5 percent "));
  EXPECT_FALSE(is_percent_text(""));
}

TEST(Normalize, PredicateParticles) {
  // The second argument is the byte where the name part begins: 12, after four three-byte
  // characters. The particle at byte 15 counts only when a predicate follows it, not a place name.
  // With no name before the particle, nothing is returned.
  EXPECT_EQ(predicate_particle_positions("株式会社甲は本件サービスを提供する", 12), std::vector<std::size_t>{15});
  EXPECT_TRUE(predicate_particle_positions("株式会社甲は東京都", 12).empty());
  EXPECT_TRUE(predicate_particle_positions("株式会社は提供する", 12).empty());
}

}  // namespace
}  // namespace variable_extractor
