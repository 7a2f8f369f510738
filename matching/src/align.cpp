/*
 * Runs the alignment: align_documents answers an empty side directly, otherwise sends both lists
 * through run_matcher_pipeline with the exact-text, caption and assignment matchers in that order,
 * then builds the final rows with greedy_interleave. Used flags persist across stages, so each
 * stage sees only the positions that earlier stages left unpaired. Cancellation is a relaxed read
 * of the shared flag.
 */
#include <algorithm>

#include "matching/alignment.h"
#include "matching/matchers.h"

namespace matching {
namespace {

MatchingError cancelled() { return MatchingError{MatchingErrorKind::Matcher, "operation cancelled"}; }

bool is_set(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

std::string MatchingError::display() const {
  switch (kind) {
    case MatchingErrorKind::LinearSumAssignment: return "linear sum assignment failed: " + text;
    case MatchingErrorKind::Matcher: return "matcher error: " + text;
  }
  return text;
}

AlignmentResult run_matcher_pipeline(std::span<const Matcher* const> matchers,
                                     std::span<const AlignmentItem> base,
                                     std::span<const AlignmentItem> target,
                                     const std::atomic<bool>* cancel) {
  std::vector<char> base_used(base.size(), 0), target_used(target.size(), 0);
  std::vector<AlignedPair> matched;
  for (const Matcher* matcher : matchers) {
    if (is_set(cancel)) return cancelled();
    std::vector<std::size_t> base_left, target_left;
    std::vector<const AlignmentItem*> base_items, target_items;
    // base_left[k] is the full-list position of the k-th item handed to the matcher, and it maps
    // the matcher's local positions back.
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (!base_used[i]) {
        base_left.push_back(i);
        base_items.push_back(&base[i]);
      }
    }
    for (std::size_t j = 0; j < target.size(); ++j) {
      if (!target_used[j]) {
        target_left.push_back(j);
        target_items.push_back(&target[j]);
      }
    }
    auto rows = matcher->match_items(base_items, target_items);
    if (!rows.ok()) return rows.take_error();
    for (const AlignedPair& row : rows.value()) {
      // One-sided rows are dropped, so those positions stay open for the next stage.
      if (!row.base || !row.target) continue;
      if (*row.base >= base_left.size() || *row.target >= target_left.size()) {
        return MatchingError{MatchingErrorKind::Matcher, "row position out of range"};
      }
      const std::size_t b = base_left[*row.base];
      const std::size_t t = target_left[*row.target];
      matched.push_back({b, t});
      base_used[b] = 1;
      target_used[t] = 1;
    }
  }
  return matched;
}

std::vector<AlignedPair> greedy_interleave(std::size_t base_count, std::size_t target_count,
                                           std::span<const AlignedPair> matched) {
  // If several pairs name the same base, the later one wins.
  std::vector<std::optional<std::size_t>> target_of(base_count);
  for (const AlignedPair& pair : matched) {
    if (pair.base && pair.target && *pair.base < base_count) target_of[*pair.base] = *pair.target;
  }
  std::vector<char> is_paired(target_count, 0);
  for (const auto& t : target_of) {
    if (t && *t < target_count) is_paired[*t] = 1;
  }
  // Nothing joins the pending targets later, so an ascending list read from
  // the front serves as the min-heap.
  std::vector<std::size_t> pending;
  for (std::size_t j = 0; j < target_count; ++j) {
    if (!is_paired[j]) pending.push_back(j);
  }
  std::size_t next = 0;

  std::vector<AlignedPair> rows;
  rows.reserve(base_count + target_count);
  for (std::size_t b = 0; b < base_count; ++b) {
    if (const auto t = target_of[b]) {
      // Before a pair (b, t), pending targets below t and not past b are emitted. For example,
      // with 3 and 3 units and only the pair (0, 1), pending is [0, 2]: b=0 gives (-,0),(0,1); b=1
      // gives (1,-); b=2 gives (2,-),(-,2).
      while (next < pending.size() && pending[next] < *t && pending[next] <= b) {
        rows.push_back({std::nullopt, pending[next++]});
      }
      rows.push_back({b, *t});
    } else {
      rows.push_back({b, std::nullopt});
      // An unpaired base takes the next pending target only when that target has the same index,
      // so the two sit side by side.
      if (next < pending.size() && pending[next] == b) rows.push_back({std::nullopt, pending[next++]});
    }
  }
  // Pending targets not yet placed follow in ascending order.
  for (; next < pending.size(); ++next) rows.push_back({std::nullopt, pending[next]});
  return rows;
}

AlignmentResult align_documents(const AlignmentConfig& config, std::span<const AlignmentItem> base,
                                std::span<const AlignmentItem> target, const std::atomic<bool>* cancel) {
  std::vector<AlignedPair> rows;
  // With one side empty nothing can pair, so the matchers are skipped.
  if (target.empty()) {
    for (std::size_t i = 0; i < base.size(); ++i) rows.push_back({i, std::nullopt});
    return rows;
  }
  if (base.empty()) {
    for (std::size_t j = 0; j < target.size(); ++j) rows.push_back({std::nullopt, j});
    return rows;
  }
  const ExactTextMatcher exact;
  const CaptionMatcher caption(cancel);
  const LinearSumAssignmentMatcher assignment(&cosine_similarity, config.similarity_threshold, cancel);
  const Matcher* const matchers[] = {&exact, &caption, &assignment};
  auto matched = run_matcher_pipeline(matchers, base, target, cancel);
  if (!matched.ok()) return matched.take_error();
  // The pipeline checks the flag only before each stage, so a flag set during the last stage is
  // caught here.
  if (is_set(cancel)) return cancelled();
  return greedy_interleave(base.size(), target.size(), matched.value());
}

}  // namespace matching
