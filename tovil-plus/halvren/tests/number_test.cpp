/*
 * Checks the numeral matcher and formatter by tables. find_numbers returns each numeral with its
 * value, kind, and character and byte positions, or none when there are none. parse_number accepts
 * a text only if it is one numeral once trimmed. append_number_in_style writes a value in one
 * NumberKind style, replace_japanese_numerals rewrites each numeral of a text, and
 * normalize_number_text drops spaces and writes digits.
 */
#include <gtest/gtest.h>

#include "halvren/number_format.h"
#include "halvren/number_matcher.h"

namespace halvren {
namespace {

using K = NumberKind;

struct Expect {
  int64_t value;
  std::optional<K> kind;
};

// Compares count, then value and kind in order; frac lets a point begin fraction digits. A nullopt
// kind marks a match with no kind, such as 零 between kanji digits.
void check(std::string_view text, std::vector<Expect> want, bool frac = false) {
  auto got = jpn_number_matcher::find_numbers(text, frac);
  ASSERT_TRUE(got.has_value()) << text;
  ASSERT_EQ(got->size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].value, want[i].value) << text << " #" << i;
    EXPECT_EQ((*got)[i].kind, want[i].kind) << text << " #" << i;
  }
}

// Each kanji is three UTF-8 bytes, so 十二万三千 spans 5 characters and 15 bytes.
TEST(NumberMatcher, KansujiAndPositions) {
  auto m = jpn_number_matcher::find_numbers("十二万三千", false);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ((*m)[0].value, 123000);
  EXPECT_EQ((*m)[0].kind, K::Kansuji);
  EXPECT_EQ((*m)[0].char_start, 0u);
  EXPECT_EQ((*m)[0].char_len, 5u);
  EXPECT_EQ((*m)[0].byte_start, 0u);
  EXPECT_EQ((*m)[0].byte_len, 15u);

  m = jpn_number_matcher::find_numbers("第三条", false);
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ((*m)[0].char_start, 1u);
  EXPECT_EQ((*m)[0].byte_start, 3u);
}

// Kind follows the first character, so １2 is full-width and 2１ is plain. 千 joins a single digit
// only (3千, but 12 then 千), and 万 joins four digits at most, so 12345万 stays 12345. 1万23456 gives
// -1, while the full-width form reads 12345 and 6. A repeated or rising unit (十十, 百千) starts a new
// numeral.
TEST(NumberMatcher, Table) {
  check("二十万三千", {{203000, K::Kansuji}});
  check("百二十三", {{123, K::Kansuji}});
  check("千百", {{1100, K::Kansuji}});
  check("千一", {{1001, K::Kansuji}});
  check("二〇二四", {{2024, K::KanjiDigits}});
  check("〇〇七", {{7, K::KanjiDigits}});
  check("二零二四", {{2, K::KanjiDigits}, {0, std::nullopt}, {24, K::KanjiDigits}});
  check("１２", {{12, K::FullWidthDigits}});
  check("１2", {{12, K::FullWidthDigits}});
  check("2１", {{21, K::Digits}});
  check("1二", {{1, K::Digits}, {2, K::KanjiDigits}});
  check("1,000", {{1000, K::DigitsGrouped}});
  check("１．５", {{15, K::FullWidthGrouped}});
  check("１．５", {{15, K::FullWidthGrouped}}, true);
  check("三．五", {{35, K::KanjiDigitsGrouped}});
  check("３，０００", {{3, K::FullWidthDigits}, {0, K::FullWidthDigits}});
  check("12千", {{12, K::Digits}, {1000, K::Kansuji}});
  check("十十", {{10, K::Kansuji}, {10, K::Kansuji}});
  check("百千", {{100, K::Kansuji}, {1000, K::Kansuji}});
  check("3千", {{3000, K::DigitsMyriadUnits}});
  check("３千", {{3000, K::FullWidthMyriadUnits}});
  check("三千", {{3000, K::Kansuji}});
  check("3万", {{30000, K::DigitsMyriad}});
  check("三万", {{30000, K::KanjiDigitsMyriad}});
  check("1億", {{100000000, K::DigitsMyriad}});
  check("5000万", {{50000000, K::DigitsMyriad}});
  check("3億5000万", {{350000000, K::DigitsMyriad}});
  check("1万2345", {{12345, K::DigitsMyriad}});
  check("1万23456", {{-1, K::DigitsMyriad}});
  check("１２万３４５６", {{123456, K::FullWidthMyriad}});
  check("１万２３４５６", {{12345, K::FullWidthMyriad}, {6, K::FullWidthDigits}});
  check("1,234万", {{12340000, K::DigitsMyriad}});
  check("一万二千三百四十五", {{12345, K::Kansuji}});
  check("12万3千", {{120003, K::DigitsMyriad}, {1000, K::Kansuji}});
  check("1万1億", {{10001, K::DigitsMyriad}});
  check("12345万", {{12345, K::Digits}});
  check("十京", {{100000000000000000, K::Kansuji}});
  check("千万", {{10000000, K::Kansuji}});
}

