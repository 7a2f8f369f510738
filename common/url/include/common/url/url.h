#pragma once
// The absolute-URL subset the cloud clients use: scheme "://" authority
// path [? query] [# fragment]. Schemes and hosts are lowered as parsing
// normalises them; a missing path is "/"; spaces, controls and non-ASCII
// bytes of the path and query are percent-encoded as the URL is written.
// Any scheme and user info parse: a caller that sends only to http(s) hosts
// without credentials in the URL checks `scheme` and `userinfo` itself.
//
//   kovo::url::ParseResult r = kovo::url::parse_url("https://API.example.com/2.0");
//   r->host == "api.example.com"; r->port_or_default() == 443;
//
// Thread safety: pure functions and value types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result/result.h"

namespace kovo::url {

struct Url {
  std::string scheme;               // lower case, without ":"
  std::string userinfo;             // before "@", kept as written
  std::string host;                 // lower case; IPv6 keeps its brackets
  std::optional<uint16_t> port;     // only when written and not the scheme default
  std::string path;                 // begins with "/"
  std::optional<std::string> query; // without "?"
  std::optional<std::string> fragment;

  // The written port, else the scheme's default (http/ws 80, https/wss 443,
  // ftp 21), else nothing.
  std::optional<uint16_t> port_or_default() const;
  // "host" or "host:port" as the URL writes it.
  std::string host_port() const;
  // scheme "://" host_port(), without user info: what same-origin checks compare.
  std::string origin() const;
  std::string serialize() const;
  // The host is a loopback name (see is_loopback_host).
  bool is_loopback() const;
};

// The URL, or the parser's description of what is wrong with the text.
using ParseResult = kovo::Result<Url, std::string>;

ParseResult parse_url(std::string_view text);

// The default port of a scheme (see Url::port_or_default).
std::optional<uint16_t> default_port(std::string_view scheme);

// 127.0.0.0/8, [::1] and "localhost".
bool is_loopback_host(std::string_view host);

// The address a download may be fetched from: https anywhere, plain http
// only to a loopback host (a test's stand-in), never with user information.
bool is_https_or_loopback_http(std::string_view text);

}  // namespace kovo::url
