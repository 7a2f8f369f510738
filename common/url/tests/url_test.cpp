/*
 * Checks what parse_url returns for sample addresses. A successful result exposes lower-cased
 * scheme and host, an optional port, path, query, fragment and userinfo, plus origin(),
 * host_port(), serialize() and is_loopback(); a refused address gives an error with a non-empty
 * message. It also checks the free helpers is_loopback_host and is_https_or_loopback_http.
 */
#include "common/url/url.h"

#include <gtest/gtest.h>

namespace {

using kovo::url::parse_url;

// Port 443 matches the https default, so port stays empty while port_or_default() still gives 443,
// and serialize() writes no port.
TEST(ParseUrl, LowersSchemeAndHostAndDropsDefaultPort) {
  auto r = parse_url("HTTPS://Api.Example.COM:443/2.0?a=1#f");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->scheme, "https");
  EXPECT_EQ(r->host, "api.example.com");
  EXPECT_FALSE(r->port);
  EXPECT_EQ(r->port_or_default(), 443);
  EXPECT_EQ(r->path, "/2.0");
  EXPECT_EQ(r->query, "a=1");
  EXPECT_EQ(r->serialize(), "https://api.example.com/2.0?a=1#f");
}

TEST(ParseUrl, OriginAndGraphStyleUrls) {
  auto r = parse_url("HTTPS://Graph.Example:443/v1.0/me?$top=5#frag");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->host, "graph.example");
  EXPECT_FALSE(r->port);
  EXPECT_EQ(r->path, "/v1.0/me");
  EXPECT_EQ(r->query, "$top=5");
  EXPECT_EQ(r->fragment, "frag");
  // origin() is scheme and host only, with no path, query or fragment.
  EXPECT_EQ(r->origin(), "https://graph.example");
  EXPECT_EQ(r->serialize(), "https://graph.example/v1.0/me?$top=5#frag");
  auto with_user = parse_url("http://u:p@127.0.0.1:8400/cb");
  ASSERT_TRUE(with_user.ok()) << with_user.error();
  EXPECT_EQ(with_user->userinfo, "u:p");
  // origin() leaves out the userinfo but keeps the explicit port 8400; serialize() keeps both.
  EXPECT_EQ(with_user->origin(), "http://127.0.0.1:8400");
  EXPECT_EQ(with_user->serialize(), "http://u:p@127.0.0.1:8400/cb");
}

TEST(ParseUrl, AnySchemeParses) {
  // Refusing a scheme is the caller's decision, not the parser's.
  auto r = parse_url("ftp://x/");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->scheme, "ftp");
  // The scheme is accepted, and port_or_default() reports 21 for it.
  EXPECT_EQ(r->port_or_default(), 21);
}

TEST(ParseUrl, EscapesWhatAPathOrQueryMayNotHold) {
  auto r = parse_url("http://127.0.0.1:8400/a b/\xE5\xA5\x91/{x}?x=<y>{z}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->port, 8400);
  EXPECT_EQ(r->path, "/a%20b/%E5%A5%91/%7Bx%7D");
  // Spaces, non-ASCII bytes and braces are percent-escaped in the path; in the query only the
  // angle brackets are escaped and the braces stay as written.
  EXPECT_EQ(r->query, "x=%3Cy%3E{z}");
  EXPECT_TRUE(r->is_loopback());
}

TEST(ParseUrl, PortsPathsAndIpv6) {
  auto r = parse_url("http://localhost:8080/callback");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->host_port(), "localhost:8080");
  // An address with no path gets "/" as its path.
  EXPECT_EQ(parse_url("http://h")->path, "/");
  // An IPv6 host keeps its brackets in host_port().
  EXPECT_EQ(parse_url("http://[::1]:9/x")->host_port(), "[::1]:9");
  EXPECT_EQ(parse_url("http://h/a b")->path, "/a%20b");
  // For a scheme with no known default port, port_or_default() is empty.
  EXPECT_FALSE(parse_url("custom://h/x")->port_or_default());
}

TEST(ParseUrl, BackslashEndsTheAuthority) {
  // The backslash ends the host, so the "@" after it is part of the path rather than a userinfo
  // separator, and backslashes in the path come back as slashes.
  auto r = parse_url("https://evil.example\\@api.example.com/x\\y");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->host, "evil.example");
  EXPECT_EQ(r->path, "/@api.example.com/x/y");
}

TEST(ParseUrl, Rejects) {
  // Refused inputs cover empty text, no scheme, an empty host, a port over 65535, a port with a
  // letter, an unclosed IPv6 bracket, and a scheme with no "//".
  for (const char* bad : {"", "/relative", "no scheme", "graph.example/me", "http://", "http://h:99999/", "http://h:1x/",
                          "http://[::1/", "mailto:x"}) {
    auto r = parse_url(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.error().empty()) << bad;
  }
}

TEST(Loopback, Hosts) {
  EXPECT_TRUE(kovo::url::is_loopback_host("127.0.0.1"));
  EXPECT_TRUE(kovo::url::is_loopback_host("localhost"));
  EXPECT_TRUE(kovo::url::is_loopback_host("[::1]"));
  EXPECT_FALSE(kovo::url::is_loopback_host("127.example.com"));
  EXPECT_FALSE(kovo::url::is_loopback_host("10.0.0.1"));
  EXPECT_FALSE(kovo::url::is_loopback_host("127.0.0.1.evil.example"));
  EXPECT_TRUE(parse_url("http://[::1]:5/")->is_loopback());
  EXPECT_FALSE(parse_url("http://127.0.0.1.evil.example/")->is_loopback());
  EXPECT_FALSE(parse_url("http://example.com/")->is_loopback());
}

}  // namespace

TEST(DownloadAddress, HttpsOrLoopbackHttpOnly) {
  for (const char* ok : {"https://hub.example/o/r", "http://127.0.0.1:8080/x", "http://localhost/x", "http://[::1]:9/"})
    EXPECT_TRUE(kovo::url::is_https_or_loopback_http(ok)) << ok;
  // Plain http to a non-loopback host, a loopback-looking prefix, another scheme, https with
  // userinfo, and text that does not parse are all refused.
  for (const char* bad : {"http://example.com", "http://127.0.0.1.example.com:80", "ftp://127.0.0.1",
                          "https://user:pw@hub.example/", "not a url"})
    EXPECT_FALSE(kovo::url::is_https_or_loopback_http(bad)) << bad;
}