// A zero multiplies no unit: the digit stands alone and the unit starts the
// next numeral, so the scan always moves on.
TEST(NumberMatcher, ZeroBeforeAUnitIsANumeralOfItsOwn) {
  check("第0十条", {{0, K::Digits}, {10, K::Kansuji}});
  check("第０十条", {{0, K::FullWidthDigits}, {10, K::Kansuji}});
  check("第〇十条", {{0, K::KanjiDigits}, {10, K::Kansuji}});
  check("0百", {{0, K::Digits}, {100, K::Kansuji}});
  check("0,十", {{0, K::Digits}, {10, K::Kansuji}});
  check("0万十", {{0, K::DigitsMyriad}, {10, K::Kansuji}});
  check("〇万千", {{0, K::KanjiDigitsMyriad}, {1000, K::Kansuji}});
  check("1万0十", {{10000, K::DigitsMyriad}, {0, K::Digits}, {10, K::Kansuji}});
  check("0十0十", {{0, K::Digits}, {10, K::Kansuji}, {0, K::Digits}, {10, K::Kansuji}});
  EXPECT_FALSE(jpn_number_matcher::parse_number("0十"));
  EXPECT_EQ(jpn_number_matcher::parse_number("０"), 0);
}

// 九千京 is 9×10^19, beyond int64, so the value wraps negative instead of failing. A numeral takes at
// most eighteen digits, so twenty digits give 123456789012345678 and 90.
TEST(NumberMatcher, WrapsAndLimits) {
  auto m = jpn_number_matcher::find_numbers("九千京", false);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0].value, static_cast<int64_t>(9ULL * 10000000000000000000ULL));
  EXPECT_LT((*m)[0].value, 0);
  EXPECT_FALSE(jpn_number_matcher::find_numbers("京", false));
  EXPECT_FALSE(jpn_number_matcher::find_numbers("万", false));
  EXPECT_FALSE(jpn_number_matcher::find_numbers("", false));
  EXPECT_FALSE(jpn_number_matcher::find_numbers(" \u3000\t", false));

  m = jpn_number_matcher::find_numbers("12345678901234567890", false);
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].value, 123456789012345678);
  EXPECT_EQ((*m)[0].char_len, 18u);
  EXPECT_EQ((*m)[1].value, 90);
}

TEST(NumberMatcher, SeparatorsAndFractions) {
  auto m = jpn_number_matcher::find_numbers("1,,000", false);
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].value, 1);
  EXPECT_EQ((*m)[0].char_len, 1u);
  EXPECT_EQ((*m)[0].byte_len, 1u);
  EXPECT_EQ((*m)[1].value, 0);
  m = jpn_number_matcher::find_numbers("1,", false);
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ((*m)[0].char_len, 1u);

  m = jpn_number_matcher::find_numbers("1.5", true);
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ((*m)[0].value, 1);
  EXPECT_EQ((*m)[0].fraction_digits, "5");
  EXPECT_EQ((*m)[0].char_len, 3u);
  check("1.5", {{1, K::Digits}, {5, K::Digits}}, false);
  check("1.二", {{1, K::Digits}, {2, K::KanjiDigits}}, true);
  check("1.二", {{1, K::Digits}, {2, K::KanjiDigits}}, false);
  m = jpn_number_matcher::find_numbers("十．５", true);
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ((*m)[0].value, 10);
  EXPECT_EQ((*m)[0].fraction_digits, "5");
}

// Full-width spaces are trimmed, and anything else, a fraction, empty text or a wrapping value is
// refused.
TEST(NumberMatcher, ParseNumber) {
  EXPECT_EQ(jpn_number_matcher::parse_number("\u3000１２\u3000"), 12);
  EXPECT_EQ(jpn_number_matcher::parse_number("零"), 0);
  for (std::string_view t : {"12a", "a12", "1.5", "", "九千京"}) {
    EXPECT_FALSE(jpn_number_matcher::parse_number(t)) << t;
  }
  EXPECT_EQ(jpn_number_matcher::parse_number("1"), 1);
}

