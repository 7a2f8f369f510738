#pragma once
// Process-wide state shared by the files of the logging library.
#include <atomic>
#include <cstdint>
#include <optional>

#include "common/log/filter.h"

namespace kovo::log::detail {

// Levels at or above this value pass the first check; kOff lets nothing pass.
inline constexpr std::uint8_t kOff = 5;
inline std::uint8_t encode_max(std::optional<Level> max) { return max ? static_cast<std::uint8_t>(*max) : kOff; }

struct GlobalFilter {
  std::atomic<const Filter*> filter{nullptr};
  std::atomic<std::uint8_t> max_level{kOff};
  GlobalFilter() = default;
  GlobalFilter(GlobalFilter&& other) noexcept
      : filter(other.filter.load()), max_level(other.max_level.load()) {}
};

GlobalFilter& global_filter();

std::int64_t now_unix_nanos();

}  // namespace kovo::log::detail
