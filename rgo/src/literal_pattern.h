// The search pattern: a literal text whose characters may be separated by
// line breaks in the searched text ("a" LF "b" is found by "ab").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rgo {

// The regular expression for `pattern`: every character escaped as needed,
// joined by "(?:\r?\n)*", wrapped in "(?i:" ")" when case-insensitive.
std::string literal_pattern_regex(std::string_view pattern, bool case_insensitive);

struct MatchSpan {
  std::size_t start;
  std::size_t end;
};

// Compiled once per search and shared read-only by all worker threads; the
// scratch state of a match lives on the matching thread.
class LiteralPattern {
 public:
  // Failure carries the regular-expression engine's message.
  static std::variant<LiteralPattern, std::string> compile(std::string_view pattern,
                                                           bool case_insensitive);

  // Leftmost match in `text` (valid UTF-8). A text whose search exceeds the
  // engine's work limit is treated as not containing the pattern.
  std::optional<MatchSpan> find(std::string_view text) const;

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
};

// Whole lines of `text` touched by `span`, each cut before its line feed.
std::vector<std::string> lines_of_match(std::string_view text, MatchSpan span);

}  // namespace rgo
