#pragma once
// The standard output of a shell command, for tests that drive an outside
// client (curl) against a server on 127.0.0.1.
#include <cstdio>
#include <string>

namespace kovo_server::testing {

// Everything `command` writes to standard output; empty when it cannot start.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace kovo_server::testing
