#pragma once
// BackgroundInit<T>: a value built once, off the request path, and awaited
// by everybody who needs it.
//
// The first caller of ready() that finds no value takes the cell's single
// permit and runs the construction function on the blocking pool; later
// callers queue for the permit in arrival order. When the construction
// returns, the value is stored once, the queue is closed and every waiter
// gets a shared reference to the same value. When it throws, the caller that
// ran it gets "background init task panicked: <reason>", the permit passes to
// the next waiter (or the next call), which starts the construction again.
// A caller dropped while it holds the permit (its request was cancelled)
// lets go of the permit at once; the abandoned construction runs to its end
// on its pool thread and its value is discarded.
//
//   BackgroundInit<LintState> holder(build_lint_state);
//   auto ready = co_await holder.ready(ctx.blocking_pool());
//   if (!ready.ok()) fail(ready.error().message);
//   std::shared_ptr<const LintState> state = ready.value();
//
// Ownership: copies of a holder share one cell; the value lives as long as
// the last copy or handed-out reference. Thread safety: ready() may be
// awaited from any number of coroutines on any executors. Once the value is
// set, ready() is one atomic load and one reference-count increment.
// REQUIRES: the blocking pool handed to ready() outlives the construction
// it starts.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "common/result/result.h"
#include "kovo_server/blocking_pool.h"
#include "kovo_server/cancel_token.h"
#include "run_blocking.h"

namespace kovo_server {

// ERROR event of target kovo_server::lint_state with the failure.
void log_background_init_failure(const std::string& message);

struct BackgroundInitError {
  std::string message;  // "background init task panicked: ..."
};

template <typename T>
using BackgroundInitResult = kovo::Result<std::shared_ptr<const T>, BackgroundInitError>;

namespace detail {

// What ends a wait for the permit.
enum class PermitWait { Granted, Closed, Abandoned };

// The once-cell without its value type: permit, queue and closing.
class PermitQueue {
 public:
  struct Waiter {
    std::function<void(PermitWait)> complete;  // posts to the waiter's executor
    bool queued = true;
  };

  // True when the permit was free and is now held by the caller.
  bool try_take() {
    std::lock_guard lock(mutex_);
    if (closed_ || taken_) return false;
    taken_ = true;
    return true;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Queues `waiter`, or completes it at once when the permit is free or the
  // queue is closed.
  void enqueue(const std::shared_ptr<Waiter>& waiter) {
    std::unique_lock lock(mutex_);
    if (closed_) {
      waiter->queued = false;
      lock.unlock();
      waiter->complete(PermitWait::Closed);
      return;
    }
    if (!taken_) {
      taken_ = true;
      waiter->queued = false;
      lock.unlock();
      waiter->complete(PermitWait::Granted);
      return;
    }
    waiters_.push_back(waiter);
  }

  // The waiter's request went away while it queued.
  void abandon(const std::shared_ptr<Waiter>& waiter) {
    std::unique_lock lock(mutex_);
    if (!waiter->queued) return;
    waiter->queued = false;
    std::erase(waiters_, waiter);
    lock.unlock();
    waiter->complete(PermitWait::Abandoned);
  }

  // The holder gives the permit back: the first waiter gets it.
  void release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      taken_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->queued = false;
    lock.unlock();
    next->complete(PermitWait::Granted);
  }

  // The value is set: every waiter is woken together.
  void close() {
    std::deque<std::shared_ptr<Waiter>> woken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      woken.swap(waiters_);
      for (auto& w : woken) w->queued = false;
    }
    for (auto& w : woken) w->complete(PermitWait::Closed);
  }

  // Awaitable wait for the permit; cancellation of the awaiting coroutine
  // ends it with Abandoned.
  auto wait(std::shared_ptr<PermitQueue> self) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(PermitWait)>(
        [](auto handler, std::shared_ptr<PermitQueue> queue) {
          using Handler = decltype(handler);
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto work = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                          boost::asio::execution::outstanding_work.tracked);
          auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
          auto waiter = std::make_shared<Waiter>();
          waiter->complete = [held, work](PermitWait outcome) {
            boost::asio::post(work, [held, outcome]() mutable {
              if (!*held) return;
              boost::asio::get_associated_cancellation_slot(**held).clear();
              Handler h = std::move(**held);
              held->reset();
              std::move(h)(outcome);
            });
          };
          if (slot.is_connected()) {
            std::weak_ptr<Waiter> weak = waiter;
            std::weak_ptr<PermitQueue> weak_queue = queue;
            slot.assign([weak, weak_queue](boost::asio::cancellation_type) {
              auto w = weak.lock();
              auto q = weak_queue.lock();
              if (w && q) q->abandon(w);
            });
          }
          queue->enqueue(waiter);
        },
        boost::asio::use_awaitable, std::move(self));
  }

 private:
  mutable std::mutex mutex_;
  bool taken_ = false;
  bool closed_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

