#include "kovo_server/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "eventually.h"

namespace kovo_server {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(BlockingPool, GrowsToItsLimitAndRunsEveryTask) {
  BlockingPool pool(4, 10s);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> running{0}, done{0};
  for (int i = 0; i < 10; ++i) {
    pool.submit([&] {
      ++running;
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 4; }));
  EXPECT_EQ(pool.thread_count(), 4u);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(eventually([&] { return done.load() == 10; }));
  EXPECT_LE(pool.thread_count(), 4u);
}

TEST(BlockingPool, DefaultLimitIs512) {
  BlockingPool pool;
  EXPECT_EQ(pool.max_threads(), 512u);
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(8, 30ms);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) pool.submit([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done.load() == 3; }));
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  // A new task after the threads ended starts a new one.
  pool.submit([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done.load() == 4; }));
}

TEST(BlockingPool, StrayExceptionKeepsThreadServing) {
  BlockingPool pool(1, 10s);
  std::atomic<int> done{0};
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done.load() == 1; }));
}

}  // namespace
}  // namespace kovo_server
