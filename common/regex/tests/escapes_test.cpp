#include "kovo_regex/escapes.h"

#include <gtest/gtest.h>

#include "kovo_regex/regex.h"

namespace kovo::regex {
namespace {

TEST(CodePointEscapes, Rewrites) {
  struct Case {
    const char* in;
    const char* out;
  };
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

TEST(CodePointEscapes, CompileOptionUsesRewrite) {
  auto result = Regex::compile(R"(^[\u{FF10}-\u{FF19}]+$)", Options{.rust_escapes = true});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_TRUE(result.value().search("１２"));
  EXPECT_FALSE(result.value().search("12"));
}

}  // namespace
}  // namespace kovo::regex
