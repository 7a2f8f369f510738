// Access to the fixed patterns: each is compiled once per process on first
// use (function-local statics give the one-time guard) and shared read-only.
#pragma once

#include <optional>
#include <string_view>

#include "kovo_regex/regex.h"

namespace numbering_matcher {

using kovo::regex::Match;
using kovo::regex::Regex;

// Compiles a fixed pattern; a failure is a defect of the build and stops the
// process.
Regex compile_fixed(std::string_view pattern);

// Whether the pattern matches anywhere in `subject`. A match that hits the
// work limit counts as no match.
bool re_matches(const Regex& re, std::string_view subject);
std::optional<Match> re_first(const Regex& re, std::string_view subject);

// Patterns anchored with "^" that read a bounded stretch after a position
// (an ordinance word, an address, an amendment phrase, a list separator, a
// law name after "of the") get only this much of the rest of the paragraph:
// matching the whole rest would cost time in proportion to it for every
// candidate of a long paragraph.
inline constexpr std::size_t kFollowWindowBytes = 1024;
std::string_view head_window(std::string_view rest, std::size_t bytes = kFollowWindowBytes);

// Typed access to a capture group of a match over `subject`.
struct Captures {
  const Regex* re = nullptr;
  const Match* m = nullptr;
  std::string_view subject;

  bool present(int group) const { return group >= 0 && m->matched(static_cast<std::size_t>(group)); }
  bool present(std::string_view name) const { return present(re->group_index(name)); }
  // Present and not empty.
  bool filled(int group) const { return present(group) && m->span(group).size() > 0; }
  bool filled(std::string_view name) const { return filled(re->group_index(name)); }
  std::string_view text(int group) const { return present(group) ? m->group_text(subject, group) : std::string_view{}; }
  std::string_view text(std::string_view name) const { return text(re->group_index(name)); }
  std::size_t begin(int group) const { return m->span(group).begin; }
  std::size_t end(int group) const { return m->span(group).end; }
  std::size_t begin(std::string_view name) const { return begin(re->group_index(name)); }
  std::size_t end(std::string_view name) const { return end(re->group_index(name)); }
};

}  // namespace numbering_matcher
