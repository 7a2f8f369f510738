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

// The same rewrite for patterns written in JavaScript's dialect, where a
// character beyond U+FFFF is two UTF-16 code units: a leading-surrogate
// escape followed at once by a trailing-surrogate one is the character they
// encode (\uD842\uDFB7 -> \x{20BB7}), and outside a class the same holds for
// classes of them, which give the range they encode
// ([\uD840-\uD87F][\uDC00-\uDFFF] -> [\x{20000}-\x{2FFFF}]). A surrogate
// without its other half is left as an escape, which PCRE2 refuses.
//
//   std::string pcre = kovo::regex::rewrite_javascript_escapes(R"(\uD83D\uDE00)");
//   // pcre == R"(\x{1F600})"
std::string rewrite_javascript_escapes(std::string_view pattern);

}  // namespace kovo::regex
