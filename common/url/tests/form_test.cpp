#include "common/url/form.h"

#include <gtest/gtest.h>

namespace {

TEST(PathSegment, KeepsUnreservedAndEscapesTheRest) {
  EXPECT_EQ(kovo::url::encode_path_segment("12345"), "12345");
  EXPECT_EQ(kovo::url::encode_path_segment("a/b?c#d"), "a%2Fb%3Fc%23d");
  EXPECT_EQ(kovo::url::encode_path_segment("-._~ +"), "-._~%20%2B");
  EXPECT_EQ(kovo::url::encode_path_segment("\xE6\x97\xA5"), "%E6%97%A5");
}

TEST(FormEncode, SerializerTable) {
  EXPECT_EQ(kovo::url::form_encode("a b&c"), "a+b%26c");
  EXPECT_EQ(kovo::url::form_encode("*-._~,:/"), "*-._%7E%2C%3A%2F");
  EXPECT_EQ(kovo::url::form_serialize({{"q", "x y"}, {"n", "0"}}), "q=x+y&n=0");
  EXPECT_EQ(kovo::url::form_serialize({}), "");
}

TEST(FormParse, DecodesPlusAndEscapesInOrder) {
  kovo::url::FormPairs p = kovo::url::form_parse("code=a+b%21&state=s&&code=second&flag");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"code", "a b!"}));
  EXPECT_EQ(p[1].second, "s");
  EXPECT_EQ(p[2].second, "second");
  EXPECT_EQ(p[3], (std::pair<std::string, std::string>{"flag", ""}));
}

}  // namespace
