#include "kovo_unicode/utf.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kovo::unicode
