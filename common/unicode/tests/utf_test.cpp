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

}  // namespace
}  // namespace kovo::unicode
