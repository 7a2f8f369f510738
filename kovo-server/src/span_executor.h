#pragma once
// An executor adapter that makes a log span current on the running thread
// for every function it executes, so the span follows a coroutine across
// worker threads. Everything else is forwarded to the wrapped executor.
//
// within_span runs a coroutine that way and ends the span when it is done:
//
//   const kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "chunk", {{"xml_len", len}});
//   auto body = chunk_body(ctx, std::move(request));     // named: see run_blocking.h on g++ 12
//   auto traced = within_span(span, std::move(body));
//   co_return co_await std::move(traced);
//
// Cancellation of the awaiting coroutine reaches the body, and (as for the
// handler itself) never makes the body's later awaits throw.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

#include "common/log/span.h"

namespace kovo_server {

template <typename Inner>
class SpanExecutor {
 public:
  SpanExecutor(Inner inner, kovo::log::Span span) noexcept : inner_(std::move(inner)), span_(std::move(span)) {}

  template <typename Property>
  auto query(const Property& property) const -> decltype(boost::asio::query(std::declval<const Inner&>(), property)) {
    return boost::asio::query(inner_, property);
  }

  template <typename Property>
  auto require(const Property& property) const
      -> SpanExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
    return {boost::asio::require(inner_, property), span_};
  }

  template <typename Property>
  auto prefer(const Property& property) const
      -> SpanExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), property))>> {
    return {boost::asio::prefer(inner_, property), span_};
  }

  template <typename F>
  void execute(F&& f) const {
    inner_.execute([span = span_, f = std::forward<F>(f)]() mutable {
      kovo::log::SpanScope scope(span);
      std::move(f)();
    });
  }

  friend bool operator==(const SpanExecutor& a, const SpanExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.span_.context() == b.span_.context();
  }
  friend bool operator!=(const SpanExecutor& a, const SpanExecutor& b) noexcept { return !(a == b); }

  const Inner& inner() const noexcept { return inner_; }

 private:
  template <typename>
  friend class SpanExecutor;
  Inner inner_;
  kovo::log::Span span_;
};

namespace detail {

template <typename T>
boost::asio::awaitable<T> without_cancel_throws(boost::asio::awaitable<T> body) {
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  co_return co_await std::move(body);
}

}  // namespace detail

// Runs `body` with `span` current on every thread that runs it; ends the span
// when the body has finished (or thrown). A disabled span costs nothing.
template <typename T>
boost::asio::awaitable<T> within_span(kovo::log::Span span, boost::asio::awaitable<T> body) {
  if (!span.enabled()) co_return co_await std::move(body);
  struct EndSpan {
    const kovo::log::Span& span;
    ~EndSpan() { span.end(); }
  } end{span};
  boost::asio::any_io_executor current = co_await boost::asio::this_coro::executor;
  SpanExecutor<boost::asio::any_io_executor> traced(current, span);
  auto guarded = detail::without_cancel_throws(std::move(body));
  auto rest = boost::asio::co_spawn(traced, std::move(guarded), boost::asio::use_awaitable);
  co_return co_await std::move(rest);
}

}  // namespace kovo_server
