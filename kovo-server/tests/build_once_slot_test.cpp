/*
 * These tests cover BuildOnceSlot<int>, whose get_or_build runs one build at a time and keeps the
 * first successful shared_ptr. Callers that arrive during a build wait and share its result. A
 * build that returns an error string or throws leaves the slot empty, so the next caller builds
 * again. Once the slot is filled, later builders are never called and current() returns the stored
 * value.
 */
#include "build_once_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kovo_server {
namespace {

using Slot = BuildOnceSlot<int>;

TEST(BuildOnceSlot, ConcurrentCallersShareOneBuild) {
  Slot slot;
  std::atomic<int> builds{0};
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::latch all_asked(8);
  auto build = [&]() -> Slot::BuildResult {
    const int now = ++running;
    // most records the peak number of builds running at once. The build holds on the latch until
    // all eight threads have counted down, so a second build would have had time to overlap and
    // would raise most to 2.
    most = std::max(most.load(), now);
    ++builds;
    // The build lasts until every caller has asked for the value.
    all_asked.wait();
    --running;
    return std::make_shared<int>(42);
  };
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      all_asked.count_down();
      auto got = slot.get_or_build(build);
      if (auto* v = std::get_if<std::shared_ptr<int>>(&got); v && **v == 42) ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(answered.load(), 8);
}

TEST(BuildOnceSlot, AFailedOrThrowingBuildIsRetriedByTheNextCaller) {
  Slot slot;
  auto failed = slot.get_or_build([]() -> Slot::BuildResult { return std::string("broken data"); });
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_EQ(std::get<std::string>(failed), "broken data");
  EXPECT_EQ(slot.current(), nullptr);

  EXPECT_THROW(slot.get_or_build([]() -> Slot::BuildResult { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(slot.current(), nullptr);

  auto built = slot.get_or_build([] { return Slot::BuildResult(std::make_shared<int>(7)); });
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<int>>(built));
  EXPECT_EQ(*slot.current(), 7);
  // Once filled, no further build runs.
  auto again = slot.get_or_build([]() -> Slot::BuildResult { throw std::logic_error("must not run"); });
  EXPECT_EQ(*std::get<std::shared_ptr<int>>(again), 7);
}

}  // namespace
}  // namespace kovo_server
