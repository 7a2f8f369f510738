// A value or the error that stopped producing it: the one result type that
// libraries alias with their own error type.
//
//   using BoxStatus = kovo::Result<std::monostate, BoxError>;
//   kovo::Result<Document, ParseError> r = parse(text);
//   if (!r) return r.error();
//   use(*r);
//
// An error of another type converts on the way out, where the two error
// types differ or the value type could take the error too:
//
//   return kovo::Err<PipelineError>{PipelineError::from(model_error)};
//   return r.take_error();  // into a Result with another value type
//
// A value type; no shared state.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace kovo {

// An error on its way into a Result: says which side it is on where the
// value type could be built from it as well. (No free err() beside it: a
// helper of that name in a caller's tests would lose to it by lookup.)
template <class E>
struct Err {
  E error;
};

template <class T, class E>
class Result {
 public:
  // As with std::expected, a default Result holds a value-initialised T
  // (what generic code such as a coroutine's completion may ask for).
  Result()
    requires std::is_default_constructible_v<T>
      : v_(std::in_place_index<0>) {}
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  // Where the two types are one, only Err says that a value is an error.
  Result(E error)  // NOLINT: implicit by design
    requires(!std::is_same_v<T, E>)
      : v_(std::in_place_index<1>, std::move(error)) {}
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT: implicit by design
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // REQUIRES: ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // REQUIRES: !ok().
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  Err<E> take_error() { return Err<E>{std::get<1>(std::move(v_))}; }

 private:
  std::variant<T, E> v_;
};

}  // namespace kovo
