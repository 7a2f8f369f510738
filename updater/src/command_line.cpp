#include "updater/command_line.h"

namespace kovo_updater {

std::string quote_argument(std::string_view argument) {
  const bool quoted =
      argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(argument.size() + 2);
  if (quoted) out.push_back('"');
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The splitter reads 2n backslashes before a quote as n, and an odd
      // count as a literal quote: n becomes 2n + 1.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes would otherwise escape the closing quote.
  out.append(quoted ? backslashes * 2 : backslashes, '\\');
  if (quoted) out.push_back('"');
  return out;
}

std::string build_command_line(std::string_view program,
                               const std::vector<std::string>& arguments) {
  std::string line = "\"";
  line.append(program);
  line.push_back('"');
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    line.append(quote_argument(argument));
  }
  return line;
}

}  // namespace kovo_updater
