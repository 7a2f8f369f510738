#pragma once
// run_blocking: move a function onto the blocking pool and co_await its outcome.
//
//   auto work = [request = std::move(request)](const CancelToken& cancel) { return check(request, cancel.flag()); };
//   TaskResult<Reply> r = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
//   if (r.cancelled()) co_return Response{};        // the client is gone; nobody reads this
//   if (r.failed()) reply_error("task panicked: " + r.failure().description);
//
// - The function runs on a pool thread, never on a runtime worker. It takes
//   the CancelToken (or nothing) and returns a value or void.
// - An exception thrown by the function becomes the failed outcome; it never
//   leaves the pool thread.
// - When the awaiting coroutine is cancelled (the connection does so when the
//   client goes away), the token is set and the coroutine resumes at once with
//   the cancelled outcome. The function keeps running until it next polls the
//   token; its outcome is then discarded. A function that has not started by
//   then never starts. The handler returns, and the guards
//   it holds run their clean-up as it unwinds normally.
// - run_blocking_to_end(pool, work) is for work that must happen once asked
//   for (installing rules, applying a sync): when the coroutine is cancelled
//   it resumes at once with the cancelled outcome as above, but the function
//   still starts and runs to its end, its token never set.
// - co_await never throws; every outcome is a value.
// - g++ 12 destroys some temporaries of a co_await expression twice (lambdas
//   and other aggregates holding resources, such as a lambda capturing a
//   shared_ptr). Never build such an object inside a co_await expression:
//   name it first, as above. run_blocking takes the function by lvalue
//   reference so that the compiler refuses the unsafe form.
// - The coroutine resumes on its own executor.
//
// Thread safety: call from a coroutine; the pool and token are thread-safe.
// The function must own what it uses (no references into the coroutine frame),
// since it can outlive a cancelled request.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kovo_server/blocking_pool.h"
#include "kovo_server/cancel_token.h"

namespace kovo_server {

// What cancelling the awaiting coroutine does to the function.
enum class OnCancel {
  kAbandon,   // set its token; a function not started yet never starts
  kRunToEnd,  // nothing: it starts and ends as if nobody had left
};

namespace detail {

template <typename F>
auto invoke_with_token(F& f, const CancelToken& token) {
  if constexpr (std::is_invocable_v<F&, const CancelToken&>) {
    return f(token);
  } else {
    return f();
  }
}

template <typename F>
using blocking_return_t = decltype(invoke_with_token(std::declval<F&>(), std::declval<const CancelToken&>()));

template <typename F>
using blocking_value_t =
    std::conditional_t<std::is_void_v<blocking_return_t<F>>, std::monostate, blocking_return_t<F>>;

template <typename F>
TaskResult<blocking_value_t<F>> invoke_catching(F& f, const CancelToken& token) {
  try {
    if constexpr (std::is_void_v<blocking_return_t<F>>) {
      invoke_with_token(f, token);
      return TaskResult<std::monostate>(std::monostate{});
    } else {
      return TaskResult<blocking_value_t<F>>(invoke_with_token(f, token));
    }
  } catch (const std::exception& e) {
    return TaskFailure{e.what()};
  } catch (...) {
    return TaskFailure{"unknown exception"};
  }
}

// Shared between the pool task, the cancellation slot and the completion.
// `handler_` is touched only on the handler's executor (the connection's
// strand), so completion and cancellation never race on it.
template <typename T, typename Handler>
class BlockingOp : public std::enable_shared_from_this<BlockingOp<T, Handler>> {
 public:
  BlockingOp(Handler handler, CancelToken token, OnCancel on_cancel)
      : handler_(std::move(handler)),
        token_(std::move(token)),
        on_cancel_(on_cancel),
        work_(boost::asio::prefer(boost::asio::get_associated_executor(*handler_),
                                  boost::asio::execution::outstanding_work.tracked)) {}

