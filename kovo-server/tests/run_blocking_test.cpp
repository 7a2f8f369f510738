// What cancelling the coroutine that awaits blocking work does to that work:
// run_blocking abandons work that has not started yet, run_blocking_to_end
// still runs it to its end. In both, the coroutine resumes at once with the
// cancelled outcome.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <exception>

#include "eventually.h"
#include "kovo_testing/gate.h"
#include "kovo_server/blocking_pool.h"
#include "run_blocking.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(RunBlocking, CancelledBeforeItStartsTheWorkIsAbandonedOrRunToItsEnd) {
  for (const bool to_end : {false, true}) {
    SCOPED_TRACE(to_end ? "run_blocking_to_end" : "run_blocking");
    // One pool thread, held by another task: the awaited work waits in the queue.
    BlockingPool pool(1);
    kovo::testing::Gate hold;
    hold.close();
    pool.submit([&] { hold.pass(); });
    ASSERT_TRUE(hold.wait_arrived(1));

    asio::io_context io;
    std::atomic<bool> ran{false};
    std::atomic<bool> resumed_cancelled{false};
    auto waiter = [&]() -> asio::awaitable<void> {
      co_await asio::this_coro::throw_if_cancelled(false);
      auto work = [&ran] { ran = true; };
      auto outcome = to_end ? co_await run_blocking_to_end(pool, work) : co_await run_blocking(pool, work);
      resumed_cancelled = outcome.cancelled();
    };
    asio::cancellation_signal cancel;
    asio::co_spawn(io, waiter(), asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    io.run_for(20ms);  // the work is queued behind the held task
    cancel.emit(asio::cancellation_type::terminal);
    // The queued work keeps the context busy until it is done or dropped, so
    // the context is run only until the coroutine has resumed.
    EXPECT_TRUE(kovo::testing::eventually([&] {
      io.restart();
      io.run_for(5ms);
      return resumed_cancelled.load();
    })) << "the coroutine resumes without waiting for the work";
    EXPECT_FALSE(ran);
    hold.open();
    if (to_end) {
      EXPECT_TRUE(kovo::testing::eventually([&] { return ran.load(); }));
    } else {
      // Whatever the queue held has run once the pool has drained it.
      std::atomic<bool> drained{false};
      pool.submit([&] { drained = true; });
      ASSERT_TRUE(kovo::testing::eventually([&] { return drained.load(); }));
      EXPECT_FALSE(ran);
    }
    io.restart();
    io.run();  // the work's late outcome, delivered to nobody
  }
}

}  // namespace
}  // namespace kovo_server
