#include "checker_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kovo_server {
namespace {

class WarnSink final : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(e.target) + " " + std::string(kovo::log::level_text(e.level)) + " " + std::string(e.message));
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class CheckerLockTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = kovo::log::set_event_observer(sink_); }
  void TearDown() override { kovo::log::set_event_observer(previous_); }
  std::shared_ptr<WarnSink> sink_ = std::make_shared<WarnSink>();
  std::shared_ptr<kovo::log::EventObserver> previous_;
};

TEST_F(CheckerLockTest, ACleanCheckLeavesNoMark) {
  CheckerMutex mutex("lint");
  { auto lock = lock_or_recover(mutex); }
  { auto lock = lock_or_recover(mutex); }
  EXPECT_FALSE(mutex.poisoned());
  EXPECT_TRUE(sink_->lines().empty());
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
  EXPECT_EQ(sink_->lines(),
            std::vector<std::string>{"kovo_server::lint_state  WARN prh mutex was poisoned; recovering"});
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