// Myriad styles write no unit below 10000, so 3000 stays 3000, while the Units styles also use 千
// and 百.
TEST(NumberFormat, Styles) {
  struct Case {
    K style;
    std::string_view v12345, v3000;
  };
  const Case cases[] = {
      {K::Digits, "12345", "3000"},
      {K::DigitsGrouped, "12,345", "3,000"},
      {K::DigitsMyriad, "1万2345", "3000"},
      {K::DigitsMyriadUnits, "1万2345", "3千"},
      {K::FullWidthDigits, "１２３４５", "３０００"},
      {K::FullWidthGrouped, "１２，３４５", "３，０００"},
      {K::FullWidthMyriad, "１万２３４５", "３０００"},
      {K::FullWidthMyriadUnits, "１万２３４５", "３千"},
      {K::Kansuji, "一万二千三百四十五", "三千"},
      {K::KanjiDigits, "一二三四五", "三〇〇〇"},
      {K::KanjiDigitsGrouped, "一二，三四五", "三，〇〇〇"},
      {K::KanjiDigitsMyriad, "一万二三四五", "三〇〇〇"},
      {K::KanjiDigitsMyriadUnits, "一万二三四五", "三千"},
  };
  NumberMatch none;
  for (const Case& c : cases) {
    std::string a, b;
    append_number_in_style(a, c.style, 12345, none);
    append_number_in_style(b, c.style, 3000, none);
    EXPECT_EQ(a, c.v12345) << static_cast<int>(c.style);
    EXPECT_EQ(b, c.v3000) << static_cast<int>(c.style);
  }
  struct Kan {
    int64_t v;
    std::string_view want;
  };
  // Kansuji writes no 一 before 十, 百 or 千, but does before 万: 一万, 十万十.
  for (const Kan& k : {Kan{100010, "十万十"}, Kan{1234567, "百二十三万四千五百六十七"}, Kan{10000, "一万"},
                       Kan{20, "二十"}, Kan{10, "十"}, Kan{200000, "二十万"}, Kan{3000000, "三百万"}, Kan{0, "零"}}) {
    std::string s;
    append_number_in_style(s, K::Kansuji, k.v, none);
    EXPECT_EQ(s, k.want) << k.v;
  }
  for (const Kan& k : {Kan{100010, "10万10"}, Kan{1234567, "123万4567"}, Kan{200000, "20万"}, Kan{0, "0"}}) {
    std::string s;
    append_number_in_style(s, K::DigitsMyriad, k.v, none);
    EXPECT_EQ(s, k.want) << k.v;
  }
  for (const Kan& k : {Kan{100, "1百"}, Kan{3000000, "3百万"}, Kan{30000000, "3千万"}}) {
    std::string s;
    append_number_in_style(s, K::DigitsMyriadUnits, k.v, none);
    EXPECT_EQ(s, k.want) << k.v;
  }
  std::string s;
  append_number_in_style(s, K::KanjiDigitsMyriad, 100010, none);
  EXPECT_EQ(s, "一〇万一〇");
  s.clear();
  append_number_in_style(s, K::DigitsGrouped, 1234567, none);
  EXPECT_EQ(s, "1,234,567");
  s.clear();
  // A negative value writes nothing.
  append_number_in_style(s, K::Digits, -5, none);
  EXPECT_EQ(s, "");
}

// Digit-by-digit styles write the point as ．, while Digits and DigitsMyriad keep 1.5 and 0.5 as
// written. Commas are dropped, and the Units styles write 1000 with its one: 1千, 一千.
TEST(NumberFormat, Replace) {
  EXPECT_EQ(replace_japanese_numerals("第十二条", K::Digits), "第12条");
  EXPECT_EQ(replace_japanese_numerals("二〇二四年", K::FullWidthDigits), "２０２４年");
  EXPECT_EQ(replace_japanese_numerals("条文", K::Digits), "条文");
  EXPECT_EQ(replace_japanese_numerals("1.5", K::Digits), "1.5");
  EXPECT_EQ(replace_japanese_numerals("1.5", K::FullWidthDigits), "１．５");
  EXPECT_EQ(replace_japanese_numerals("1.5", K::Kansuji), "一．五");
  EXPECT_EQ(replace_japanese_numerals("0.5", K::Kansuji), "〇．五");
  EXPECT_EQ(replace_japanese_numerals("0.5", K::DigitsMyriad), "0.5");
  EXPECT_EQ(replace_japanese_numerals("零", K::Digits), "0");
  EXPECT_EQ(replace_japanese_numerals("零", K::Kansuji), "零");
  EXPECT_EQ(replace_japanese_numerals("0", K::KanjiDigits), "〇");
  EXPECT_EQ(replace_japanese_numerals("0", K::KanjiDigitsMyriad), "〇");
  EXPECT_EQ(replace_japanese_numerals("1,000", K::Digits), "1000");
  EXPECT_EQ(replace_japanese_numerals("1,000", K::Kansuji), "千");
  EXPECT_EQ(replace_japanese_numerals("1000", K::DigitsMyriadUnits), "1千");
  EXPECT_EQ(replace_japanese_numerals("1000", K::KanjiDigitsMyriadUnits), "一千");
  // A wrapped value is kept as written rather than dropped.
  EXPECT_EQ(replace_japanese_numerals("約九千京円", K::Digits), "約九千京円");
}

// ASCII and full-width spaces are dropped, while tabs and newlines are kept.
TEST(NumberFormat, Normalize) {
  EXPECT_EQ(normalize_number_text("\u3000第 三条"), "第3条");
  EXPECT_EQ(normalize_number_text("   "), "");
  EXPECT_EQ(normalize_number_text("第\t三\n条"), "第\t3\n条");
}

}  // namespace
}  // namespace halvren
