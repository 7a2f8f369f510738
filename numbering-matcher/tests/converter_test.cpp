/*
 * Table tests for numeral parsing and formatting, list marker values, の branch chains and the byte
 * to UTF-16 offset tables. Each failing case prints its input.
 */
#include "numbering_matcher/converter.h"

#include <gtest/gtest.h>

#include "numbering_matcher/offset.h"

namespace numbering_matcher {
namespace {

TEST(ParseNumeral, Table) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Expected values: full-width and kanji digits parse, "1.2" reads as 12, and a sign is kept.
  // Leading space, commas, 万, a lone full-width zero and values past the int32 maximum give
  // nullopt, while "0" and "01" parse. Kanji sequences give the listed values, e.g. "二三" 3, "十十"
  // 20, "十千" 1010.
  const Case cases[] = {
      {"12", 12},        {"１２", 12},   {"十二", 12},   {"1.2", 12},    {"-5", -5},       {"+5", 5},
      {"", std::nullopt}, {" 5", std::nullopt}, {"1,000", std::nullopt}, {"五万", std::nullopt},
      {"第3条", std::nullopt}, {"０", std::nullopt}, {"０１", std::nullopt}, {"0", 0}, {"01", 1}, {"１０", 10},
      {"零", std::nullopt}, {"１２３４５６７８９０１", std::nullopt}, {"千千千千千千千千千千", std::nullopt},
      {"二三", 3},       {"十十", 20},   {"二十一", 21}, {"百五", 105},  {"千二百", 1200}, {"十千", 1010},
      {"九千九百九十九", 9999}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_numeral(c.text, true), c.value) << c.text;
}

TEST(NumType, DetectAndFormat) {
  // Empty or non-numeric text, and a lone full-width zero, default to HankakuNum. Kanji formatting
  // refuses negatives and 10000, while full-width formatting keeps a minus sign.
  EXPECT_EQ(detect_num_type(""), NumType::HankakuNum);
  EXPECT_EQ(detect_num_type("abc"), NumType::HankakuNum);
  EXPECT_EQ(detect_num_type("12"), NumType::HankakuNum);
  EXPECT_EQ(detect_num_type("０"), NumType::HankakuNum);
  EXPECT_EQ(detect_num_type("１０"), NumType::ZenkakuNum);
  EXPECT_EQ(detect_num_type("十"), NumType::Kanji);
  EXPECT_EQ(format_numeral(10000, NumType::Kanji), std::nullopt);
  EXPECT_EQ(format_numeral(-1, NumType::Kanji), std::nullopt);
  EXPECT_EQ(format_numeral(-5, NumType::ZenkakuNum), "-５");
  EXPECT_EQ(format_numeral(0, NumType::Kanji), "零");
  const std::pair<int, const char*> kanji[] = {{1, "一"},   {10, "十"},     {11, "十一"}, {20, "二十"},
                                               {105, "百五"}, {110, "百十"}, {1000, "千"}, {1001, "千一"},
                                               {2345, "二千三百四十五"}};
  for (auto [v, s] : kanji) EXPECT_EQ(to_kanji_numeral(v), s) << v;
}

TEST(ListMarker, Values) {
  // Cases mix Roman numerals, Latin letters and katakana order. "l" is expected as 12, its letter
  // position, and "xxi" has no value.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"IV", 4}, {"ix", 9}, {"a", 1}, {"ア", 36}, {"ン", 46}, {"ロ", 2}, {"c", 3}, {"l", 12},
      {"  ", std::nullopt}, {"xxi", std::nullopt}};
  for (auto [t, v] : cases) EXPECT_EQ(list_marker_value(t), v) << t;
  EXPECT_EQ(letter_value("é"), std::nullopt);
}

TEST(BranchNumerals, Chains) {
  // The plain form skips a lead-in it cannot read, such as "第3条", tolerates spaces, and gives an
  // empty vector for a bare "の".
  EXPECT_EQ(branch_numerals("3の2"), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(branch_numerals("第3条の2"), (std::vector<int32_t>{2}));
  EXPECT_EQ(branch_numerals("の2の 3"), (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(branch_numerals("の").empty());
  EXPECT_EQ(branch_numerals("の２の三"), (std::vector<int32_t>{2, 3}));
}

TEST(BranchNumerals, StrictChainsRefuseAPieceThatIsNoNumeral) {
  // The strict form gives an empty chain for a bare "の" but nullopt as soon as one piece is not a
  // numeral.
  EXPECT_EQ(branch_numerals_strict("の2の 3 "), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(branch_numerals_strict("の"), std::vector<int32_t>{});
  EXPECT_EQ(branch_numerals_strict("の２の三"), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(branch_numerals_strict("の2の甲"), std::nullopt);
  EXPECT_EQ(branch_numerals_strict("第3条の2"), std::nullopt);
}

TEST(Offsets, Utf16TablesCountSurrogatePairs) {
  // One ASCII byte, a four-byte UTF-8 character and another ASCII byte make 6 bytes, so the byte
  // table has 7 entries, one past the end. The four-byte character takes two UTF-16 units, so "b"
  // at byte 5 sits at unit 3 and the end at unit 4. In the reverse table, both units of the pair
  // map to byte 1.
  std::string text = "a\xF0\x9F\x98\x80" "b";
  auto b2u = byte_to_utf16_offsets(text);
  ASSERT_EQ(b2u.size(), 7u);
  EXPECT_EQ(b2u[0], 0u);
  EXPECT_EQ(b2u[1], 1u);
  EXPECT_EQ(b2u[5], 3u);
  EXPECT_EQ(b2u[6], 4u);
  EXPECT_EQ(utf16_to_byte_offsets(text), (std::vector<std::size_t>{0, 1, 1, 5, 6}));
  // A single full-width digit or ideographic space is enough to mark text as Japanese.
  EXPECT_FALSE(is_japanese_text("Section 5"));
  EXPECT_TRUE(is_japanese_text("Section \xEF\xBC\x95"));  // full-width five
  EXPECT_TRUE(is_japanese_text("a\xE3\x80\x80" "b"));      // ideographic space
}

}  // namespace
}  // namespace numbering_matcher
