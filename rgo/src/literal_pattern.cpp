#include "literal_pattern.h"

#include "kovo_regex/regex.h"

namespace rgo {
namespace {

constexpr std::string_view kMetaCharacters = "\\.+*?()|[]{}^$#&-~";
constexpr std::string_view kLineBreaks = "(?:\r?\n)*";

// A pattern made of line feeds against a text made of line feeds can
// backtrack for a very long time; the bound turns that into "no match".
constexpr std::uint32_t kMatchLimit = 10'000'000;

}  // namespace

struct LiteralPattern::Code {
  kovo::regex::Regex regex;
};

std::string literal_pattern_regex(std::string_view pattern, bool case_insensitive) {
  std::string out;
  out.reserve(pattern.size() * (kLineBreaks.size() + 2) + 6);
  if (case_insensitive) out += "(?i:";
  bool first = true;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto byte = static_cast<unsigned char>(pattern[i]);
    // A new character begins at every byte that is not a UTF-8 continuation.
    if ((byte & 0xC0) != 0x80) {
      if (!first) out += kLineBreaks;
      first = false;
      if (kMetaCharacters.find(pattern[i]) != std::string_view::npos) out += '\\';
    }
    out += pattern[i];
  }
  if (case_insensitive) out += ')';
  return out;
}

std::variant<LiteralPattern, std::string> LiteralPattern::compile(std::string_view pattern,
                                                                  bool case_insensitive) {
  kovo::regex::Options options;
  options.match_limit = kMatchLimit;
  auto compiled = kovo::regex::Regex::compile(literal_pattern_regex(pattern, case_insensitive), options);
  if (!compiled.ok()) return compiled.error().message;
  LiteralPattern literal;
  literal.code_ = std::make_shared<const Code>(Code{std::move(compiled).value()});
  return literal;
}

std::optional<MatchSpan> LiteralPattern::find(std::string_view text) const {
  kovo::regex::Match match;
  if (code_->regex.find(text, 0, match) != kovo::regex::Status::matched) return std::nullopt;
  return MatchSpan{match.begin(), match.end()};
}

std::vector<std::string> lines_of_match(std::string_view text, MatchSpan span) {
  // A line starts at 0 and after every line feed; an offset on a line start
  // belongs to the line beginning there.
  auto line_start = [&](std::size_t offset) -> std::size_t {
    if (offset == 0) return 0;
    const auto lf = text.rfind('\n', offset - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
  };
  const std::size_t last = line_start(span.end);
  std::vector<std::string> lines;
  std::size_t at = line_start(span.start);
  for (;;) {
    const auto lf = text.find('\n', at);
    const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
    lines.emplace_back(text.substr(at, stop - at));
    if (at >= last || lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return lines;
}

}  // namespace rgo
