#pragma once
// Percent-encoding of URL parts, shared by the router, the telemetry settings
// and the cloud clients.
//
//   kovo::url::percent_decode("a%20b") == "a b"
//   kovo::url::append_percent_escape(out, ' ');  // out += "%20"
//
// Thread safety: pure functions.
#include <string>
#include <string_view>

namespace kovo::url {

// Decodes %XX escapes (either hex case); a malformed escape is kept as it
// stands. "+" is not a space here: that is form encoding, not path encoding.
std::string percent_decode(std::string_view text);

// Appends "%" and the byte's two upper-case hexadecimal digits.
void append_percent_escape(std::string& out, unsigned char byte);

}  // namespace kovo::url
