/*
 * Table-driven tests of both escape rewrites: each escape form, runs of escaped backslashes,
 * malformed escapes that stay unchanged, and JavaScript surrogate pairs and pair classes joined
 * into code points or ranges. Two further tests compile the rewritten text with Regex to show that
 * joined ranges match astral characters, that a lone surrogate is refused at compile time, and
 * that Options::rust_escapes applies the rewrite.
 */
#include "kovo_regex/escapes.h"

#include <gtest/gtest.h>

#include "kovo_regex/regex.h"

namespace kovo::regex {
namespace {

// A pattern text and what the rewrite makes of it.
struct Case {
  const char* in;
  const char* out;
};

TEST(CodePointEscapes, Rewrites) {
  const Case cases[] = {
      {R"([\u{3000}\s])", R"([\x{3000}\s])"},
      {R"(\u3000)", R"(\x{3000})"},
      {R"(\U{1F600})", R"(\x{1F600})"},
      {R"(\U0001F600)", R"(\x{0001F600})"},
      {R"(\\u{41})", R"(\\u{41})"},           // escaped backslash stays literal
      {R"(\\\u{41})", R"(\\\x{41})"},
      {R"(\u{})", R"(\u{})"},                  // not an escape we know: untouched
      {R"(\u12)", R"(\u12)"},
      {R"(\d+\.)", R"(\d+\.)"},
      {"第\\u{4E00}", "第\\x{4E00}"},
      {"trailing\\", "trailing\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_code_point_escapes(c.in), c.out) << c.in;
}

TEST(CodePointEscapes, JavaScriptSurrogatePairsJoin) {
  // A lead and a trail join as 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00); for D842 and
  // DFB7 that is 0x10000 + 0x10800 + 0x3B7 = 0x20BB7. A trail that is not the full DC00-DFFF range
  // gives one range or code point per lead.
  const Case cases[] = {
      {R"(\uD842\uDFB7)", R"(\x{20BB7})"},
      {R"(\ud83d\ude00+)", R"(\x{1F600}+)"},
      {R"([\uD840-\uD87F][\uDC00-\uDFFF])", R"([\x{20000}-\x{2FFFF}])"},
      {R"(a[\uD800-\uDBFF][\uDC00-\uDFFF]b)", R"(a[\x{10000}-\x{10FFFF}]b)"},
      {R"(\uD842[\uDC00-\uDC01])", R"([\x{20800}-\x{20801}])"},
      {R"([\uD842-\uD843]\uDC00)", R"([\x{20800}\x{20C00}])"},
      {R"([\uD840\uD842-\uD843][\uDC00-\uDFFF])", R"([\x{20000}-\x{203FF}\x{20800}-\x{20FFF}])"},
      {R"([x\uD842\uDFB7])", R"([x\x{20BB7}])"},  // a pair inside a class
      {R"(\u3042\uD842\uDFB7\u{3000})", R"(\x{3042}\x{20BB7}\x{3000})"},
      // Halves that make no pair stay escapes, in their order.
      {R"(\uD842)", R"(\x{D842})"},
      {R"(\uDFB7\uD842)", R"(\x{DFB7}\x{D842})"},
      {R"(\uD842x\uDFB7)", R"(\x{D842}x\x{DFB7})"},
      {R"([\uD840-\uD87F])", R"([\x{D840}-\x{D87F}])"},
      {R"([^\uD840-\uD87F][\uDC00-\uDFFF])", R"([^\x{D840}-\x{D87F}][\x{DC00}-\x{DFFF}])"},
      {R"([\uD840-\uDC00][\uDC00-\uDFFF])", R"([\x{D840}-\x{DC00}][\x{DC00}-\x{DFFF}])"},
      {R"(\\uD842\uDFB7)", R"(\\uD842\x{DFB7})"},  // escaped backslash: no escape
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_javascript_escapes(c.in), c.out) << c.in;
  // Without the JavaScript reading nothing is joined.
  EXPECT_EQ(rewrite_code_point_escapes(R"(\uD842\uDFB7)"), R"(\x{D842}\x{DFB7})");
}

TEST(CodePointEscapes, JoinedPairsMatchTheAstralCharacters) {
  auto range = Regex::compile(rewrite_javascript_escapes(R"(^[\uD840-\uD87F][\uDC00-\uDFFF]+$)"));
  ASSERT_TRUE(range.ok()) << range.error().message;
  // The rewritten pattern is ^[\x{20000}-\x{2FFFF}]+$, so the '+' now repeats whole astral
  // characters, and both characters here lie in that range.
  EXPECT_TRUE(range.value().search("\U00020BB7\U0002A6B2"));  // 𠮷 and 𪚲
  // A character from the Basic Multilingual Plane and U+1F600 both lie outside 0x20000–0x2FFFF.
  EXPECT_FALSE(range.value().search("吉"));
  EXPECT_FALSE(range.value().search("\U0001F600"));
  // A lone lead stays as \x{D842}, a surrogate code point that PCRE2 refuses in UTF mode.
  auto lone = Regex::compile(rewrite_javascript_escapes(R"(\uD842)"));
  ASSERT_FALSE(lone.ok());
  EXPECT_NE(lone.error().message.find("disallowed Unicode code point"), std::string::npos) << lone.error().message;
}

TEST(CodePointEscapes, CompileOptionUsesRewrite) {
  auto result = Regex::compile(R"(^[\u{FF10}-\u{FF19}]+$)", Options{.rust_escapes = true});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_TRUE(result.value().search("１２"));
  EXPECT_FALSE(result.value().search("12"));
}

}  // namespace
}  // namespace kovo::regex
