/*
 * Parses absolute URLs into Url values and writes them back. parse_url trims the text, then splits
 * off the scheme, the authority (user info, host, port), the fragment, the query and the path in
 * that order, checks the host and port, and escapes the last three through escape_component.
 * host_port is shared by origin and serialize. is_https_or_loopback_http chains parse_url and
 * is_loopback_host into a yes/no check.
 */
#include "common/url/url.h"

#include <cctype>

#include "common/url/percent.h"
#include "kovo_unicode/utf.h"

namespace kovo::url {
namespace {

// Spaces, controls, '"', '<', '>', '`' and non-ASCII bytes are escaped, in a
// path also '{' and '}'; a '%' already in the text stays, as browsers keep it.
std::string escape_component(std::string_view s, bool in_path) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // c <= 0x20 covers the space and the C0 controls, and c >= 0x7f covers DEL and each UTF-8
    // byte. '%' is not listed, so existing escapes are not doubled.
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || (in_path && (c == '{' || c == '}'))) {
      append_percent_escape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool valid_reg_name(std::string_view host) {
  for (unsigned char c : host) {
    // ':' is refused because the port was already split at the last colon, so "a:b:80" leaves host
    // "a:b" and fails here.
    if (c <= 0x20 || c >= 0x7f || c == '%' || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' ||
        c == '[' || c == ']' || c == '<' || c == '>' || c == '^' || c == '|' || c == ':') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::host_port() const { return port ? host + ":" + std::to_string(*port) : host; }

std::string Url::origin() const { return scheme + "://" + host_port(); }

bool Url::is_loopback() const { return is_loopback_host(host); }

std::string Url::serialize() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host_port();
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

ParseResult parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are dropped, as the URL
  // standard does; tabs and newlines inside are dropped too.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string cleaned;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  std::string_view s = cleaned;
  if (s.empty()) {
    return std::string("empty host");
  }
  // The scheme is everything before the first ':', so "host:80/x" reads "host" as the scheme and
  // is refused at the "//" check.
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || !valid_scheme(s.substr(0, colon))) {
    return std::string("relative URL without a base");
  }
  Url url;
  url.scheme = kovo::unicode::to_ascii_lower(s.substr(0, colon));
  s.remove_prefix(colon + 1);
  if (s.substr(0, 2) != "//") {
    return std::string("relative URL without a base");
  }
  s.remove_prefix(2);
  // A backslash ends the authority as a slash does (browsers read it so), so
  // "https://a\\@b/" names host a here as it does everywhere else.
  size_t auth_end = s.find_first_of("/?#\\");
  std::string_view authority = s.substr(0, auth_end);
  s.remove_prefix(auth_end == std::string_view::npos ? s.size() : auth_end);
  // The last '@' ends the user info, so "a@b@h" gives user info "a@b" and host "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port_text;
  bool has_port = false;
  // A bracketed host runs to the first ']' and keeps its brackets. Its inside is not checked, and
  // anything after ']' must be ':' and a port.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::string("invalid IPv6 address");
    }
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return std::string("invalid IPv6 address");
      }
      has_port = true;
      port_text = rest.substr(1);
    }
  } else if (size_t pc = authority.rfind(':'); pc != std::string_view::npos) {
    host = authority.substr(0, pc);
    has_port = true;
    port_text = authority.substr(pc + 1);
  }
  if (host.empty()) {
    return std::string("empty host");
  }
  if (host.front() != '[' && !valid_reg_name(host)) {
    return std::string("invalid domain character");
  }
  url.host = kovo::unicode::to_ascii_lower(host);
  if (has_port && !port_text.empty()) {
    uint32_t port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') {
        return std::string("invalid port number");
      }
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // The check runs per digit, so a long digit string is refused before uint32_t can overflow.
      if (port > 65535) {
        return std::string("invalid port number");
      }
    }
    if (default_port(url.scheme) != static_cast<uint16_t>(port)) url.port = static_cast<uint16_t>(port);
  }
  // The fragment is cut first, so a '?' after '#' stays in the fragment. The query is then cut
  // from what remains.
  size_t hash = s.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = escape_component(s.substr(hash + 1), false);
    s = s.substr(0, hash);
  }
  size_t q = s.find('?');
  if (q != std::string_view::npos) {
    url.query = escape_component(s.substr(q + 1), false);
    s = s.substr(0, q);
  }
  std::string path(s);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  url.path = path.empty() ? "/" : escape_component(path, true);
  return url;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // Only digits and dots may follow "127.", with exactly three dots, so "127.0.0.1.5" fails.
  // Matching is case-sensitive, but parse_url has already lowered the host.
  if (host.substr(0, 4) != "127.") return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

bool is_https_or_loopback_http(std::string_view text) {
  const ParseResult parsed = parse_url(text);
  if (!parsed || !parsed->userinfo.empty()) return false;
  return parsed->scheme == "https" || (parsed->scheme == "http" && parsed->is_loopback());
}

}  // namespace kovo::url
