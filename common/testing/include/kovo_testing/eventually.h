#pragma once
// Waiting in tests for something another thread or process brings about:
// the predicate is asked again and again until it holds, and the test then
// asserts on it. The limit is generous on purpose; it only keeps a broken
// build from hanging, it is never what a test measures.
//
//   ASSERT_TRUE(kovo::testing::eventually([&] { return fs::exists(marker); }));
#include <chrono>
#include <thread>

namespace kovo::testing {

// Asks `pred` until it holds or `limit` has passed; gives its last answer.
template <typename P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

}  // namespace kovo::testing
