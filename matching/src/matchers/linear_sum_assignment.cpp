#include <algorithm>
#include <cmath>

#include "matching/linear_sum_assignment.h"
#include "matching/matchers.h"
#include "matchers/cosine_table.h"

namespace matching {
namespace {

// A pair at or below the threshold costs more than leaving both sides
// unpaired (a padding cell), so the solver only pairs above it.
constexpr double kBelowThreshold = -10000000.0;
constexpr double kPadding = -10000.0;

double squared_norm(std::span<const double> v) {
  double sum = 0.0;
  for (double x : v) sum += x * x;
  return sum;
}

double cosine_from_parts(double dot, double norm_a, double norm_b) {
  if (norm_a == 0.0 || norm_b == 0.0) return 0.0;
  return dot / (std::sqrt(norm_a) * std::sqrt(norm_b));
}

}  // namespace

// All base-by-target cosine similarities, bit for bit the values that
// cosine_similarity gives pair by pair: each sum still runs in ascending
// index order, but norms are computed once per item and four dot products
// run side by side.
std::vector<double> cosine_table(ItemRefs base, ItemRefs target) {
  const std::size_t nb = base.size(), nt = target.size();
  std::vector<double> norm_t(nt);
  for (std::size_t j = 0; j < nt; ++j) norm_t[j] = squared_norm(target[j]->embedding);
  std::vector<double> out(nb * nt);
  for (std::size_t i = 0; i < nb; ++i) {
    const std::vector<double>& a = base[i]->embedding;
    const double norm_a = squared_norm(a);
    std::size_t j = 0;
    for (; j + 4 <= nt; j += 4) {
      const std::size_t len = std::min(a.size(), target[j]->embedding.size());
      bool same_length = true;
      for (std::size_t k = 1; k < 4; ++k) same_length &= std::min(a.size(), target[j + k]->embedding.size()) == len;
      if (!same_length) break;
      const double* t0 = target[j]->embedding.data();
      const double* t1 = target[j + 1]->embedding.data();
      const double* t2 = target[j + 2]->embedding.data();
      const double* t3 = target[j + 3]->embedding.data();
      double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
      for (std::size_t k = 0; k < len; ++k) {
        d0 += a[k] * t0[k];
        d1 += a[k] * t1[k];
        d2 += a[k] * t2[k];
        d3 += a[k] * t3[k];
      }
      out[i * nt + j] = cosine_from_parts(d0, norm_a, norm_t[j]);
      out[i * nt + j + 1] = cosine_from_parts(d1, norm_a, norm_t[j + 1]);
      out[i * nt + j + 2] = cosine_from_parts(d2, norm_a, norm_t[j + 2]);
      out[i * nt + j + 3] = cosine_from_parts(d3, norm_a, norm_t[j + 3]);
    }
    for (; j < nt; ++j) out[i * nt + j] = cosine_similarity(a, target[j]->embedding);
  }
  return out;
}

double cosine_similarity(std::span<const double> a, std::span<const double> b) {
  const std::size_t common = std::min(a.size(), b.size());
  double dot = 0.0;
  for (std::size_t i = 0; i < common; ++i) dot += a[i] * b[i];
  return cosine_from_parts(dot, squared_norm(a), squared_norm(b));
}

AlignmentResult LinearSumAssignmentMatcher::match_items(ItemRefs base, ItemRefs target) const {
  const std::size_t nb = base.size();
  const std::size_t nt = target.size();
  std::vector<AlignedPair> rows;
  if (nb == 0 || nt == 0) {
    for (std::size_t i = 0; i < nb; ++i) rows.push_back({i, std::nullopt});
    for (std::size_t j = 0; j < nt; ++j) rows.push_back({std::nullopt, j});
    return rows;
  }

  // The similarity table is the bulk of the work for large inputs; for the
  // cosine measure it is built in one batched pass.
  using Plain = double (*)(std::span<const double>, std::span<const double>);
  const Plain* plain = similarity_.target<Plain>();
  std::vector<double> similarities;
  if (plain && *plain == &cosine_similarity) similarities = cosine_table(base, target);

  const std::size_t n = std::max(nb, nt);
  std::vector<double> table(n * n, kPadding);
  for (std::size_t i = 0; i < nb; ++i) {
    for (std::size_t j = 0; j < nt; ++j) {
      const double s = similarities.empty() ? similarity_(base[i]->embedding, target[j]->embedding)
                                            : similarities[i * nt + j];
      table[i * n + j] = s > threshold_ ? s : kBelowThreshold;  // NaN fails the test too
    }
  }

  auto solved = solve_max_assignment(table, n, cancel_);
  if (!solved.ok()) {
    switch (solved.error()) {
      case AssignmentError::Invalid: return MatchingError{MatchingErrorKind::LinearSumAssignment, "Invalid"};
      case AssignmentError::Infeasible:
        return MatchingError{MatchingErrorKind::LinearSumAssignment, "Infeasible"};
      case AssignmentError::Cancelled: return MatchingError{MatchingErrorKind::Matcher, "operation cancelled"};
    }
  }
  const Assignment& assignment = solved.value();
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t c = assignment[r];
    if (r < nb && c < nt && table[r * n + c] > threshold_) {
      rows.push_back({r, c});
    } else if (r < nb) {
      rows.push_back({r, std::nullopt});
      if (c < nt) rows.push_back({std::nullopt, c});
    } else if (c < nt) {
      rows.push_back({std::nullopt, c});
    }
  }
  return rows;
}

}  // namespace matching
