#pragma once
// The program's entry and its asynchronous main body.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "runtime.h"

namespace kovo_server {

// Start-up (command line, state, tokens, route table) and serving. Gives the
// process exit status when start-up fails; never returns while serving.
boost::asio::awaitable<int> run_server(Runtime& runtime, std::vector<std::string> args);

// Builds the runtime and runs run_server on it; gives the exit status.
int server_main(std::vector<std::string> args);

}  // namespace kovo_server
