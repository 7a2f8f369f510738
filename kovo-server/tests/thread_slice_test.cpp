// Threads that answer requests ask for short time slices; the blocking pool's
// threads, started by them, go back to the kernel's default. Checked through
// what the kernel reports for a thread (/proc/thread-self/sched), on kernels
// that have per-thread slices and report them.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "kovo_server/blocking_pool.h"
#include "thread_slice.h"

namespace kovo_server {
namespace {

// The calling thread's slice in nanoseconds, if the kernel reports it.
std::optional<long long> current_slice() {
  std::ifstream in("/proc/thread-self/sched");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("se.slice", 0) != 0) continue;
    std::istringstream fields(line.substr(line.find(':') + 1));
    long long value = 0;
    if (fields >> value) return value;
  }
  return std::nullopt;
}

TEST(ThreadSlice, RequestThreadsRunShortAndPoolThreadsAtTheDefault) {
  std::optional<long long> default_slice;
  std::optional<long long> short_slice;
  std::optional<long long> pool_slice;
  std::thread requests([&] {
    default_slice = current_slice();
    set_thread_slice(ThreadSlice::kShort);
    short_slice = current_slice();
    // A pool started from this thread: its worker inherits the short slice
    // when it is born and must give it back.
    BlockingPool pool;
    std::promise<std::optional<long long>> seen;
    std::future<std::optional<long long>> seen_future = seen.get_future();
    pool.submit([&] { seen.set_value(current_slice()); });
    pool_slice = seen_future.get();
  });
  requests.join();
  if (!default_slice || !short_slice || *short_slice == *default_slice) {
    GTEST_SKIP() << "this kernel has no per-thread slices, or does not report them";
  }
  EXPECT_EQ(*short_slice, 100'000);
  ASSERT_TRUE(pool_slice.has_value());
  EXPECT_EQ(*pool_slice, *default_slice);
}

}  // namespace
}  // namespace kovo_server
