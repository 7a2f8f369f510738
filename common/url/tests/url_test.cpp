#include "common/url/url.h"

#include <gtest/gtest.h>

namespace {

using kovo::url::parse_url;

TEST(ParseUrl, LowersSchemeAndHostAndDropsDefaultPort) {
  auto r = parse_url("HTTPS://Api.Example.COM:443/2.0?a=1#f");
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->scheme, "https");
  EXPECT_EQ(r.url->host, "api.example.com");
  EXPECT_FALSE(r.url->port);
  EXPECT_EQ(r.url->port_or_default(), 443);
  EXPECT_EQ(r.url->path, "/2.0");
  EXPECT_EQ(r.url->query, "a=1");
  EXPECT_EQ(r.url->serialize(), "https://api.example.com/2.0?a=1#f");
}

TEST(ParseUrl, PortsPathsAndIpv6) {
  auto r = parse_url("http://localhost:8080/callback");
  ASSERT_TRUE(r.url);
  EXPECT_EQ(r.url->host_port(), "localhost:8080");
  EXPECT_EQ(parse_url("http://h").url->path, "/");
  EXPECT_EQ(parse_url("http://[::1]:9/x").url->host_port(), "[::1]:9");
  EXPECT_EQ(parse_url("http://h/a b").url->path, "/a%20b");
  EXPECT_FALSE(parse_url("custom://h/x").url->port_or_default());
}

TEST(ParseUrl, BackslashEndsTheAuthority) {
  auto r = parse_url("https://evil.example\\@api.example.com/x\\y");
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->host, "evil.example");
  EXPECT_EQ(r.url->path, "/@api.example.com/x/y");
}

TEST(ParseUrl, Rejects) {
  for (const char* bad : {"", "/relative", "no scheme", "http://", "http://h:99999/", "http://h:1x/", "http://[::1/"}) {
    auto r = parse_url(bad);
    EXPECT_FALSE(r.url) << bad;
    EXPECT_FALSE(r.error.empty()) << bad;
  }
}

TEST(Loopback, Hosts) {
  EXPECT_TRUE(kovo::url::is_loopback_host("127.0.0.1"));
  EXPECT_TRUE(kovo::url::is_loopback_host("localhost"));
  EXPECT_TRUE(kovo::url::is_loopback_host("[::1]"));
  EXPECT_FALSE(kovo::url::is_loopback_host("127.example.com"));
  EXPECT_FALSE(kovo::url::is_loopback_host("10.0.0.1"));
}

}  // namespace
