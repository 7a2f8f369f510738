#include "matching/linear_sum_assignment.h"

#include <cmath>
#include <limits>

namespace matching {

// Shortest augmenting paths with dual potentials (the Jonker–Volgenant
// family): rows are added one at a time, each by a Dijkstra search over the
// columns on reduced costs, so every intermediate assignment is optimal for
// the rows placed so far. Minimises cost = -table.
kovo::Result<Assignment, AssignmentError> solve_max_assignment(std::span<const double> table, std::size_t n,
                                                               const std::atomic<bool>* cancel) {
  if (table.size() != n * n) return AssignmentError::Invalid;
  for (double cell : table) {
    if (std::isnan(cell) || cell == std::numeric_limits<double>::infinity()) return AssignmentError::Invalid;
  }
  if (cancel && cancel->load(std::memory_order_relaxed)) return AssignmentError::Cancelled;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Column index n is the virtual start of each search.
  std::vector<double> u(n + 1, 0.0), v(n + 1, 0.0), min_reduced(n + 1);
  std::vector<std::size_t> row_of(n + 1, kNone), came_from(n + 1, kNone);
  std::vector<char> visited(n + 1);

  // Column reduction: each column's potential starts at its cheapest cell,
  // and a column whose cheapest row is still free takes that row. The duals
  // stay feasible and the pairs tight, so the searches below only place the
  // rows left over, which on tables with many equal cells saves most work.
  std::vector<char> row_placed(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    double best = kInf;
    std::size_t best_row = kNone;
    for (std::size_t i = 0; i < n; ++i) {
      const double cost = -table[i * n + j];
      if (cost < best) {
        best = cost;
        best_row = i;
      }
    }
    if (best_row == kNone) continue;  // a forbidden column; the search reports it
    v[j] = best;
    if (!row_placed[best_row]) {
      row_placed[best_row] = 1;
      row_of[j] = best_row;
    }
  }

  for (std::size_t row = 0; row < n; ++row) {
    if (row_placed[row]) continue;
    if (cancel && cancel->load(std::memory_order_relaxed)) return AssignmentError::Cancelled;
    row_of[n] = row;
    std::size_t col = n;
    std::fill(min_reduced.begin(), min_reduced.end(), kInf);
    std::fill(visited.begin(), visited.end(), 0);
    do {
      visited[col] = 1;
      const std::size_t r = row_of[col];
      const double* cells = table.data() + r * n;
      double delta = kInf;
      std::size_t next = kNone;
      for (std::size_t j = 0; j < n; ++j) {
        if (visited[j]) continue;
        const double reduced = -cells[j] - u[r] - v[j];
        if (reduced < min_reduced[j]) {
          min_reduced[j] = reduced;
          came_from[j] = col;
        }
        if (min_reduced[j] < delta) {
          delta = min_reduced[j];
          next = j;
        }
      }
      if (next == kNone) return AssignmentError::Infeasible;  // only forbidden cells left
      for (std::size_t j = 0; j <= n; ++j) {
        if (visited[j]) {
          u[row_of[j]] += delta;
          v[j] -= delta;
        } else {
          min_reduced[j] -= delta;
        }
      }
      col = next;
    } while (row_of[col] != kNone);
    // Flip the alternating path back to the start.
    while (col != n) {
      const std::size_t prev = came_from[col];
      row_of[col] = row_of[prev];
      col = prev;
    }
  }

  Assignment assignment(n);
  for (std::size_t j = 0; j < n; ++j) assignment[row_of[j]] = j;
  return assignment;
}

}  // namespace matching
