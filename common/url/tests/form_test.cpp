/*
 * Table tests for encode_path_segment under both SegmentChars sets, and for form_encode,
 * form_serialize and form_parse. Each row pairs input text with the escaped or decoded text it
 * should give.
 */
#include "common/url/form.h"

#include <gtest/gtest.h>

namespace {

using kovo::url::SegmentChars;

TEST(PathSegment, KeepsUnreservedAndEscapesTheRest) {
  struct Case {
    const char* text;
    const char* unreserved;
    const char* path_chars;
  };
  // The two columns differ only in sub-delimiters, ':' and '@'. '/', '?', '#', '%' and the space
  // are escaped in both, and only an exact "." or ".." is escaped whole.
  const Case cases[] = {
      {"12345", "12345", "12345"},
      {"a/b?c#d", "a%2Fb%3Fc%23d", "a%2Fb%3Fc%23d"},
      {"-._~ +", "-._~%20%2B", "-._~%20+"},
      {"\xE6\x97\xA5", "%E6%97%A5", "%E6%97%A5"},
      {"a b#c/d?e%f", "a%20b%23c%2Fd%3Fe%25f", "a%20b%23c%2Fd%3Fe%25f"},
      {"search(q='it''s')", "search%28q%3D%27it%27%27s%27%29", "search(q='it''s')"},
      {"<&>", "%3C%26%3E", "%3C&%3E"},
      {"01ABC!", "01ABC%21", "01ABC!"},
      {"b!01:x@y,z;$", "b%2101%3Ax%40y%2Cz%3B%24", "b!01:x@y,z;$"},
      {".", "%2E", "%2E"},
      {"..", "%2E%2E", "%2E%2E"},
      {"...", "...", "..."},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kovo::url::encode_path_segment(c.text, SegmentChars::kUnreserved), c.unreserved) << c.text;
    EXPECT_EQ(kovo::url::encode_path_segment(c.text, SegmentChars::kPathChars), c.path_chars) << c.text;
  }
}

TEST(FormEncode, SpacesBecomePlusAndOtherReservedBytesAreEscaped) {
  EXPECT_EQ(kovo::url::form_encode("a b&c"), "a+b%26c");
  // '~' is escaped here though path segments keep it, since form_encode keeps only letters,
  // digits, '*', '-', '.' and '_'.
  EXPECT_EQ(kovo::url::form_encode("*-._~,:/"), "*-._%7E%2C%3A%2F");
  EXPECT_EQ(kovo::url::form_serialize({{"q", "x y"}, {"n", "0"}}), "q=x+y&n=0");
  EXPECT_EQ(kovo::url::form_serialize({}), "");
  // An empty value still gets its '=', and the '$' in a name is escaped.
  EXPECT_EQ(kovo::url::form_serialize(
                {{"redirect_uri", "http://localhost"}, {"scope", "a b"}, {"$top", "0"}, {"e", ""}}),
            "redirect_uri=http%3A%2F%2Flocalhost&scope=a+b&%24top=0&e=");
}

TEST(FormParse, DecodesPlusAndEscapesInOrder) {
  // The "&&" gives an empty piece that is dropped, so four pairs remain, with both "code" entries
  // in order.
  kovo::url::FormPairs p = kovo::url::form_parse("code=a+b%21&state=s&&code=second&flag");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"code", "a b!"}));
  EXPECT_EQ(p[1].second, "s");
  EXPECT_EQ(p[2].second, "second");
  EXPECT_EQ(p[3], (std::pair<std::string, std::string>{"flag", ""}));
}

TEST(FormParse, EscapedPlusAndInvalidUtf8) {
  // "%2B" decodes to '+' and not to a space. The lone escapes %FF and %80 become U+FFFD once
  // sanitized.
  kovo::url::FormPairs p = kovo::url::form_parse("%24skiptoken=abc%2Bd&a=x+y&&b&c=%FF&%E6%97%A5=%80");
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"$skiptoken", "abc+d"}));
  EXPECT_EQ(p[1].second, "x y");
  EXPECT_EQ(p[2], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(p[3].second, "\xEF\xBF\xBD");
  EXPECT_EQ(p[4], (std::pair<std::string, std::string>{"\xE6\x97\xA5", "\xEF\xBF\xBD"}));
}

}  // namespace
