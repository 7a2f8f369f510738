/*
 * Tests LiteralPattern, which finds a fixed string in text where any run of line feeds, each
 * optionally preceded by a carriage return, may sit between two characters of the string. Each
 * case compiles a pattern, takes the span of its first occurrence and turns that span into the
 * lines it touches with lines_of_match. The regex text, the refusal of invalid UTF-8 and the work
 * limit are checked separately.
 */
#include "literal_pattern.h"

#include <gtest/gtest.h>

namespace rgo {
namespace {

using Lines = std::vector<std::string>;

struct FindCase {
  const char* name;
  std::string pattern;
  bool case_insensitive;
  std::string text;
  std::optional<Lines> lines;  // none: no match
};

class FirstMatchLines : public testing::TestWithParam<FindCase> {};

TEST_P(FirstMatchLines, ReportsTheLinesOfTheFirstOccurrence) {
  const FindCase& c = GetParam();
  auto compiled = LiteralPattern::compile(c.pattern, c.case_insensitive);
  ASSERT_TRUE(std::holds_alternative<LiteralPattern>(compiled)) << std::get<std::string>(compiled);
  const auto span = std::get<LiteralPattern>(compiled).find(c.text);
  // A case without expected lines requires find to return no span at all.
  if (!c.lines) {
    EXPECT_FALSE(span);
    return;
  }
  ASSERT_TRUE(span);
  EXPECT_EQ(lines_of_match(c.text, *span), *c.lines);
}

// A lone carriage return or a space between characters blocks a match, while the carriage return
// before a line feed stays at the end of its reported line; an empty pattern matches at the start,
// so it reports the first line, or one empty line for empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstMatchLines,
    testing::Values(
        FindCase{"lf_between", "ab", false, "xa\nby", Lines{"xa", "by"}},
        FindCase{"crlf_between", "ab", false, "a\r\nb", Lines{"a\r", "b"}},
        FindCase{"several_lf", "ab", false, "a\n\n\nb", Lines{"a", "", "", "b"}},
        FindCase{"lone_cr_not_crossed", "ab", false, "a\rb", std::nullopt},
        FindCase{"space_not_crossed", "ab", false, "a b", std::nullopt},
        FindCase{"dot_is_literal", "a.b", false, "axb", std::nullopt},
        FindCase{"dot_found", "a.b", false, "1\na.b\n2", Lines{"a.b"}},
        FindCase{"lone_parenthesis", "(", false, "f(x)", Lines{"f(x)"}},
        FindCase{"metacharacters", "\\.+*?()|[]{}^$#&-~", false, "x\\.+*?()|[]{}^$#&-~", Lines{"x\\.+*?()|[]{}^$#&-~"}},
        FindCase{"case_sensitive", "Abc", false, "abc", std::nullopt},
        FindCase{"case_insensitive", "Abc", true, "xABC", Lines{"xABC"}},
        FindCase{"case_insensitive_unicode", "ÄÖ", true, "äö", Lines{"äö"}},
        FindCase{"japanese_across_paragraphs", "契約書", false, "\n\n本契\n\n約書", Lines{"本契", "", "約書"}},
        FindCase{"crlf_line_keeps_cr", "hello", false, "x\r\nhello\r\ny", Lines{"hello\r"}},
        FindCase{"split_line", "hello", false, "hel\nlo", Lines{"hel", "lo"}},
        FindCase{"empty_pattern", "", false, "first\nsecond", Lines{"first"}},
        FindCase{"empty_pattern_empty_text", "", false, "", Lines{""}},
        FindCase{"leftmost_occurrence", "ab", false, "zz\nab\nab", Lines{"ab"}},
        FindCase{"pattern_ends_in_lf", "a\n", false, "a\nb", Lines{"a", "b"}},
        FindCase{"no_occurrence", "zzz", false, "abc", std::nullopt}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

// Each character is escaped and the characters are joined by "(?:\r?\n)*"; a case-insensitive
// pattern is wrapped whole in "(?i:...)", and an empty pattern gives an empty regex.
TEST(LiteralPatternRegex, EscapesAndJoinsCharacters) {
  EXPECT_EQ(literal_pattern_regex("a.b", false), "a(?:\r?\n)*\\.(?:\r?\n)*b");
  EXPECT_EQ(literal_pattern_regex("契約", true), "(?i:契(?:\r?\n)*約)");
  EXPECT_EQ(literal_pattern_regex("", false), "");
}

// Invalid UTF-8 in the pattern makes compile return an error string in place of a pattern.
TEST(LiteralPatternCompile, InvalidUtf8IsRefused) {
  auto compiled = LiteralPattern::compile("a\xFF", false);
  EXPECT_TRUE(std::holds_alternative<std::string>(compiled));
}

TEST(LiteralPatternFind, PathologicalLineBreaksEndWithoutHanging) {
  // Each line feed of the pattern may take any share of the text's run of
  // line feeds; the work limit turns this into "no match" instead of a hang.
  const std::string pattern = "x" + std::string(30, '\n') + "y";
  auto compiled = LiteralPattern::compile(pattern, false);
  ASSERT_TRUE(std::holds_alternative<LiteralPattern>(compiled));
  const std::string text = "x" + std::string(5000, '\n') + "zy";  // "y" present: no early rejection
  EXPECT_FALSE(std::get<LiteralPattern>(compiled).find(text));
}

}  // namespace
}  // namespace rgo
