// The background once-cell: one construction for all waiters, retry after a
// failed construction, abandoned constructions, the law-name warm-up task.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "background_init.h"
#include "log_capture.h"
#include "common/log/log.h"
#include "eventually.h"
#include "kovo_testing/gate.h"
#include "runtime.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Built {
  int generation;
};

// This is the blocking pool of the current fixture, set in SetUp. It lets free coroutines reach
// the pool without taking a parameter.
BlockingPool* g_pool = nullptr;

// Passes work by reference to run_blocking on g_pool. It is usable only after SetUp has set
// g_pool.
template <typename F>
auto run_blocking_background(F& work) {
  return run_blocking(*g_pool, work);
}

std::atomic<int> g_builds{0};
std::atomic<int> g_failures_left{0};
std::atomic<int> g_waiting_in_build{0};
std::atomic<int> g_token_checks{0};

// Holds the constructions until the test opens it, so that other callers
// arrive while one is under way.
kovo::testing::Gate g_gate;

// Each construction is numbered from 1 and announces itself before blocking at the gate. A test
// can therefore wait until a construction is under way, and later tell which construction produced
// the value.
Built build_held() {
  const int generation = g_builds.fetch_add(1) + 1;
  g_waiting_in_build.fetch_add(1);
  g_gate.pass();
  return Built{generation};
}

// The counter is decremented on every call, and the call throws while the old value is above 0.
// With g_failures_left = 2, the first two calls throw and the third returns generation 3.
Built build_failing_first() {
  g_builds.fetch_add(1);
  if (g_failures_left.fetch_sub(1) > 0) throw std::runtime_error("Failed to create linter");
  return Built{g_builds.load()};
}

class BackgroundInitTest : public ::testing::Test {
 protected:
  // The globals outlive each fixture, so they are reset here. The gate is left open, so
  // constructions block only in tests that close it first.
  void SetUp() override {
    g_builds = 0;
    g_failures_left = 0;
    g_gate.open();
    g_waiting_in_build = 0;
    g_token_checks = 0;
    g_pool = &runtime.blocking_pool();
  }

  // Starts holder.ready on the io context and returns a future, so the test thread can block on
  // the result.
  template <typename T>
  std::future<BackgroundInitResult<T>> ready(const BackgroundInit<T>& holder) {
    return asio::co_spawn(runtime.io(), holder.ready(runtime.blocking_pool()), asio::use_future);
  }

  testing::QuietLines quiet_;
  Runtime runtime{4};
};

TEST_F(BackgroundInitTest, ManyWaitersShareOneConstruction) {
  g_gate.close();
  BackgroundInit<Built> holder(build_held);
  asio::co_spawn(runtime.io(), background_init_task(holder, runtime.blocking_pool()), asio::detached);
  std::vector<std::future<BackgroundInitResult<Built>>> waiters;
  for (int i = 0; i < 40; ++i) waiters.push_back(ready(holder));
  // All 40 waiters are queued while exactly one construction sits at the closed gate. After the
  // gate opens, a g_builds of 1 shows that no waiter started a construction of its own.
  ASSERT_TRUE(testing::eventually([] { return g_waiting_in_build.load() == 1; }));
  g_gate.open();
  const Built* first = nullptr;
  for (auto& w : waiters) {
    auto result = w.get();
    ASSERT_TRUE(result.ok());
    const Built* value = result.value().get();
    if (first == nullptr) first = value;
    // The values are compared by address, so every waiter must receive the same object, not an
    // equal copy.
    EXPECT_EQ(value, first);
  }
  EXPECT_EQ(g_builds.load(), 1);
  EXPECT_TRUE(holder.is_set());
  // Once set, nothing more is built and the same value comes back.
  EXPECT_EQ(ready(holder).get().value().get(), first);
  EXPECT_EQ(g_builds.load(), 1);
}

TEST_F(BackgroundInitTest, FailedConstructionIsRetriedByTheNextCaller) {
  g_failures_left = 2;
  BackgroundInit<Built> holder(build_failing_first);
  auto first = ready(holder).get();
  ASSERT_FALSE(first.ok());
  // An exception thrown by the builder becomes an error result. Its message is the exception text
  // after the prefix "background init task panicked: ".
  EXPECT_EQ(first.error().message, "background init task panicked: Failed to create linter");
  EXPECT_FALSE(holder.is_set());
  EXPECT_FALSE(ready(holder).get().ok());
  auto third = ready(holder).get();
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(g_builds.load(), 3);
}

