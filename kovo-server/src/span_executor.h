#pragma once
// An executor adapter that makes a log span current on the running thread
// for every function it executes, so the span follows a coroutine across
// worker threads. Everything else is forwarded to the wrapped executor.
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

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

}  // namespace kovo_server
