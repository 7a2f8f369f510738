/*
 * Folds a 64-bit value into a hash seed for the cache key hashers.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik_lint_core {

inline std::size_t hash_combine(std::size_t seed, std::uint64_t v) {
  return seed ^ (static_cast<std::size_t>(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace dravik_lint_core
