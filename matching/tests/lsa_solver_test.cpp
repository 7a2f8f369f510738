/*
 * Checks solve_max_assignment against exhaustive search; it picks one column per row of a square
 * row-major table so that the chosen cells sum highest. Also pins its failures: Infeasible when
 * minus-infinity cells block every permutation, Invalid for NaN or plus infinity, a failure for a
 * wrong-sized table, and Cancelled when the flag is set.
 */
#include "matching/linear_sum_assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace matching {
namespace {

// Sums the cell chosen in each row, table[r * n + cols[r]].
double total(const std::vector<double>& table, std::size_t n, const std::vector<std::size_t>& cols) {
  double sum = 0;
  for (std::size_t r = 0; r < n; ++r) sum += table[r * n + cols[r]];
  return sum;
}

// Best total over every permutation; -infinity when none avoids forbidden cells.
double brute_force(const std::vector<double>& table, std::size_t n) {
  // Starting from sorted order lets next_permutation visit all n! orders, at most 5040 since n is
  // at most 7.
  std::vector<std::size_t> cols(n);
  std::iota(cols.begin(), cols.end(), 0);
  double best = -std::numeric_limits<double>::infinity();
  do {
    best = std::max(best, total(table, n, cols));
  } while (std::next_permutation(cols.begin(), cols.end()));
  return best;
}

TEST(SolveMaxAssignment, MatchesBruteForceOnRandomTables) {
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::uniform_int_distribution<int> small(-3, 3);
  for (int trial = 0; trial < 600; ++trial) {
    // Because 3 and 7 share no factor, the trials cover every size from 1 to 7 with each cell
    // flavour.
    const std::size_t n = 1 + trial % 7;
    std::vector<double> table(n * n);
    const int flavour = trial % 3;
    for (double& cell : table) {
      if (flavour == 0) cell = value(rng);
      if (flavour == 1) cell = small(rng);  // many ties
      // value(rng) exceeds 0.3 with probability 0.35, so about a third of the cells get the large
      // penalty.
      if (flavour == 2) cell = value(rng) > 0.3 ? -10000000.0 : value(rng);  // the matcher's mix
    }
    auto solved = solve_max_assignment(table, n);
    ASSERT_TRUE(solved.ok()) << trial;
    const auto& cols = solved.value();
    std::vector<std::size_t> sorted = cols;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i) << "not a permutation, trial " << trial;
    // The tolerance grows with the optimum, because penalties of ten million make the sums large.
    EXPECT_NEAR(total(table, n, cols), brute_force(table, n), 1e-9 * (1 + std::abs(brute_force(table, n))))
        << trial;
  }
}

TEST(SolveMaxAssignment, ForbiddenCellsAreAvoidedOrInfeasible) {
  constexpr double kForbid = -std::numeric_limits<double>::infinity();
  // Row 0 can use only column 1 and row 1 only column 0, so the answer is {1, 0}.
  const std::vector<double> avoidable = {kForbid, 1, 2, kForbid};
  auto solved = solve_max_assignment(avoidable, 2);
  ASSERT_TRUE(solved.ok());
  EXPECT_EQ(solved.value(), (Assignment{1, 0}));

  const std::vector<double> blocked = {kForbid, kForbid, 1, 2};
  solved = solve_max_assignment(blocked, 2);
  ASSERT_FALSE(solved.ok());
  EXPECT_EQ(solved.error(), AssignmentError::Infeasible);
}

TEST(SolveMaxAssignment, InvalidCells) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    const std::vector<double> table = {1, bad, 0, 1};
    auto solved = solve_max_assignment(table, 2);
    ASSERT_FALSE(solved.ok());
    EXPECT_EQ(solved.error(), AssignmentError::Invalid);
  }
  const std::vector<double> wrong_size = {1, 2, 3};
  EXPECT_FALSE(solve_max_assignment(wrong_size, 2).ok());
}

TEST(SolveMaxAssignment, EmptyTableAndCancel) {
  auto solved = solve_max_assignment({}, 0);
  ASSERT_TRUE(solved.ok());
  EXPECT_TRUE(solved.value().empty());
  std::atomic<bool> cancel{true};
  const std::vector<double> table = {1, 0, 0, 1};
  solved = solve_max_assignment(table, 2, &cancel);
  ASSERT_FALSE(solved.ok());
  EXPECT_EQ(solved.error(), AssignmentError::Cancelled);
}

}  // namespace
}  // namespace matching
