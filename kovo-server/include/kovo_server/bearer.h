#pragma once
// The comparison behind the three bearer-token checks, free of any HTTP type.
//
// Pure functions; safe from any thread. Neither the presented value nor the
// expected token is logged or copied anywhere.
//
//   auto outcome = kovo_server::verify_bearer_value(first_authorization_value, *token);
//   if (outcome) refuse(kovo_server::display_text(*outcome));
#include <optional>
#include <string_view>

namespace kovo_server {

enum class BearerAuthError {
  MissingHeader,  // no header, or a byte outside 0x20..0x7E and tab
  InvalidScheme,  // not "Bearer " / "bearer " after trimming
  TokenMismatch,  // presented token differs in length or in any byte
};

// "missing Authorization header", "invalid scheme (expected Bearer)", "token mismatch".
std::string_view display_text(BearerAuthError error);

// Compares every byte whatever the position of the first difference; only a
// length difference ends early.
bool constant_time_equals(std::string_view presented, std::string_view expected);

// `first_value` is the first "Authorization" header value of the request, or
// nothing when the request has none. Gives nothing when the token matches.
std::optional<BearerAuthError> verify_bearer_value(std::optional<std::string_view> first_value,
                                                   std::string_view expected);

}  // namespace kovo_server
