#include "kovo_unicode/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "kovo_unicode/utf8_step.h"

namespace kovo::unicode {
namespace {

TEST(Utf8, ValidationCases) {
  struct Case { std::string_view bytes; bool valid; };
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"\xE6\x9C\xAC", true},          // 本
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xEF\xBF\xBD", true},          // a literal U+FFFD
      {"\xC0\xAF", false},             // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xE6\x9C", false},             // truncated
      {"\xFF", false},
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, Utf16LengthCountsAstralAsTwo) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xE6\x9C\xAC"), 1u);
  EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80" "b"), 4u);
  // Ill-formed text is counted by its lead bytes.
  EXPECT_EQ(utf16_length("\xE6\x97"), 1u);
  EXPECT_EQ(utf16_length("\x80\x80"), 0u);
  EXPECT_EQ(utf16_length("\xF8"), 2u);
}

TEST(Utf8, SanitizeReplacesEachBadSequence) {
  EXPECT_EQ(sanitize_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(sanitize_utf8("\xE6\x9C\xAC"), "\xE6\x9C\xAC");
}

TEST(WhiteSpace, TrimsUnicodeSpacesIncludingIdeographic) {
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 720\t\xE3\x80\x80"), "720");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_TRUE(is_blank("\xC2\xA0\n"));
  EXPECT_FALSE(is_blank("x"));
  EXPECT_EQ(trim_leading_white_space("  a "), "a ");
}

TEST(Ascii, HexDigitValuesInEitherCase) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xC3'}) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ignore_ascii_case("Wingdings", "wINGDINGS"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x84", "\xC3\xA4"));
  EXPECT_EQ(to_ascii_lower("MajorEastAsia"), "majoreastasia");
}

TEST(Utf8Step, StrictDecodingRefusesWhatTheLenientOneReplaces) {
  struct Case {
    std::string_view bytes;
    std::optional<char32_t> scalar;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xE6\x97\xA5x", 0x65E5, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},   // a literal U+FFFD is well formed
      {"\xC0\xAF", std::nullopt, 0},  // overlong
      {"\xED\xA0\x80", std::nullopt, 0},  // surrogate
      {"\xF4\x90\x80\x80", std::nullopt, 0},  // above U+10FFFF
      {"\xE6\x97", std::nullopt, 0},  // truncated
      {"\x80", std::nullopt, 0},       // stray continuation byte
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8_strict(c.bytes, pos), c.scalar) << c.bytes;
    EXPECT_EQ(pos, c.length) << c.bytes;
    std::size_t lenient = 0;
    EXPECT_EQ(decode_utf8(c.bytes, lenient), c.scalar.value_or(kReplacementCharacter)) << c.bytes;
    EXPECT_EQ(lenient, std::max<std::size_t>(c.length, 1)) << c.bytes;
  }
}

TEST(Utf8Step, SequenceLengthsAndCounts) {
  EXPECT_EQ(utf8_sequence_length('a'), 1u);
  EXPECT_EQ(utf8_sequence_length(0xC3), 2u);
  EXPECT_EQ(utf8_sequence_length(0xE6), 3u);
  EXPECT_EQ(utf8_sequence_length(0xF0), 4u);
  EXPECT_EQ(utf8_sequence_length(0x80), 1u);  // a walk still advances
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a\xE6\x97\xA5\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(count_code_points("\x80\x80"), 0u);
}


