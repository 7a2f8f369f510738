#pragma once
// The http/https URL subset the cloud clients need: parsing an absolute URL
// into its parts, application/x-www-form-urlencoded writing and reading, and
// percent-encoding of one path segment.
//
//   auto u = kovo::url::Url::parse("https://graph.example/v1.0/me?$top=5");
//   // u->host == "graph.example", u->path == "/v1.0/me", u->query == "$top=5"
//   std::string q = kovo::url::form_encode({{"scope", "a b"}});  // "scope=a+b"
//
// Only "http" and "https" parse; user info is refused. Characters that a path
// or query may not hold (controls, space, non-ASCII, '"', '<', '>', '`', '{',
// '}') are percent-encoded by parse(), as the URL standard does.
//
// Thread safety: pure functions and value types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo::url {

struct Url {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::optional<uint16_t> port;  // absent when not given or the scheme's default
  std::string path;    // begins with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The parser's error text when `text` is not an absolute http(s) URL.
  struct Error {
    std::string message;
  };
  static std::optional<Url> parse(std::string_view text, Error* error = nullptr);

  uint16_t port_or_default() const { return port ? *port : (scheme == "https" ? 443 : 80); }
  // scheme://host[:port]
  std::string origin() const;
  // The whole URL, serialised.
  std::string text() const;
  // True for 127.0.0.0/8, ::1 and "localhost".
  bool is_loopback() const;
};

// application/x-www-form-urlencoded serialisation of one name or value:
// ASCII letters, digits, '*', '-', '.', '_' kept, space as '+', every other
// byte as %XX with upper-case digits.
void form_encode_append(std::string& out, std::string_view text);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Splits a query (or form body) at '&', each pair at its first '=', with '+'
// as space and %XX decoded; invalid UTF-8 becomes U+FFFD. Empty pieces are
// skipped.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

// One RFC 3986 path segment: unreserved characters, sub-delimiters, ':' and
// '@' kept; every other byte (so '/', '?', '#', '%', space, non-ASCII) as %XX.
std::string encode_path_segment(std::string_view text);

}  // namespace kovo::url
