// Exact solver of the linear sum assignment problem on a dense square table,
// maximising the total.
//
//   std::vector<double> table = {1, 2,
//                                3, 1};
//   auto result = matching::solve_max_assignment(table, 2);
//   // result.value() == {1, 0}: row 0 takes column 1
//
// Thread-safe; no state between calls. O(n^3) time, O(n) extra memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "common/result/result.h"

namespace matching {

// Column assigned to each row.
using Assignment = std::vector<std::size_t>;

enum class AssignmentError {
  Invalid,     // a cell is NaN or +infinity
  Infeasible,  // -infinity cells leave no complete assignment
  Cancelled,   // the cancel flag was set while solving
};

// `table` holds n*n cells row by row. A cell of -infinity forbids that pair.
// Ties between optimal assignments are broken in an unspecified way.
kovo::Result<Assignment, AssignmentError> solve_max_assignment(std::span<const double> table, std::size_t n,
                                                               const std::atomic<bool>* cancel = nullptr);

}  // namespace matching
