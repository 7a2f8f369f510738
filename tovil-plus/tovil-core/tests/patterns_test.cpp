// The shared law-text patterns.
#include <gtest/gtest.h>

#include "kovo_regex/regex.h"
#include "tovil_core/patterns.h"

namespace tovil_core {
namespace {

// The text of the match at the start of `text`, or none.
std::optional<std::string> match_at_start(const kovo::regex::Regex& re, std::string_view text) {
  kovo::regex::Match m;
  // Only a match that begins at byte 0 counts; a match found later in the text gives nullopt, so
  // this checks what the text starts with rather than whether it contains the pattern.
  if (re.find(text, 0, m) != kovo::regex::Status::matched || m.begin() != 0) return std::nullopt;
  // With no group index, group_text gives the whole matched text, which NamesMatchWhole compares
  // against the full input.
  return std::string(m.group_text(text));
}

TEST(LawTextPatterns, RelativePositions) {
  // Each text must match at its start, and 次編の規定 shows that text after the position word may
  // follow.
  for (std::string_view t : {"前条", "次項", "前三条", "次編の規定"}) {
    EXPECT_TRUE(match_at_start(relative_pos_regex(), t).has_value()) << t;
  }
  // の between 次 and 条, a leading 第, and 同 are all rejected at the start.
  for (std::string_view t : {"次の条", "第前条", "同条"}) {
    EXPECT_FALSE(match_at_start(relative_pos_regex(), t).has_value()) << t;
  }
}

TEST(LawTextPatterns, NamesMatchWhole) {
  struct Case {
    const kovo::regex::Regex& re;
    std::string_view text;
  };
  const Case cases[] = {{appended_table_regex(), "別表第一号の二様式"}, {appended_table_regex(), "別表第十二"},
                        {form_regex(), "別記様式第一号（その二）"},    {appendix_regex(), "附録第三号ノ一"},
                        {appended_table_regex(), "附則別表第２"},      {form_regex(), "第3号様式"}};
  // Equality with the whole input means the pattern took every character, including suffixes such
  // as 様式 and （その二） and the full-width digit ２.
  for (const Case& c : cases) EXPECT_EQ(match_at_start(c.re, c.text), std::string(c.text)) << c.text;
}

TEST(LawTextPatterns, FirstAlternativeWins) {
  kovo::regex::Match m;
  const std::string text = "別表第一号の二様式";
  ASSERT_EQ(appended_table_regex().find(text, 0, m), kovo::regex::Status::matched);
  // Group 1 being set shows the table name went through the first alternative.
  EXPECT_TRUE(m.matched(1));
  kovo::regex::Match appendix;
  const std::string rest = "附録第三号ノ一";
  ASSERT_EQ(appendix_regex().find(rest, 0, appendix), kovo::regex::Status::matched);
  // The appendix text did not match through the first alternative's group.
  EXPECT_FALSE(appendix.matched(1));
  // Each "@" of (付録第@号の@) is one group: the second alternative starts at group 4.
  EXPECT_TRUE(appendix.matched(4));
}

TEST(LawTextPatterns, Ranges) {
  kovo::regex::Match m;
  const std::string text = "第一条から第三条まで";
  ASSERT_EQ(range_from_to_regex().find(text, 0, m), kovo::regex::Status::matched);
  // Group 1 holds the start of the range and group 2 its end.
  EXPECT_EQ(m.group_text(text, 1), "第一条");
  EXPECT_EQ(m.group_text(text, 2), "第三条");
  // まで with no から part is read by a separate pattern.
  ASSERT_EQ(range_to_regex().find("第三条まで", 0, m), kovo::regex::Status::matched);
}

TEST(LawTextPatterns, TemplateExpansion) {
  // Each @ becomes the text of kNumeralGroup, and a template without @ comes back unchanged.
  EXPECT_EQ(expand_numeral_template("様式第@号"), "様式第" + std::string(kNumeralGroup) + "号");
  EXPECT_EQ(expand_numeral_template("別表"), "別表");
}

}  // namespace
}  // namespace tovil_core
