/*
 * Checks the first Authorization header value against an expected bearer token and reports why it
 * fails: a missing value or one holding control or non-ASCII bytes, a scheme other than Bearer, or
 * a differing token. The token compare goes through every byte, wherever the first difference is.
 */
#include "kovo_server/bearer.h"

#include <cstddef>

namespace kovo_server {

std::string_view display_text(BearerAuthError error) {
  switch (error) {
    case BearerAuthError::MissingHeader:
      return "missing Authorization header";
    case BearerAuthError::InvalidScheme:
      return "invalid scheme (expected Bearer)";
    case BearerAuthError::TokenMismatch:
      return "token mismatch";
  }
  // Reached only if error holds a value outside the listed cases, which then reads as a mismatch.
  return "token mismatch";
}

bool constant_time_equals(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  // volatile keeps the compiler from turning the loop into an early-exit compare.
  volatile unsigned char acc = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    acc = acc | static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return acc == 0;
}

std::optional<BearerAuthError> verify_bearer_value(std::optional<std::string_view> first_value,
                                                   std::string_view expected) {
  if (!first_value) return BearerAuthError::MissingHeader;
  std::string_view value = *first_value;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Only TAB and 0x20 to 0x7E pass; any other byte is reported as a missing header, not as a bad
    // scheme.
    if (b != 0x09 && (b < 0x20 || b > 0x7E)) return BearerAuthError::MissingHeader;
  }
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  // Seven characters are the scheme plus one space; only "Bearer " and "bearer " match, so "BEARER
  // x" or a tab after the scheme fails.
  if (value.size() < 7) return BearerAuthError::InvalidScheme;
  std::string_view scheme = value.substr(0, 7);
  if (scheme != "Bearer " && scheme != "bearer ") return BearerAuthError::InvalidScheme;
  if (!constant_time_equals(value.substr(7), expected)) return BearerAuthError::TokenMismatch;
  return std::nullopt;
}

}  // namespace kovo_server