  const CancelToken& token() const noexcept { return token_; }
  // The awaiting coroutine was cancelled and has already resumed: a task that
  // has not started yet has nobody to work for.
  bool abandoned() const noexcept {
    return on_cancel_ == OnCancel::kAbandon && cancel_requested_.load(std::memory_order_acquire);
  }

  void arm_cancellation() {
    auto slot = boost::asio::get_associated_cancellation_slot(*handler_);
    if (!slot.is_connected()) return;
    std::weak_ptr<BlockingOp> weak = this->shared_from_this();
    slot.assign([weak](boost::asio::cancellation_type) {
      if (auto self = weak.lock()) self->cancel();
    });
  }

  // Pool thread.
  void deliver(TaskResult<T> result) {
    boost::asio::post(work_, [self = this->shared_from_this(), result = std::move(result)]() mutable {
      self->finish(std::move(result));
    });
  }

 private:
  void cancel() {
    cancel_requested_.store(true, std::memory_order_release);
    if (on_cancel_ == OnCancel::kAbandon) token_.cancel();
    boost::asio::post(work_, [self = this->shared_from_this()]() mutable { self->finish(TaskCancelled{}); });
  }

  void finish(TaskResult<T> result) {
    if (!handler_) return;
    // The request was cancelled before this outcome reached it: the outcome
    // may be the task giving up because of that very cancellation (the
    // connection sets the token just before it cancels the coroutine), and
    // the awaiting coroutine must see the cancellation, whichever got here
    // first.
    if (cancel_requested_.load(std::memory_order_acquire)) result = TaskResult<T>(TaskCancelled{});
    boost::asio::get_associated_cancellation_slot(*handler_).clear();
    Handler h = std::move(*handler_);
    handler_.reset();
    std::move(h)(std::move(result));
  }

  std::optional<Handler> handler_;
  CancelToken token_;
  OnCancel on_cancel_;
  std::atomic<bool> cancel_requested_{false};
  std::decay_t<decltype(boost::asio::prefer(std::declval<boost::asio::associated_executor_t<Handler>>(),
                                            boost::asio::execution::outstanding_work.tracked))>
      work_;
};

}  // namespace detail

namespace detail {

template <typename F>
auto start_blocking(BlockingPool& pool, const CancelToken& token, OnCancel on_cancel, F& work) {
  static_assert(!std::is_const_v<F>, "run_blocking moves the function: pass a non-const named object");
  using T = blocking_value_t<F>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(TaskResult<T>)>(
      [&pool, on_cancel](auto handler, CancelToken cancel, F fn) {
        using Op = BlockingOp<T, decltype(handler)>;
        auto op = std::make_shared<Op>(std::move(handler), std::move(cancel), on_cancel);
        op->arm_cancellation();
        pool.submit([op, fn = std::move(fn)]() mutable {
          if (op->abandoned()) return;
          op->deliver(invoke_catching(fn, op->token()));
        });
      },
      boost::asio::use_awaitable, token, std::move(work));
}

}  // namespace detail

// `work` must be a named, non-const object; it is moved from. Taking it by
// lvalue reference keeps lambda temporaries out of the co_await expression
// (see above).
template <typename F>
auto run_blocking(BlockingPool& pool, const CancelToken& token, F& work) {
  return detail::start_blocking(pool, token, OnCancel::kAbandon, work);
}

// Without a request: background work. Each call gets a token of its own: a
// token shared between calls would stay set for all of them once one waiting
// coroutine had been cancelled.
template <typename F>
auto run_blocking(BlockingPool& pool, F& work) {
  const CancelToken own;
  return run_blocking(pool, own, work);
}

// See above: the function runs to its end even when nobody waits for it.
template <typename F>
auto run_blocking_to_end(BlockingPool& pool, F& work) {
  const CancelToken own;
  return detail::start_blocking(pool, own, OnCancel::kRunToEnd, work);
}

}  // namespace kovo_server
