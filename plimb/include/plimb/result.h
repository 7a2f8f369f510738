// A value or the error that stopped its computation.
//
//   plimb::Result<Matrix, LayerError> r = affine(...);
//   if (!r) return r.error();
//   use(*r);
//
// A value type; no shared state.
#pragma once

#include <utility>
#include <variant>

namespace kovo::plimb {

template <class E>
struct Err {
  E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  Err<E> take_error() { return Err<E>{std::get<1>(std::move(v_))}; }

 private:
  std::variant<T, E> v_;
};

// The result of an operation that returns nothing.
struct Unit {};

}  // namespace kovo::plimb
