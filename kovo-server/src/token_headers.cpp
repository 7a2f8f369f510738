/*
 * Reads header values from a request and writes them to a response under two byte rules. A read
 * value counts only when every byte is a tab or visible ASCII. A written pair is set only when the
 * name is a token and the value has no control byte.
 */
#include "token_headers.h"

#include <string_view>

namespace kovo_server {

namespace {

bool is_text_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

HeaderLookup header_lookup(const Request& request) {
  return [&request](std::string_view name) -> std::optional<std::string_view> {
    auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
  };
}

std::optional<std::string> header_text(const HeaderLookup& headers, std::string_view name) {
  std::optional<std::string_view> value = headers(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (!is_text_byte(c)) return std::nullopt;
  }
  return std::string(*value);
}

bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    // Bytes 0x80 and above pass here, though header_text refuses them on reading.
    if (!(c == '\t' || c >= 0x20) || c == 0x7f) return false;
  }
  return true;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

void set_header_value(Response& res, std::string_view name, std::string_view value) {
  // An invalid pair leaves any earlier value of `name` in place.
  if (!is_header_name(name) || !is_header_value(value)) return;
  res.set(name, value);
}

}  // namespace kovo_server
