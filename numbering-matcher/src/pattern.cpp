/*
 * Compiles the fixed patterns with Rust-style escapes and runs searches from offset 0, giving
 * either a yes/no answer or the first match. head_window cuts a bounded prefix out of a longer
 * rest of text before an anchored pattern reads it.
 */
#include "pattern.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace numbering_matcher {

Regex compile_fixed(std::string_view pattern) {
  kovo::regex::Options options;
  options.rust_escapes = true;
  auto compiled = Regex::compile(pattern, options);
  if (!compiled.ok()) {
    std::fprintf(stderr, "numbering_matcher: fixed pattern does not compile at %zu: %s\n",
                 compiled.error().offset, compiled.error().message.c_str());
    // Aborts rather than returning an unusable Regex, so callers never check for failure.
    std::abort();
  }
  return std::move(compiled).value();
}

std::string_view head_window(std::string_view rest, std::size_t bytes) {
  if (rest.size() <= bytes) return rest;
  // Backs off over UTF-8 continuation bytes (10xxxxxx) so the window never ends inside a
  // multi-byte character. rest[bytes] is valid because the size is greater than bytes at this
  // point.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) --end;
  return rest.substr(0, end);
}

bool re_matches(const Regex& re, std::string_view subject) {
  Match m;
  // Any status other than matched gives false.
  return re.find(subject, 0, m) == kovo::regex::Status::matched;
}

std::optional<Match> re_first(const Regex& re, std::string_view subject) {
  Match m;
  if (re.find(subject, 0, m) != kovo::regex::Status::matched) return std::nullopt;
  return m;
}

}  // namespace numbering_matcher
