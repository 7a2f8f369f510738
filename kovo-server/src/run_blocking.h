#pragma once
// run_blocking: move a function onto the blocking pool and co_await its outcome.
//
//   TaskResult<Reply> r = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(),
//       [request = std::move(request)](const CancelToken& cancel) { return check(request, cancel.flag()); });
//   if (!r.ok()) reply_error("task panicked: " + r.failure().description);
//
// - The function runs on a pool thread, never on a runtime worker. It takes
//   the CancelToken (or nothing) and returns a value or void.
// - An exception thrown by the function becomes TaskResult's failure; it never
//   leaves the pool thread.
// - Cancelling the awaiting coroutine (the connection does so when the client
//   goes away) sets the token and resumes the coroutine at once with
//   boost::asio::error::operation_aborted (thrown by co_await), which unwinds
//   the handler and runs its guards. The function keeps running until it next
//   polls the token; its outcome is then discarded.
// - The coroutine resumes on its own executor.
//
// Thread safety: call from a coroutine; the pool and token are thread-safe.
// The captured state must be owned by the function (no references into the
// coroutine frame), since the function can outlive a cancelled coroutine.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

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
  BlockingOp(Handler handler, CancelToken token)
      : handler_(std::move(handler)),
        token_(std::move(token)),
        work_(boost::asio::prefer(boost::asio::get_associated_executor(*handler_),
                                  boost::asio::execution::outstanding_work.tracked)) {}

  const CancelToken& token() const noexcept { return token_; }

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
      self->finish(boost::system::error_code{}, std::move(result));
    });
  }

 private:
  void cancel() {
    token_.cancel();
    boost::asio::post(work_, [self = this->shared_from_this()]() mutable {
      self->finish(boost::asio::error::operation_aborted, TaskResult<T>{});
    });
  }

  void finish(boost::system::error_code ec, TaskResult<T> result) {
    if (!handler_) return;
    boost::asio::get_associated_cancellation_slot(*handler_).clear();
    Handler h = std::move(*handler_);
    handler_.reset();
    std::move(h)(ec, std::move(result));
  }

  std::optional<Handler> handler_;
  CancelToken token_;
  std::decay_t<decltype(boost::asio::prefer(std::declval<boost::asio::associated_executor_t<Handler>>(),
                                            boost::asio::execution::outstanding_work.tracked))>
      work_;
};

}  // namespace detail

template <typename F>
auto run_blocking(BlockingPool& pool, CancelToken token, F&& f) {
  using T = detail::blocking_value_t<std::decay_t<F>>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                     void(boost::system::error_code, TaskResult<T>)>(
      [&pool](auto handler, CancelToken token, std::decay_t<F> fn) {
        using Op = detail::BlockingOp<T, decltype(handler)>;
        auto op = std::make_shared<Op>(std::move(handler), std::move(token));
        op->arm_cancellation();
        pool.submit([op, fn = std::move(fn)]() mutable { op->deliver(detail::invoke_catching(fn, op->token())); });
      },
      boost::asio::use_awaitable, std::move(token), std::forward<F>(f));
}

// Without a request: background work that nobody cancels.
template <typename F>
auto run_blocking(BlockingPool& pool, F&& f) {
  return run_blocking(pool, CancelToken{}, std::forward<F>(f));
}

}  // namespace kovo_server
