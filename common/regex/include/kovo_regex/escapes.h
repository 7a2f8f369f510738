// Pattern text written with Rust-style code-point escapes (\u{3000}, \u3000,
// \U{1F600}, \U0001F600) rewritten into PCRE2's \x{...} form, which is what
// PCRE2 understands. Everything else, including escaped backslashes
// ("\\u{41}" stays a literal backslash followed by "u{41}"), is copied as is.
//
// Pure function; thread safe.
//
// Use:
//   std::string pcre = kovo::regex::rewrite_code_point_escapes(R"([\u{3000}\s])");
//   // pcre == R"([\x{3000}\s])"
#pragma once

#include <string>
#include <string_view>

namespace kovo::regex {

std::string rewrite_code_point_escapes(std::string_view pattern);

}  // namespace kovo::regex
