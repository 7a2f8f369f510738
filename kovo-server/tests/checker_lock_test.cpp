/*
 * These tests cover lock_or_recover on a named CheckerMutex. An exception that escapes while the
 * lock is held marks the mutex poisoned. The next locker still gets the lock and one warning
 * naming the mutex is logged, and holders still exclude each other. The fixture captures log lines
 * per test so the exact text can be compared.
 */
#include "checker_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "log_capture.h"

namespace kovo_server {
namespace {

class CheckerLockTest : public ::testing::Test {
 protected:
  testing::LogCapture log_;
};

TEST_F(CheckerLockTest, ACleanCheckLeavesNoMark) {
  CheckerMutex mutex("lint");
  { auto lock = lock_or_recover(mutex); }
  { auto lock = lock_or_recover(mutex); }
  EXPECT_FALSE(mutex.poisoned());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CheckerLockTest, AThrowingCheckPoisonsAndTheLockStaysUsable) {
  CheckerMutex mutex("prh");
  try {
    auto lock = lock_or_recover(mutex);
    throw std::runtime_error("check failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.poisoned());
  int runs = 0;
  {
    auto lock = lock_or_recover(mutex);
    ++runs;
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"WARN kovo_server::lint_state prh mutex was poisoned; recovering"});
}

TEST_F(CheckerLockTest, HoldersRunOneAtATime) {
  CheckerMutex mutex("lint");
  int inside = 0;
  int most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto lock = lock_or_recover(mutex);
        // inside and most are plain ints changed only under the lock. A peak of 1 after 800
        // entries shows no two holders overlapped.
        most = std::max(most, ++inside);
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace kovo_server
