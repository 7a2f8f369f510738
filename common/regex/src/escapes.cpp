#include "kovo_regex/escapes.h"

#include <cctype>

namespace kovo::regex {

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Length of a run of hex digits at `pos`, at most `max`.
std::size_t hex_run(std::string_view s, std::size_t pos, std::size_t max) {
  std::size_t n = 0;
  while (pos + n < s.size() && n < max && is_hex(s[pos + n])) ++n;
  return n;
}

}  // namespace

std::string rewrite_code_point_escapes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '\\' || i + 1 >= pattern.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char kind = pattern[i + 1];
    if (kind == 'u' || kind == 'U') {
      std::size_t body = i + 2;
      if (body < pattern.size() && pattern[body] == '{') {
        std::size_t digits = hex_run(pattern, body + 1, 8);
        std::size_t close = body + 1 + digits;
        if (digits > 0 && close < pattern.size() && pattern[close] == '}') {
          out.append("\\x{").append(pattern.substr(body + 1, digits)).push_back('}');
          i = close + 1;
          continue;
        }
      } else {
        std::size_t want = kind == 'u' ? 4 : 8;
        if (hex_run(pattern, body, want) == want) {
          out.append("\\x{").append(pattern.substr(body, want)).push_back('}');
          i = body + want;
          continue;
        }
      }
    }
    // Any other escape, an escaped backslash included, is copied whole so
    // that its second character is never read as the start of an escape.
    out.push_back(c);
    out.push_back(kind);
    i += 2;
  }
  return out;
}

}  // namespace kovo::regex
