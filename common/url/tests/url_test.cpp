#include "common/url/url.h"

#include <gtest/gtest.h>

namespace kovo::url {
namespace {

TEST(UrlParse, SplitsParts) {
  auto u = Url::parse("HTTPS://Graph.Example:443/v1.0/me?$top=5#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "graph.example");
  EXPECT_FALSE(u->port);
  EXPECT_EQ(u->path, "/v1.0/me");
  EXPECT_EQ(*u->query, "$top=5");
  EXPECT_EQ(*u->fragment, "frag");
  EXPECT_EQ(u->origin(), "https://graph.example");
}

TEST(UrlParse, PortAndEscapes) {
  auto u = Url::parse("http://127.0.0.1:8400/a b/\xE5\xA5\x91?x=<y>");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u->port, 8400);
  EXPECT_EQ(u->path, "/a%20b/%E5%A5%91");
  EXPECT_EQ(*u->query, "x=%3Cy%3E");
  EXPECT_TRUE(u->is_loopback());
  EXPECT_EQ(Url::parse("http://localhost")->path, "/");
}

TEST(UrlParse, Refusals) {
  for (const char* bad : {"", "/me", "graph.example/me", "ftp://x/", "http://", "http://u:p@host/", "http://h:99999/",
                          "http://h:1x/", "mailto:x"}) {
    Url::Error e;
    EXPECT_FALSE(Url::parse(bad, &e)) << bad;
    EXPECT_FALSE(e.message.empty()) << bad;
  }
}

TEST(UrlParse, Loopback) {
  EXPECT_TRUE(Url::parse("http://[::1]:5/")->is_loopback());
  EXPECT_FALSE(Url::parse("http://127.0.0.1.evil.example/")->is_loopback());
  EXPECT_FALSE(Url::parse("http://example.com/")->is_loopback());
}

TEST(FormEncoding, EncodesAndDecodes) {
  EXPECT_EQ(form_encode({{"redirect_uri", "http://localhost"}, {"scope", "a b"}, {"$top", "0"}, {"e", ""}}),
            "redirect_uri=http%3A%2F%2Flocalhost&scope=a+b&%24top=0&e=");
  auto pairs = form_decode("%24skiptoken=abc%2Bd&a=x+y&&b&c=%FF");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].first, "$skiptoken");
  EXPECT_EQ(pairs[0].second, "abc+d");
  EXPECT_EQ(pairs[1].second, "x y");
  EXPECT_EQ(pairs[2].first, "b");
  EXPECT_EQ(pairs[3].second, "\xEF\xBF\xBD");
}

TEST(PathSegment, KeepsOneSegment) {
  EXPECT_EQ(encode_path_segment("a b#c/d?e%f"), "a%20b%23c%2Fd%3Fe%25f");
  EXPECT_EQ(encode_path_segment("search(q='it''s')"), "search(q='it''s')");
  EXPECT_EQ(encode_path_segment("<&>"), "%3C&%3E");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("01ABC!"), "01ABC!");
}

}  // namespace
}  // namespace kovo::url
