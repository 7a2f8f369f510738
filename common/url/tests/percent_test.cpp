/*
 * Table test of percent_decode over well-formed, mixed-case, truncated and non-hex escapes.
 */
#include "common/url/percent.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentDecode, DecodesWellFormedEscapesAndKeepsMalformedOnesAsText) {
  struct Case {
    const char* in;
    std::string out;
  };
  // The "%00x" row gives its expected string an explicit length, because the decoded NUL would
  // otherwise end it.
  const Case cases[] = {
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%E6%97%A5", "\xE6\x97\xA5"},
      {"%e6%97%a5", "\xE6\x97\xA5"},
      {"a+b", "a+b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%2541", "%41"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(kovo::url::percent_decode(c.in), c.out) << c.in;
}

}  // namespace
