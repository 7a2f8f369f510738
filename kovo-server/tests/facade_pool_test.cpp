/*
 * Tests FacadePool, which lends out copies of a checker through leases. The pool starts with one
 * given copy and uses its factory to build another only when every built copy is leased, up to its
 * capacity. Past that point a caller waits until a lease ends or its CancelToken fires. The tests
 * check that one-after-another leases reuse copy 0, that no copy is held by two leases at once,
 * and that an exception under a lease poisons only that copy and is recovered with one warning.
 * They also check that a failed build is logged while the caller waits for a returned copy.
 */
#include "facade_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"

namespace kovo_server {
namespace {

using namespace std::chrono_literals;

// A stand-in checker: which build made it.
struct Copy {
  int serial = 0;
};

class FacadePoolTest : public ::testing::Test {
 protected:
  FacadePool<Copy> make_pool(std::size_t capacity) {
    // The seed copy has serial 0, and each successful build numbers the next 1, 2 and so on, so
    // serial shows which build a lease got. While fail_builds_ is set, every build throws.
    return FacadePool<Copy>("test linter", capacity, Copy{0}, [this] {
      if (fail_builds_) throw std::runtime_error("no memory for another");
      return Copy{++builds_};
    });
  }

  testing::LogCapture log_;
  // Atomic because builds may run on the std::async threads as well as the test thread.
  std::atomic<int> builds_{0};
  std::atomic<bool> fail_builds_{false};
};

TEST_F(FacadePoolTest, ChecksOneAfterAnotherShareTheFirstCopy) {
  auto pool = make_pool(4);
  for (int i = 0; i < 3; ++i) {
    auto lease = pool.acquire(CancelToken());
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->index(), 0u);
    EXPECT_EQ((*lease)->serial, 0);
  }
  // The seed copy counts toward built() but not toward builds_, which counts only factory calls.
  EXPECT_EQ(builds_, 0);
  EXPECT_EQ(pool.built(), 1u);
}

TEST_F(FacadePoolTest, ABusyPoolBuildsUpToItsCapacityThenWaits) {
  auto pool = make_pool(2);
  auto first = pool.acquire(CancelToken());
  auto second = pool.acquire(CancelToken());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->index(), 0u);
  EXPECT_EQ(second->index(), 1u);
  EXPECT_EQ((*second)->serial, 1);
  EXPECT_EQ(pool.built(), 2u);

  // Full: the third waits until a copy comes back, and gets that copy.
  auto third = std::async(std::launch::async, [&] { return pool.acquire(CancelToken()).has_value(); });
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  second.reset();
  EXPECT_TRUE(third.get());
  // The third lease reuses the returned copy; no second build happens.
  EXPECT_EQ(builds_, 1);
}

TEST_F(FacadePoolTest, AWaitEndsWhenTheRequestIsCancelled) {
  auto pool = make_pool(1);
  auto held = pool.acquire(CancelToken());
  ASSERT_TRUE(held);
  CancelToken cancel;
  auto waiting = std::async(std::launch::async, [&] { return pool.acquire(cancel).has_value(); });
  cancel.cancel();
  EXPECT_FALSE(waiting.get());
}

TEST_F(FacadePoolTest, ATakenCopyIsNeverHandedOutTwice) {
  auto pool = make_pool(3);
  std::vector<std::atomic<int>> inside(3);
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto lease = pool.acquire(CancelToken());
        // A nonzero result from fetch_add means another thread already held this index.
        if (inside[lease->index()].fetch_add(1) != 0) overlap = true;
        inside[lease->index()].fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_LE(pool.built(), 3u);
}

TEST_F(FacadePoolTest, AThrowingCheckPoisonsItsCopyOnly) {
  auto pool = make_pool(2);
  try {
    auto lease = pool.acquire(CancelToken());
    // The exception unwinds through the live lease. The test expects that to mark copy 0's mutex
    // as poisoned.
    throw std::runtime_error("check broke half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(pool.copy(0)->mutex().poisoned());
  { auto lease = pool.acquire(CancelToken()); }
  { auto lease = pool.acquire(CancelToken()); }
  // One warning is expected across the next two acquires: the first recovers the poisoned copy,
  // and the second finds it clean.
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"WARN kovo_server::lint_state test linter mutex was poisoned; recovering"});
  EXPECT_FALSE(pool.copy(0)->mutex().poisoned());
}

TEST_F(FacadePoolTest, AFailedBuildIsLoggedAndTheCheckWaitsForABuiltCopy) {
  auto pool = make_pool(2);
  fail_builds_ = true;
  auto held = pool.acquire(CancelToken());
  auto waiting = std::async(std::launch::async, [&] {
    auto lease = pool.acquire(CancelToken());
    return lease ? static_cast<int>(lease->index()) : -1;
  });
  // The second acquire tries to build copy 1. The build throws, the failure is logged, and the
  // caller keeps waiting instead of failing.
  ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  held.reset();
  // The released seed copy serves the waiter, so built() stays 1.
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(pool.built(), 1u);
  ASSERT_FALSE(log_.lines().empty());
  EXPECT_EQ(log_.lines().front(),
            "WARN kovo_server::lint_state could not build another test linter; checks wait for a built one "
            "error=no memory for another");
}

}  // namespace
}  // namespace kovo_server
