/*
 * Tests era date codes and the date finder. EraTest builds an era table for a fixed +9 hour zone
 * and checks the code of noon on given days. A code is the era digit, the era year padded to two
 * digits, then month and day; e.g. 2019-04-30 gives 4, 31, 04, 30, or 4310430, and era year 100
 * gives eight digits. The DateMatcher tests check what hiduke_matcher::find_dates returns for full
 * and partial dates, era aliases, Gregorian years, huge years and plain numerals around dates.
 */
#include <gtest/gtest.h>

#include "halvren/date_matcher.h"
#include "halvren/era.h"
#include "halvren/number_matcher.h"

namespace halvren {
namespace {

class EraTest : public ::testing::Test {
 protected:
  // Declared before table_ so the zone is built first, because table_'s initializer reads it.
  FixedOffsetZone jst_{9 * 3600};
  EraTable table_ = build_era_table(jst_);
  // Defaults to noon so a date's code does not hinge on the hour.
  int64_t code(int64_t y, unsigned m, unsigned d, int hh = 12, int mm = 0, int ss = 0) const {
    return to_wareki_date_code(jst_.moment_at(y, m, d, hh, mm, ss), table_);
  }
  // The code of noon on each date.
  struct DateCase {
    int64_t y;
    unsigned m, d;
    int64_t want;
  };
  void expect_codes(std::initializer_list<DateCase> cases) const {
    for (const DateCase& c : cases) EXPECT_EQ(code(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
  }
};

TEST_F(EraTest, Boundaries) {
  expect_codes({
      {2019, 4, 30, 4310430}, {2019, 5, 1, 5010501}, {1989, 1, 7, 3640107}, {1989, 1, 8, 4010108},
      {1926, 12, 24, 2151224}, {1926, 12, 25, 3011225}, {1912, 7, 29, 1450729}, {1912, 7, 30, 2010730},
      {2025, 12, 15, 5071215}, {2019, 12, 31, 5011231}, {2020, 1, 1, 5020101}, {1868, 10, 22, 1011022},
      {1867, 12, 31, 1001231},
  });
}

TEST_F(EraTest, MidnightBelongsToTheNewEra) {
  // One second before midnight keeps the old era; midnight starts the new one.
  EXPECT_EQ(code(2019, 4, 30, 23, 59, 59), 4310430);
  EXPECT_EQ(code(2019, 5, 1, 0, 0, 0), 5010501);
}

TEST_F(EraTest, CenturyYearsGiveEightDigits) {
  // 1866 would be era year -1 of the first era: no code.
  expect_codes({
      {2117, 12, 31, 5991231}, {2118, 1, 1, 51000101}, {2118, 12, 31, 51001231}, {2218, 6, 1, 52000601},
      {1866, 1, 1, -1},
  });
  // The era digit is joined as text, so year 100 of era 5 gives 5, 100, 12, 31, that is 51001231.
  EXPECT_EQ(format_era_date_code("5", 100, 12, 31), 51001231);
  EXPECT_EQ(format_era_date_code("1", 1, 1, 1), 1010101);
  EXPECT_EQ(format_era_date_code("5", -1, 1, 1), -1);
}

// With no eras the code is 0, unlike the -1 given for a date before the first era.
TEST_F(EraTest, EmptyTableGivesZero) { EXPECT_EQ(to_wareki_date_code(jst_.moment_at(2020, 1, 1, 0, 0, 0), EraTable{}), 0); }

TEST(Era, Definitions) {
  auto defs = default_era_definitions();
  ASSERT_EQ(defs.size(), 5u);
  const char* names[] = {"明治", "大正", "昭和", "平成", "令和"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(defs[i].kanji_name, names[i]);
  // date_matcher_eras lists 令和 first, whereas the definitions end with it.
  EXPECT_EQ(date_matcher_eras().front().kanji_name, "令和");
}

// Returns a fixed moment, so today's code does not depend on the real time.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Moment m) : m_(m) {}
  Moment now() const override { return m_; }

 private:
  Moment m_;
};

TEST(Era, InjectedClockUsesItsOwnOffset) {
  FixedOffsetZone jst(9 * 3600);
  FakeClock clock(jst.moment_at(2025, 12, 15, 8, 0, 0));
  // Whatever the machine's zone, the local date of the moment decides the
  // day; only the era boundary depends on the zone.
  EXPECT_EQ(today_wareki_date_code(clock), 5071215);
}

// Fails the test unless exactly one match was found, then returns that match.
const DateMatch& only(const std::optional<std::vector<DateMatch>>& r) {
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 1u);
  return r->front();
}

TEST(DateMatcher, FullDate) {
  auto r = hiduke_matcher::find_dates("平成31年4月1日");
  const DateMatch& d = only(r);
  EXPECT_EQ(d.era_code, 4);
  EXPECT_EQ(d.year, 31);
  EXPECT_EQ(d.month, 4);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.precision, 3);
  EXPECT_EQ(d.value, 4310401);
  EXPECT_EQ(d.era_text, "平成");
  EXPECT_EQ(d.year_text, "31年");
  EXPECT_EQ(d.month_text, "4月");
  EXPECT_EQ(d.day_text, "1日");
  EXPECT_EQ(d.char_start, 0u);
  // char_len counts code points: 2 era characters, 2 year digits and 5 more characters make 9.
  EXPECT_EQ(d.char_len, 9u);
  EXPECT_EQ(d.to_era_date_code(true), 4310401);
  EXPECT_EQ(d.to_era_date_code(false), 4310401);
}

TEST(DateMatcher, Gannen) {
  auto r = hiduke_matcher::find_dates("令和元年");
  const DateMatch& d = only(r);
  EXPECT_EQ(d.era_code, 5);
  EXPECT_EQ(d.year, 1);
  EXPECT_EQ(d.precision, 1);
  EXPECT_EQ(d.kind, static_cast<uint8_t>(NumberKind::Kansuji));
  // With no month or day, true fills them with zeros and false fills them with nines.
  EXPECT_EQ(d.to_era_date_code(true), 5010000);
  EXPECT_EQ(d.to_era_date_code(false), 5019999);
}

TEST(DateMatcher, GregorianAndAliases) {
  struct Case {
    std::string_view text;
    int64_t fill_low;
  };
  // Each case keeps the last match with non-zero precision. Gregorian years convert to the era in
  // force: 2019年5月 becomes era 5 year 1, 5010500, while 2019年4月 stays in era 4. The last three
  // cases expect -1.
  for (const Case& c : {Case{"2019年5月", 5010500}, Case{"2019年4月", 4310400}, Case{"1989年1月", 4010100},
                        Case{"H31年", 4310000}, Case{"平31年", 4310000}, Case{"平成 31 年", 4310000},
                        Case{"12年", -1}, Case{"昭和101年", -1}, Case{"2118年", -1}}) {
    auto r = hiduke_matcher::find_dates(c.text);
    ASSERT_TRUE(r) << c.text;
    const DateMatch* date = nullptr;
    for (const DateMatch& d : *r) {
      if (d.precision != 0) date = &d;
    }
    ASSERT_NE(date, nullptr) << c.text;
    EXPECT_EQ(date->to_era_date_code(true), c.fill_low) << c.text;
  }
  EXPECT_EQ(only(hiduke_matcher::find_dates("2019年5月")).value, 20190500);
  // The era text keeps the space that precedes the year.
  EXPECT_EQ(only(hiduke_matcher::find_dates("平成 31 年")).era_text, "平成 ");
  // A year with no era gets era code 0.
  EXPECT_EQ(only(hiduke_matcher::find_dates("12年")).era_code, 0);
}

// A year as large as a numeral gets: the date's value wraps, as the numerals'
// arithmetic does.
TEST(DateMatcher, HugeYearWraps) {
  const DateMatch d = only(hiduke_matcher::find_dates("555555555555555555年12月"));
  EXPECT_EQ(d.year, 555555555555555555);
  // The expected value is computed in unsigned arithmetic, which wraps modulo 2 to the 64th, then
  // cast back to signed.
  EXPECT_EQ(d.value, static_cast<int64_t>(555555555555555555ULL * 10000ULL + 1200ULL));
}

TEST(DateMatcher, NumeralsAroundDates) {
  auto r = hiduke_matcher::find_dates("4月1日");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].value, 4);
  EXPECT_EQ((*r)[1].value, 1);
  // Month and day with no year are plain numerals, so month stays -1.
  EXPECT_EQ((*r)[0].month, -1);

  r = hiduke_matcher::find_dates("平成31年13月");
  ASSERT_EQ(r->size(), 2u);
  // Month 13 ends the date at the year, and 13 is reported as its own numeral at character 5.
  EXPECT_EQ((*r)[0].precision, 1);
  EXPECT_EQ((*r)[1].value, 13);
  EXPECT_EQ((*r)[1].char_start, 5u);

  r = hiduke_matcher::find_dates("第12条");
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].precision, 0);
  EXPECT_EQ((*r)[0].value, 12);
  EXPECT_FALSE(hiduke_matcher::find_dates("法律の題名"));
  // Text with no digits, or 元年 with no era, gives no result at all.
  EXPECT_FALSE(hiduke_matcher::find_dates("元年"));

  r = hiduke_matcher::find_dates("1.5と令和2年3月4日法律第5号");
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].fraction_digits, "5");
  EXPECT_EQ((*r)[1].value, 5020304);
  EXPECT_EQ((*r)[2].value, 5);
  // The final 5 sits at character 15: 4 characters before the date, 8 in it, then 3 more.
  EXPECT_EQ((*r)[2].char_start, 15u);
}

}  // namespace
}  // namespace halvren
