#include "kovo_server/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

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

// The thread that went idle last still holds its previous task's memory:
// new work goes there, not to the thread that has waited longest.
TEST(BlockingPool, WorkGoesToTheThreadThatWentIdleLast) {
  for (const bool first_ends_last : {false, true}) {
    BlockingPool pool(4, 10s);
    std::promise<void> release_first, release_second;
    std::promise<std::thread::id> first_id, second_id;
    std::atomic<int> started{0};
    pool.submit([&, gate = release_first.get_future().share()] {
      first_id.set_value(std::this_thread::get_id());
      ++started;
      gate.wait();
    });
    pool.submit([&, gate = release_second.get_future().share()] {
      second_id.set_value(std::this_thread::get_id());
      ++started;
      gate.wait();
    });
    ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
    const std::thread::id first = first_id.get_future().get();
    const std::thread::id second = second_id.get_future().get();
    ASSERT_NE(first, second);
    (first_ends_last ? release_second : release_first).set_value();
    ASSERT_TRUE(eventually([&] { return pool.idle_thread_count() == 1; }));
    (first_ends_last ? release_first : release_second).set_value();
    ASSERT_TRUE(eventually([&] { return pool.idle_thread_count() == 2; }));
    std::promise<std::thread::id> next_id;
    pool.submit([&] { next_id.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(next_id.get_future().get(), first_ends_last ? first : second);
    ASSERT_TRUE(eventually([&] { return pool.idle_thread_count() == 2; }));
  }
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

// A lane runs at most its limit of tasks at once on the parent's threads; the
// rest wait without a thread and all run in the end.
TEST(BlockingPool, LaneBoundsItsRunningTasks) {
  BlockingPool pool(16, 10s);
  BlockingPool lane(pool, 2);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> running{0}, most{0}, done{0};
  for (int i = 0; i < 8; ++i) {
    lane.submit([&] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
      --running;
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 2; }));
  EXPECT_EQ(lane.thread_count(), 2u);
  EXPECT_EQ(lane.lane_backlog(), 8u);
  EXPECT_LE(pool.thread_count(), 2u);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(eventually([&] { return done.load() == 8; }));
  EXPECT_EQ(most.load(), 2);
  ASSERT_TRUE(eventually([&] { return lane.lane_backlog() == 0; }));
}

// A lane that goes away drops its waiting tasks; the running ones finish.
TEST(BlockingPool, DestroyedLaneDropsWaitingTasks) {
  // One parent thread: a lane task that still ran, or was handed back to the
  // parent, would run before a task submitted to the parent afterwards.
  BlockingPool pool(1, 10s);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0}, done{0};
  {
    BlockingPool lane(pool, 1);
    for (int i = 0; i < 3; ++i) {
      lane.submit([&] {
        ++started;
        released.wait();
        ++done;
      });
    }
    ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
  }
  release.set_value();
  std::promise<int> started_before_marker;
  pool.submit([&] { started_before_marker.set_value(started.load()); });
  std::future<int> seen = started_before_marker.get_future();
  ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(seen.get(), 1);
  EXPECT_EQ(done.load(), 1);
}

std::atomic<int> g_quiet_calls{0};
std::atomic<std::thread::id> g_quiet_thread{};
void count_quiet() {
  g_quiet_thread = std::this_thread::get_id();
  ++g_quiet_calls;
}

// A thread that ran work and then went quiet calls the hook once, on itself;
// it does not call it again until it has worked again.
TEST(BlockingPool, QuietHookRunsOnceOnTheThreadAfterWork) {
  BlockingPool::set_quiet_hook(count_quiet, 20ms);
  {
    BlockingPool pool(1, 10s);
    std::atomic<std::thread::id> worker{};
    pool.submit([&] { worker = std::this_thread::get_id(); });
    ASSERT_TRUE(eventually([&] { return g_quiet_calls.load() == 1; }));
    EXPECT_EQ(g_quiet_thread.load(), worker.load());
    // The pause is the behaviour: several quiet periods pass with no work.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_quiet_calls.load(), 1);
    std::atomic<bool> ran{false};
    pool.submit([&] { ran = true; });
    ASSERT_TRUE(eventually([&] { return ran.load() && g_quiet_calls.load() == 2; }));
  }
  BlockingPool::set_quiet_hook(nullptr, 0ms);
}

std::mutex g_hook_threads_mu;
std::vector<std::thread::id> g_hook_threads;
void record_quiet() {
  std::lock_guard lock(g_hook_threads_mu);
  g_hook_threads.push_back(std::this_thread::get_id());
}
std::vector<std::thread::id> hook_threads() {
  std::lock_guard lock(g_hook_threads_mu);
  return g_hook_threads;
}

// A thread that goes quiet after work has the idle threads run the hook as
// well: a block its work freed goes back to the thread that allocated it.
TEST(BlockingPool, QuietHookAlsoRunsOnTheIdleThreads) {
  g_hook_threads.clear();
  BlockingPool::set_quiet_hook(record_quiet, 20ms);
  {
    BlockingPool pool(2, 10s);
    std::atomic<std::thread::id> first{}, second{};
    pool.submit([&] { first = std::this_thread::get_id(); });
    ASSERT_TRUE(eventually([&] { return hook_threads().size() == 1; }));
    // The first thread works again, held until the second has gone quiet.
    std::promise<void> second_quiet;
    std::shared_future<void> release = second_quiet.get_future().share();
    std::promise<void> held;
    pool.submit([release, &held] {
      held.set_value();
      release.wait();
    });
    held.get_future().wait();
    pool.submit([&] { second = std::this_thread::get_id(); });
    ASSERT_TRUE(eventually([&] { return hook_threads().size() == 2; }));
    ASSERT_NE(first.load(), second.load());
    EXPECT_EQ(hook_threads()[1], second.load());
    second_quiet.set_value();
    // The first goes quiet; the second, idle meanwhile, looks too.
    ASSERT_TRUE(eventually([&] { return hook_threads().size() == 4; }));
    const auto calls = hook_threads();
    EXPECT_TRUE((calls[2] == first.load() && calls[3] == second.load()) ||
                (calls[2] == second.load() && calls[3] == first.load()));
  }
  BlockingPool::set_quiet_hook(nullptr, 0ms);
}

// A thread that ends after its idle time runs the hook before it goes, after
// the one it ran when it went quiet.
TEST(BlockingPool, QuietHookRunsBeforeAnIdleThreadEnds) {
  g_hook_threads.clear();
  BlockingPool::set_quiet_hook(record_quiet, 20ms);
  {
    BlockingPool pool(1, 100ms);
    pool.submit([] {});
    ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
    EXPECT_EQ(hook_threads().size(), 2u);
  }
  BlockingPool::set_quiet_hook(nullptr, 0ms);
}

}  // namespace
}  // namespace kovo_server
