/*
 * Runs table-driven cases through split_script_segments. That function cuts text into the longest
 * stretches of one font script, with UTF-16 start and end offsets. A separate test checks the
 * written script names.
 */
#include "style_proofreading/script.h"

#include <gtest/gtest.h>

namespace style_proofreading {
namespace {

struct ScriptCase {
  const char* name;
  std::string text;
  std::vector<ScriptSegment> expected;
};

class SplitScriptSegments : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SplitScriptSegments, Splits) {
  EXPECT_EQ(split_script_segments(GetParam().text), GetParam().expected);
}

// White space (including U+3000 and \r), the bell control and the no-break space end a segment but
// belong to none, so the offsets skip them. The emoji spans two UTF-16 units and counts as
// Japanese, and so do full-width Latin letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitScriptSegments,
    ::testing::Values(
        ScriptCase{"kanji_space_letters", "漢字 abc",
                   {{"漢字", 0, 2, FontScript::Japanese}, {"abc", 3, 6, FontScript::AlphaNumeric}}},
        ScriptCase{"adjacent_scripts", "第1条",
                   {{"第", 0, 1, FontScript::Japanese},
                    {"1", 1, 2, FontScript::AlphaNumeric},
                    {"条", 2, 3, FontScript::Japanese}}},
        ScriptCase{"only_white_space", " \n\t\r\u3000 ", {}},
        ScriptCase{"emoji_is_two_japanese_units", "a\U0001F600",
                   {{"a", 0, 1, FontScript::AlphaNumeric}, {"\U0001F600", 1, 3, FontScript::Japanese}}},
        ScriptCase{"control_and_nbsp_separate", "ab\x07" "cd\u00A0ef",
                   {{"ab", 0, 2, FontScript::AlphaNumeric},
                    {"cd", 3, 5, FontScript::AlphaNumeric},
                    {"ef", 6, 8, FontScript::AlphaNumeric}}},
        ScriptCase{"full_width_letters_are_japanese", "ＡＢ",
                   {{"ＡＢ", 0, 2, FontScript::Japanese}}}),
    [](const auto& info) { return std::string(info.param.name); });

// These spellings are the ones issues carry in font_script, as the style check tests expect
// "alphaNumeric".
TEST(ScriptNames, WrittenForms) {
  EXPECT_EQ(font_script_name(FontScript::Japanese), "japanese");
  EXPECT_EQ(font_script_name(FontScript::AlphaNumeric), "alphaNumeric");
}

}  // namespace
}  // namespace style_proofreading
