// plimb's operations return the project's one value-or-error type.
//
//   plimb::Result<Matrix, LayerError> r = affine(...);
//   if (!r) return r.error();
//   use(*r);
#pragma once

#include <type_traits>
#include <utility>

#include "common/result/result.h"

namespace kovo::plimb {

using kovo::Err;
using kovo::Result;

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// The result of an operation that returns nothing.
struct Unit {};

}  // namespace kovo::plimb
