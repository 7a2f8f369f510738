// Early return of a failed Result: PLIMB_TRY(x, expr) binds x to the value.
#pragma once

#define PLIMB_TRY(var, expr)                 \
  auto var##_r = (expr);                     \
  if (!var##_r) return var##_r.take_error(); \
  auto var = std::move(*var##_r)

#include <string>
#include <string_view>

namespace kovo::plimb {

// A text between double quotes with backslash escapes, as diagnostic
// notation and the error texts write labels and backend names.
inline std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace kovo::plimb