// Gives the permit back unless the value was stored.
class PermitHold {
 public:
  explicit PermitHold(std::shared_ptr<PermitQueue> queue) : queue_(std::move(queue)) {}
  ~PermitHold() {
    if (queue_) queue_->release();
  }
  void keep() { queue_.reset(); }
  PermitHold(const PermitHold&) = delete;
  PermitHold& operator=(const PermitHold&) = delete;

 private:
  std::shared_ptr<PermitQueue> queue_;
};

}  // namespace detail

template <typename T>
class BackgroundInit {
 public:
  // A function pointer, or a function object that brings what the build
  // needs (a shared dictionary, say).
  using Build = std::function<T()>;

  explicit BackgroundInit(Build build) : cell_(std::make_shared<Cell>()), build_(std::move(build)) {}

  // The construction, when this call runs it, goes to `pool`.
  boost::asio::awaitable<BackgroundInitResult<T>> ready(BlockingPool& pool) const {
    // Copies keep the cell and the pool reachable across the awaits.
    std::shared_ptr<Cell> cell = cell_;
    if (cell->set.load(std::memory_order_acquire)) co_return cell->value;
    if (!cell->permits->try_take()) {
      std::shared_ptr<detail::PermitQueue> permits = cell->permits;
      auto waiting = permits->wait(permits);
      const detail::PermitWait outcome = co_await std::move(waiting);
      if (outcome == detail::PermitWait::Closed) co_return cell->value;
      if (outcome == detail::PermitWait::Abandoned) {
        co_return BackgroundInitError{"background init task panicked: the waiting request was cancelled"};
      }
    }
    detail::PermitHold permit(cell->permits);
    // Another holder may have set the value between our check and the permit.
    if (cell->set.load(std::memory_order_acquire)) co_return cell->value;
    Build build = build_;
    auto work = [build] { return build(); };
    CancelToken token;
    TaskResult<T> task = co_await run_blocking(pool, token, work);
    if (task.cancelled()) {
      co_return BackgroundInitError{"background init task panicked: task was cancelled"};
    }
    if (task.failed()) {
      co_return BackgroundInitError{"background init task panicked: " + task.failure().description};
    }
    cell->value = std::make_shared<const T>(std::move(task).value());
    cell->set.store(true, std::memory_order_release);
    permit.keep();
    cell->permits->close();
    co_return cell->value;
  }

  // Whether the value has been stored (tests, diagnostics).
  bool is_set() const { return cell_->set.load(std::memory_order_acquire); }

 private:
  struct Cell {
    std::shared_ptr<const T> value;  // written once, before `set` is raised
    std::atomic<bool> set{false};
    std::shared_ptr<detail::PermitQueue> permits = std::make_shared<detail::PermitQueue>();
  };
  std::shared_ptr<Cell> cell_;
  Build build_;
};

// The start-up task: builds the value once in the background, so that the
// first request normally finds it ready. Detached; a failure ends only this
// task and is logged.
template <typename T>
boost::asio::awaitable<void> background_init_task(BackgroundInit<T> holder, BlockingPool& pool) {
  auto ready = co_await holder.ready(pool);
  if (!ready.ok()) log_background_init_failure(ready.error().message);
}

// The law-name warm-up: waits for the value (sharing the one construction),
// hands it to `start_warm_up`, which starts its own detached work, and ends.
template <typename T>
boost::asio::awaitable<void> law_name_warm_up_task(BackgroundInit<T> holder, BlockingPool& pool,
                                                   std::function<void(std::shared_ptr<const T>)> start_warm_up) {
  auto ready = co_await holder.ready(pool);
  if (ready.ok()) {
    start_warm_up(std::move(ready).value());
  } else {
    log_background_init_failure(ready.error().message);
  }
}

}  // namespace kovo_server
