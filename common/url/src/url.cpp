#include "common/url/url.h"

#include <cctype>

#include "common/url/percent.h"
#include "kovo_unicode/utf.h"

namespace kovo::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_percent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Bytes that the URL standard percent-encodes in a path or query.
bool needs_escape(unsigned char c, bool in_query) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"': case '<': case '>': return true;
    case '`': case '{': case '}': return !in_query;
    default: return false;
  }
}

std::string escape_part(std::string_view part, bool in_query) {
  std::string out;
  out.reserve(part.size());
  for (char ch : part) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (needs_escape(c, in_query)) {
      append_percent(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

bool fail(Url::Error* error, std::string message) {
  if (error != nullptr) error->message = std::move(message);
  return false;
}

bool parse_into(std::string_view text, Url& u, Url::Error* error) {
  // Leading and trailing C0 controls and spaces are dropped, as browsers do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail(error, "relative URL without a base");
  for (size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return fail(error, "relative URL without a base");
    }
    u.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (u.scheme != "http" && u.scheme != "https") return fail(error, "unsupported URL scheme");
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  size_t end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return fail(error, "user info is not supported");
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail(error, "invalid IPv6 address");
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail(error, "invalid port number");
      port = after.substr(1);
    }
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return fail(error, "empty host");
  for (char c : host) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%' || c == '<' || c == '>' || c == '^' || c == '|') {
      return fail(error, "invalid domain character");
    }
    u.host.push_back(static_cast<char>(std::tolower(b)));
  }
  if (!port.empty()) {
    uint32_t value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return fail(error, "invalid port number");
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 65535) return fail(error, "invalid port number");
    }
    uint16_t def = u.scheme == "https" ? 443 : 80;
    if (value != def) u.port = static_cast<uint16_t>(value);
  }
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.fragment = escape_part(rest.substr(hash + 1), true);
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.query = escape_part(rest.substr(q + 1), true);
    rest = rest.substr(0, q);
  }
  std::string path = escape_part(rest, false);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  u.path = path.empty() ? "/" : path;
  return true;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text, Error* error) {
  Url u;
  if (!parse_into(text, u, error)) return std::nullopt;
  return u;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::text() const {
  std::string out = origin() + path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool Url::is_loopback() const {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.x.y.z written as a dotted quad.
  if (host.rfind("127.", 0) != 0) return false;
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

void form_encode_append(std::string& out, std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent(out, c);
    }
  }
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    form_encode_append(out, name);
    out.push_back('=');
    form_encode_append(out, value);
  }
  return out;
}

namespace {

std::string form_decode_part(std::string_view part) {
  std::string plus(part);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return kovo::unicode::sanitize_utf8(percent_decode(plus));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    out.emplace_back(form_decode_part(name), form_decode_part(value));
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  // A segment of only dots would be read as "this" or "parent" folder.
  if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
                c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
                c == ';' || c == '=' || c == ':' || c == '@';
    if (keep) {
      out.push_back(ch);
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

}  // namespace kovo::url
