#pragma once
#include <chrono>
#include <thread>

namespace kovo_server::testing {

// Polls `pred` until it holds or `limit` has passed; gives its last value.
template <typename P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

}  // namespace kovo_server::testing
