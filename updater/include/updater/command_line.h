#pragma once
// The Windows command line of a child process. Windows passes a child one
// string, which the child splits back into arguments by the rules of
// CommandLineToArgvW; these functions write arguments so that the split
// gives each one back unchanged.
//
//   build_command_line("C:\\Windows\\System32\\msiexec.exe", {"/i", "a b.msi"})
//     == "\"C:\\Windows\\System32\\msiexec.exe\" /i \"a b.msi\""
//
// Thread safety: pure functions.
#include <string>
#include <string_view>
#include <vector>

namespace kovo_updater {

// One argument: as it stands unless it is empty or holds a space or a tab,
// in which case it is quoted. Every '"' gets a backslash, and backslashes
// right before a '"' or before the closing quote are doubled.
std::string quote_argument(std::string_view argument);

// The program in double quotes, then each quoted argument after one space.
std::string build_command_line(std::string_view program,
                               const std::vector<std::string>& arguments);

}  // namespace kovo_updater
