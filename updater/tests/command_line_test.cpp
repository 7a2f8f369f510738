#include "updater/command_line.h"

#include <gtest/gtest.h>

namespace kovo_updater {
namespace {

// The documented splitting rules of CommandLineToArgvW for the arguments
// after the program: 2n backslashes before a quote give n and the quote
// toggles quoting; 2n+1 give n and a literal quote; other backslashes stand.
std::vector<std::string> split_arguments(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
          arg.push_back(line[i]);
          ++i;
        }
      }
    }
    args.push_back(std::move(arg));
  }
}

struct QuoteCase {
  const char* argument;
  const char* quoted;
};

const QuoteCase kQuoteCases[] = {
    {"/i", "/i"},
    {"/L*V", "/L*V"},
    {"", "\"\""},
    {"C:\\Users\\a b\\Installer.msi", "\"C:\\Users\\a b\\Installer.msi\""},
    {"C:\\dir\\", "C:\\dir\\"},                 // unquoted: trailing backslash stands
    {"C:\\my dir\\", "\"C:\\my dir\\\\\""},     // quoted: doubled before the closing quote
    {"a\tb", "\"a\tb\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"a\"b", "a\\\"b"},
    {"a\\\"b", "a\\\\\\\"b"},                   // one backslash before a quote -> three
    {"a\\\\\"b", "a\\\\\\\\\\\"b"},             // two -> five
    {"a\\\\b", "a\\\\b"},                       // not before a quote: unchanged
    {"\\\\server\\share\\x.msi", "\\\\server\\share\\x.msi"},
    {"tail\\\\", "tail\\\\"},
    {"two words\\\\", "\"two words\\\\\\\\\""},
    {"\"", "\\\""},
    {"日本語 パス", "\"日本語 パス\""},
};

TEST(UpdaterCommandLine, QuotesArgumentsByTheTable) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
  }
}

TEST(UpdaterCommandLine, SplittingGivesEveryArgumentBack) {
  for (const QuoteCase& c : kQuoteCases) {
    const std::vector<std::string> args = {"first", c.argument, "last"};
    const std::string line = build_command_line("C:\\Windows\\System32\\msiexec.exe", args);
    const std::string_view after_program =
        std::string_view(line).substr(line.find("\" ") + 2);
    EXPECT_EQ(split_arguments(after_program), args) << line;
  }
}

TEST(UpdaterCommandLine, InstallerLineHasTheProgramInQuotesAndSixArguments) {
  EXPECT_EQ(build_command_line("C:\\Windows\\System32\\msiexec.exe",
                               {"/i", "C:\\Users\\Jo Doe\\AppData\\Local\\Temp\\x\\Installer.msi",
                                "/qn", "/norestart", "/L*V", "C:\\Temp\\msi.log"}),
            "\"C:\\Windows\\System32\\msiexec.exe\" /i "
            "\"C:\\Users\\Jo Doe\\AppData\\Local\\Temp\\x\\Installer.msi\" /qn /norestart /L*V "
            "C:\\Temp\\msi.log");
}

}  // namespace
}  // namespace kovo_updater