// Boundary, overlong, surrogate, out-of-range and truncated sequences from the
// well-known decoder stress vectors, read by the refusing and by the loose
// decoder. `loose` is what the loose one yields and `loose_length` how far it
// steps; a refused sequence has no scalar and strict length 0.
TEST(Utf8Step, StressVectorsForTheStrictAndTheLooseDecoder) {
  struct Case {
    std::string_view bytes;
    std::optional<char32_t> strict;
    std::size_t strict_length;
    char32_t loose;
    std::size_t loose_length;
  };
  constexpr char32_t kBad = kReplacementCharacter;
  const Case cases[] = {
      // First and last scalar of each length.
      {std::string_view("\x00", 1), U'\0', 1, U'\0', 1},
      {"\x7F", 0x7F, 1, 0x7F, 1},
      {"\xC2\x80", 0x80, 2, 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2, 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3, 0x800, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 0x10FFFF, 4},
      {"\xEE\x80\x80", 0xE000, 3, 0xE000, 3},    // just after the surrogates
      {"\xEF\xBF\xBE", 0xFFFE, 3, 0xFFFE, 3},    // a noncharacter is still a scalar
      // Overlong forms of "/" and the largest overlong of each length.
      {"\xC0\xAF", std::nullopt, 0, 0x2F, 2},
      {"\xE0\x80\xAF", std::nullopt, 0, 0x2F, 3},
      {"\xF0\x80\x80\xAF", std::nullopt, 0, 0x2F, 4},
      {"\xC1\xBF", std::nullopt, 0, 0x7F, 2},
      {"\xE0\x9F\xBF", std::nullopt, 0, 0x7FF, 3},
      {"\xF0\x8F\xBF\xBF", std::nullopt, 0, 0xFFFF, 4},
      {"\xC0\x80", std::nullopt, 0, U'\0', 2},
      // Single and paired surrogates.
      {"\xED\xA0\x80", std::nullopt, 0, 0xD800, 3},
      {"\xED\xAD\xBF", std::nullopt, 0, 0xDB7F, 3},
      {"\xED\xBF\xBF", std::nullopt, 0, 0xDFFF, 3},
      {"\xED\xA0\x80\xED\xB0\x80", std::nullopt, 0, 0xD800, 3},
      // Above U+10FFFF, and the retired five- and six-byte forms.
      {"\xF4\x90\x80\x80", std::nullopt, 0, 0x110000, 4},
      {"\xF7\xBF\xBF\xBF", std::nullopt, 0, 0x1FFFFF, 4},
      {"\xF8\x88\x80\x80\x80", std::nullopt, 0, kBad, 1},
      {"\xFC\x84\x80\x80\x80\x80", std::nullopt, 0, kBad, 1},
      {"\xFE", std::nullopt, 0, kBad, 1},
      {"\xFF", std::nullopt, 0, kBad, 1},
      // Continuation bytes where a lead belongs.
      {"\x80", std::nullopt, 0, kBad, 1},
      {"\xBF\x80", std::nullopt, 0, kBad, 1},
      // Sequences cut short, at the end or by a byte that is no continuation.
      {"\xC2", std::nullopt, 0, kBad, 1},
      {"\xE0\xA0", std::nullopt, 0, kBad, 1},
      {"\xF0\x90\x80", std::nullopt, 0, kBad, 1},
      {"\xE6\x97" "a", std::nullopt, 0, kBad, 1},
      {"\xF0\x9F\x98" "a", std::nullopt, 0, kBad, 1},
      {"\xC2\xC2\x80", std::nullopt, 0, kBad, 1},
  };
  for (const Case& c : cases) {
    std::size_t strict_pos = 0;
    EXPECT_EQ(decode_utf8_strict(c.bytes, strict_pos), c.strict) << testing::PrintToString(c.bytes);
    EXPECT_EQ(strict_pos, c.strict_length) << testing::PrintToString(c.bytes);
    std::size_t loose_pos = 0;
    EXPECT_EQ(decode_utf8_loose(c.bytes, loose_pos), c.loose) << testing::PrintToString(c.bytes);
    EXPECT_EQ(loose_pos, c.loose_length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Step, DecodingStartsAtTheGivenPosition) {
  const std::string_view text = "a\xE6\x97\xA5\xF0\x9F\x98\x80";
  std::size_t pos = 1;
  EXPECT_EQ(decode_utf8_strict(text, pos), char32_t{0x65E5});
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(decode_utf8_loose(text, pos), char32_t{0x1F600});
  EXPECT_EQ(pos, 8u);
}

TEST(Utf8Step, WholeTextToScalarsRefusesAnyBadSequence) {
  EXPECT_EQ(to_utf32_strict(""), std::u32string());
  EXPECT_EQ(to_utf32_strict("a\xE6\x97\xA5\xF0\x9F\x98\x80"), (std::u32string{U'a', 0x65E5, 0x1F600}));
  for (std::string_view bad : {"a\xC0\xAF", "\xED\xA0\x80", "\xE6\x97", "x\x80y", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(to_utf32_strict(bad), std::nullopt) << testing::PrintToString(bad);
  }
  EXPECT_EQ(from_utf32(U"a\u65E5\U0001F600"), "a\xE6\x97\xA5\xF0\x9F\x98\x80");
  EXPECT_EQ(from_utf32(U""), "");
}

TEST(Utf8Step, BoundariesForwardsAndBackwards) {
  const std::string_view text = "a\xE6\x97\xA5\xF0\x9F\x98\x80" "b";  // a 日 U+1F600 b
  EXPECT_TRUE(is_scalar_boundary(text, 0));
  EXPECT_TRUE(is_scalar_boundary(text, 1));
  EXPECT_FALSE(is_scalar_boundary(text, 2));
  EXPECT_FALSE(is_scalar_boundary(text, 7));
  EXPECT_TRUE(is_scalar_boundary(text, 8));
  EXPECT_TRUE(is_scalar_boundary(text, text.size()));
  EXPECT_FALSE(is_scalar_boundary(text, text.size() + 1));

  EXPECT_EQ(next_scalar_start(text, 0), 1u);
  EXPECT_EQ(next_scalar_start(text, 1), 4u);
  EXPECT_EQ(next_scalar_start(text, 4), 8u);
  EXPECT_EQ(next_scalar_start(text, 8), 9u);
  EXPECT_EQ(next_scalar_start(text, 2), 4u);  // from inside a sequence, to the next lead
  EXPECT_EQ(next_scalar_start("\x80\x80\x80", 0), 3u);
  EXPECT_EQ(next_scalar_start(text, text.size()), text.size() + 1);  // a walk past the end still advances

  EXPECT_EQ(last_scalars_start(text, 0), text.size());
  EXPECT_EQ(last_scalars_start(text, 1), 8u);
  EXPECT_EQ(last_scalars_start(text, 2), 4u);
  EXPECT_EQ(last_scalars_start(text, 4), 0u);
  EXPECT_EQ(last_scalars_start(text, 9), 0u);
  EXPECT_EQ(last_scalars_start("", 1), 0u);
  EXPECT_EQ(last_scalars_start("\x80\x80", 1), 0u);  // no lead byte at all
}

TEST(Utf8, DecodedScalarCountTakesEachBadByteAsOne) {
  EXPECT_EQ(count_decoded_scalars(""), 0u);
  EXPECT_EQ(count_decoded_scalars("a\xE6\x97\xA5\xF0\x9F\x98\x80"), 3u);
  // A cut sequence is two bad bytes here, one lead byte to the code point count.
  EXPECT_EQ(count_decoded_scalars("\xE6\x97"), 2u);
  EXPECT_EQ(count_code_points("\xE6\x97"), 1u);
  EXPECT_EQ(count_decoded_scalars("\x80\x80"), 2u);
}

TEST(Utf16, ConvertsBothWaysWithPairsAndReplacements) {
  EXPECT_EQ(to_utf16("a\xE6\x97\xA5\xF0\x9F\x98\x80"), (std::u16string{u'a', 0x65E5, 0xD83D, 0xDE00}));
  EXPECT_EQ(to_utf16("\xF4\x8F\xBF\xBF"), (std::u16string{0xDBFF, 0xDFFF}));
  EXPECT_EQ(to_utf16("a\xFF" "b\xED\xA0\x80"), (std::u16string{u'a', 0xFFFD, u'b', 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(from_utf16(u"a\u65E5\U0001F600"), "a\xE6\x97\xA5\xF0\x9F\x98\x80");
  const std::u16string lone = {0xD83D, u'x', 0xDE00};
  EXPECT_EQ(from_utf16(lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  EXPECT_EQ(from_utf16(std::u16string{0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
  EXPECT_EQ(from_utf16(std::u16string{0xD83D}), "\xEF\xBF\xBD");                     // cut at the end
  EXPECT_EQ(from_utf16(to_utf16("\xE6\x97\xA5\xE6\x9C\xAC")), "\xE6\x97\xA5\xE6\x9C\xAC");
}

}  // namespace
}  // namespace kovo::unicode