// Three waiters are queued before the first build throws. The next one then builds successfully
// and the third reuses that value, so there are two builds: one failure and two successes.
TEST_F(BackgroundInitTest, QueuedWaitersGetThePermitInTurnAfterAFailure) {
  g_failures_left = 1;
  BackgroundInit<Built> holder(build_failing_first);
  auto a = ready(holder);
  auto b = ready(holder);
  auto c = ready(holder);
  int failures = 0, successes = 0;
  for (auto* f : {&a, &b, &c}) {
    auto r = f->get();
    (r.ok() ? successes : failures)++;
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(successes, 2);
  EXPECT_EQ(g_builds.load(), 2);
}

TEST_F(BackgroundInitTest, AbandonedConstructionLeavesTheCellEmpty) {
  g_gate.close();
  BackgroundInit<Built> holder(build_held);
  auto strand = asio::make_strand(runtime.io());
  asio::cancellation_signal signal;
  // The coroutine runs on a strand and is bound to a cancellation slot. The test can then abandon
  // the construction by emitting on that same strand.
  auto abandoned = asio::co_spawn(strand, holder.ready(runtime.blocking_pool()), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  ASSERT_TRUE(testing::eventually([] { return g_waiting_in_build.load() == 1; }));
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
  auto gone = abandoned.get();
  ASSERT_FALSE(gone.ok());
  EXPECT_FALSE(holder.is_set());
  // The next caller starts a new construction while the first still runs.
  auto next = ready(holder);
  // The abandoned construction is still held at the gate, yet the next caller starts a second one.
  // Its generation of 2 shows the caller got its own construction's value, not the abandoned
  // one's.
  ASSERT_TRUE(testing::eventually([] { return g_waiting_in_build.load() == 2; }));
  g_gate.open();
  auto result = next.get();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value()->generation, 2);
}

// Both the start-up task and the warm-up task wait on one holder. The warm-up callback receives
// the same object that ready returns afterwards, from a single construction.
TEST_F(BackgroundInitTest, LawNameWarmUpSharesTheStartUpConstruction) {
  g_gate.close();
  BackgroundInit<Built> holder(build_held);
  std::promise<const Built*> warmed;
  asio::co_spawn(runtime.io(), background_init_task(holder, runtime.blocking_pool()), asio::detached);
  asio::co_spawn(runtime.io(),
                 law_name_warm_up_task<Built>(holder, runtime.blocking_pool(), [&warmed](std::shared_ptr<const Built> state) {
                   warmed.set_value(state.get());
                 }),
                 asio::detached);
  ASSERT_TRUE(testing::eventually([] { return g_waiting_in_build.load() == 1; }));
  g_gate.open();
  const Built* warmed_value = warmed.get_future().get();
  EXPECT_EQ(ready(holder).get().value().get(), warmed_value);
  EXPECT_EQ(g_builds.load(), 1);
}

// One function type for both calls, as repeated background work has.
struct TokenCheck {
  bool wait_for_cancel;
  // Counts each call and, when asked, polls the token for up to 20 s. The result says whether the
  // token was cancelled by the time it returns.
  bool operator()(const CancelToken& token) const {
    g_token_checks.fetch_add(1);
    if (wait_for_cancel) testing::eventually([&] { return token.is_cancelled(); }, 20s);
    return token.is_cancelled();
  }
};

// Yields whether run_blocking reported the run as cancelled after the awaiting coroutine was
// cancelled from outside.
asio::awaitable<bool> wait_until_cancelled() {
  TokenCheck work{true};
  auto result = co_await run_blocking_background(work);
  co_return result.cancelled();
}

// Yields true only if the work ran and found its token already cancelled on entry.
asio::awaitable<bool> token_already_set() {
  TokenCheck work{false};
  auto result = co_await run_blocking_background(work);
  co_return result.ok() && result.value();
}

TEST_F(BackgroundInitTest, CancelledBackgroundWaitLeavesLaterWorkUncancelled) {
  auto strand = asio::make_strand(runtime.io());
  asio::cancellation_signal signal;
  auto first = asio::co_spawn(strand, wait_until_cancelled(), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  ASSERT_TRUE(testing::eventually([] { return g_token_checks.load() == 1; }));
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
  EXPECT_TRUE(first.get());
  // The later run on the same pool must get a fresh token. If the first run's cancellation carried
  // over, this would yield true.
  EXPECT_FALSE(asio::co_spawn(runtime.io(), token_already_set(), asio::use_future).get());
}

}  // namespace
}  // namespace kovo_server
