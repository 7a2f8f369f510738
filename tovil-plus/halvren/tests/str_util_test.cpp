/*
 * Checks the UTF-8 string helpers, which count positions in characters rather than bytes, give an
 * empty view or -1 past the end, and trim or convert width.
 */
#include <gtest/gtest.h>

#include "halvren/str_util.h"

namespace halvren {
namespace {

TEST(StrUtil, SkipChars) {
  EXPECT_EQ(skip_chars("日本語", 2), "語");
  EXPECT_EQ(skip_chars("日本語", 3), "");
  EXPECT_EQ(skip_chars("日本語", 5), "");
  EXPECT_EQ(skip_chars("日本語", 0), "日本語");
}

TEST(StrUtil, SubstringChars) {
  struct Case {
    uint64_t b, e;
    std::string_view want;
  };
  // Ranges are half-open in characters; the end clamps to the length, and an empty or reversed
  // range gives "".
  for (const Case& c : {Case{1, 3, "本語"}, Case{3, 10, "ab"}, Case{5, 9, ""}, Case{2, 2, ""}, Case{3, 1, ""}}) {
    EXPECT_EQ(substring_chars("日本語ab", c.b, c.e), c.want) << c.b << "," << c.e;
  }
  EXPECT_EQ(substring_chars_owned("日本語ab", 0, 2), "日本");
}

TEST(StrUtil, SkipSpacesFrom) {
  // The ideographic space, newline and carriage return are skipped, but a tab is not.
  EXPECT_EQ(skip_spaces_from("\u3000\n\rx", 0), 3);
  EXPECT_EQ(skip_spaces_from("\t a", 0), 0);
  EXPECT_EQ(skip_spaces_from("   ", 0), -1);
  EXPECT_EQ(skip_spaces_from("ab", 5), -1);
}

TEST(StrUtil, FindCharAfterSpaces) {
  EXPECT_EQ(find_char_after_spaces("  年", 0, "年"), 2);
  EXPECT_EQ(find_char_after_spaces("x年", 0, "年"), -1);
  EXPECT_EQ(find_char_after_spaces("  ", 0, "年"), -1);
  // A two-character needle finds nothing here.
  EXPECT_EQ(find_char_after_spaces("年月", 0, "年月"), -1);
}

TEST(StrUtil, Trims) {
  EXPECT_EQ(trim_start_ascii_whitespace("\t\n\f\r x "), "x ");
  EXPECT_EQ(trim_end_ascii_whitespace(" x \t\n\f\r"), " x");
  // Only space, tab, newline, form feed and carriage return are trimmed; the vertical tab and the
  // ideographic space stay.
  EXPECT_EQ(trim_ascii_whitespace("\u3000x\u3000"), "\u3000x\u3000");
  EXPECT_EQ(trim_ascii_whitespace("\vx"), "\vx");
  EXPECT_EQ(trim_ascii_whitespace("   "), "");
}

TEST(StrUtil, ToHalfWidth) {
  EXPECT_EQ(to_half_width("ＡＢＣ１２３", false), "ABC123");
  // Voiced katakana split into a half-width base and a separate mark. Hiragana converts only when
  // the second argument is true, and ー・「」 and kanji stay as they are.
  EXPECT_EQ(to_half_width("ガパ", false), "ｶﾞﾊﾟ");
  EXPECT_EQ(to_half_width("\u3000", false), " ");
  EXPECT_EQ(to_half_width("あいう", false), "あいう");
  EXPECT_EQ(to_half_width("あいう", true), "ｱｲｳ");
  EXPECT_EQ(to_half_width("ぁ", true), "ｧ");
  EXPECT_EQ(to_half_width("！～", false), "!～");
  EXPECT_EQ(to_half_width("ヴヮヰヱヵヶッ", false), "ｳﾞﾜｲｴｶｹｯ");
  EXPECT_EQ(to_half_width("\u201D\u2019\uFFE5\u2018\uFFE3", false), "\"'\\`~");
  EXPECT_EQ(to_half_width("ー・「」法", false), "ー・「」法");
}

}  // namespace
}  // namespace halvren
