// The circled numbers 1 to 50, both ways: Unicode places them in three runs
// of code points, each run holding consecutive values.
#pragma once

#include <cstdint>
#include <optional>

namespace ooxml_parser {

struct CircledRun {
  char32_t first_code_point;
  uint32_t first_value;
  uint32_t last_value;
};

// ① to ⑳, ㉑ to ㉟, ㊱ to ㊿.
inline constexpr CircledRun kCircledRuns[] = {{0x2460, 1, 20}, {0x3251, 21, 35}, {0x32B1, 36, 50}};

inline std::optional<uint32_t> circled_value(char32_t c) {
  for (const CircledRun& run : kCircledRuns) {
    const char32_t last = run.first_code_point + (run.last_value - run.first_value);
    if (c >= run.first_code_point && c <= last) return c - run.first_code_point + run.first_value;
  }
  return std::nullopt;
}

// Absent outside 1 to 50.
inline std::optional<char32_t> circled_code_point(uint32_t value) {
  for (const CircledRun& run : kCircledRuns) {
    if (value >= run.first_value && value <= run.last_value) return run.first_code_point + (value - run.first_value);
  }
  return std::nullopt;
}

}  // namespace ooxml_parser
