/*
 * Tests the byte-to-char span conversion, both as a one-off and through CharSpanConverter. It also
 * checks which feature names map to which feature index, and how LintError renders its display
 * text.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/lint_item.h"

namespace dravik_lint_core {
namespace {

TEST(ByteSpanToCharSpan, Cases) {
  struct Case {
    std::string_view text;
    LintSpan in;
    std::uint64_t base;
    std::optional<LintSpan> want;
  };
  // The first span field passes through unchanged. For "甲乙丙丁", bytes 6..12 are chars 2..4, and
  // base 3 gives 5..7. For "甲乙x", bytes 0..7 are chars 0..3, and base 7 gives 7..10. A start that
  // falls inside a character, or an end past the text, gives nullopt.
  const Case cases[] = {
      {"abcdefgh", {4, 2, 5}, 10, LintSpan{4, 12, 15}},
      {"甲乙丙丁", {0, 6, 12}, 3, LintSpan{0, 5, 7}},
      {"甲乙x", {1, 0, 7}, 7, LintSpan{1, 7, 10}},
      {"甲乙", {0, 1, 3}, 0, std::nullopt},   // inside the first character
      {"abc", {0, 0, 4}, 0, std::nullopt},    // beyond the end
      {"abc", {0, 3, 1}, 0, LintSpan{0, 3, 1}},  // converted independently
  };
  for (const Case& c : cases) {
    EXPECT_EQ(byte_span_to_char_span(c.text, c.in, c.base), c.want) << c.text;
    CharSpanConverter chars(c.text);
    EXPECT_EQ(chars.convert(c.in, c.base), c.want) << c.text;
  }
}

// The converter of a long line answers every span as the one-off conversion
// does, in any order, across its block edges and inside characters.
TEST(CharSpanConverter, AgreesWithOneOffConversionOnALongLine) {
  std::string text;
  // Cycles through one-, three- and four-byte characters (800 bytes in all), so many span ends
  // land inside a character.
  for (int i = 0; i < 300; ++i) text += i % 3 == 0 ? "a" : i % 3 == 1 ? "\xE5\xA5\x91" : "\xF0\x9F\x98\x80";
  CharSpanConverter chars(text);
  // end runs from one past the text down to 0, so the converter is queried out of order and past
  // its end.
  for (std::uint64_t end = text.size() + 1; end-- > 0;) {
    for (std::uint64_t start : {std::uint64_t{0}, end / 2, end}) {
      const LintSpan in{7, start, end};
      EXPECT_EQ(chars.convert(in, 100), byte_span_to_char_span(text, in, 100)) << start << "-" << end;
    }
  }
  // An end one byte past the text gives no span, even with start 0.
  EXPECT_EQ(chars.convert({0, 0, text.size() + 1}, 0), std::nullopt);
}

TEST(FeatureNames, KnownNamesGiveTheirFeatureIndexOthersAreInvalid) {
  struct Case {
    std::string_view name;
    bool valid;
    std::size_t index;
  };
  // Matching is exact: a different case, an out-of-range digit or a leading blank is invalid. The
  // index is compared only for valid names.
  const Case cases[] = {
      {"pos", true, 0},      {"pos0", true, 0},    {"品詞", true, 0},   {"品詞0", true, 0},
      {"品詞細分類1", true, 1}, {"pos3", true, 3},  {"活用型", true, 4}, {"inf_form", true, 5},
      {"原形", true, 6},     {"kana", true, 7},    {"発音", true, 8},   {"表層形", true, 9},
      {"surface", true, 9},  {"POS", false, 0},    {"pos4", false, 0},  {" pos", false, 0},
  };
  for (const Case& c : cases) {
    auto [valid, index] = is_valid_feature_name(c.name);
    EXPECT_EQ(valid, c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
}

TEST(LintError, DisplayTexts) {
  EXPECT_EQ(LintError::language_not_found(Language::En).display_text(), "Language not found: En");
  EXPECT_EQ(LintError::cancelled().display_text(), "Lint was cancelled by caller");
  EXPECT_EQ(LintError::tokenization_failed(dravik_shared::TokenizerError::tokenize_error("x"))
                .display_text(),
            "Tokenize error: x");
  EXPECT_EQ(LintError::check_error("a\"b\\c\td\n漢字\x01\u3000").display_text(),
            "Check failed: \"a\\\"b\\\\c\\td\\n漢字\\u{1}\\u{3000}\"");
}

}  // namespace
}  // namespace dravik_lint_core
