// Alignment of the units (chunks) of a base document with those of a target
// document: every base and every target position ends up in exactly one row,
// either paired or alone.
//
//   std::vector<matching::AlignmentItem> base = ..., target = ...;
//   auto rows = matching::align_documents({0.85}, base, target);
//   if (!rows.ok()) return rows.error().display();
//   for (const matching::AlignedPair& row : rows.value()) ...
//
// Pure computation: no I/O, no state between calls. Calls on different
// threads share nothing but the read-only inputs, so alignments may run
// concurrently. The items are owned by the caller and only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result/result.h"

namespace matching {

// One unit to align. The caller fills `id` with the decimal form of `index`,
// the item's position in its list.
struct AlignmentItem {
  std::string id;
  std::string text;
  std::vector<double> embedding;  // lengths may differ between items
  std::uint64_t index = 0;
};

struct AlignmentConfig {
  // Exclusive lower bound of the cosine similarity that pairs two units by
  // embedding (0.85 when the caller has no value of its own).
  double similarity_threshold = 0.85;
};

// One output row; at least one side is present.
struct AlignedPair {
  std::optional<std::size_t> base;
  std::optional<std::size_t> target;

  friend bool operator==(const AlignedPair&, const AlignedPair&) = default;
};

enum class MatchingErrorKind { LinearSumAssignment, Matcher };

struct MatchingError {
  MatchingErrorKind kind;
  std::string text;

  // "linear sum assignment failed: <text>" or "matcher error: <text>".
  std::string display() const;
};

using AlignmentResult = kovo::Result<std::vector<AlignedPair>, MatchingError>;

// The items a matcher works on, in order; positions in the rows it returns
// index these lists.
using ItemRefs = std::span<const AlignmentItem* const>;

// One stage of the pipeline. Implementations keep no state between calls.
class Matcher {
 public:
  virtual ~Matcher() = default;
  // Rows may have one side only; the pipeline keeps only two-sided rows.
  virtual AlignmentResult match_items(ItemRefs base, ItemRefs target) const = 0;
};

// Exact text, then caption, then assignment on cosine similarity; the
// matched pairs and the unpaired units are then interleaved for display.
// `cancel`, when given, is looked at between the stages and inside the
// assignment; once it is set the call ends with the Matcher error
// "operation cancelled".
AlignmentResult align_documents(const AlignmentConfig& config, std::span<const AlignmentItem> base,
                                std::span<const AlignmentItem> target,
                                const std::atomic<bool>* cancel = nullptr);

// Runs each matcher on the positions the earlier ones left unpaired and
// returns the pairs (full-list positions) in the order they were found, or
// the first error.
AlignmentResult run_matcher_pipeline(std::span<const Matcher* const> matchers,
                                     std::span<const AlignmentItem> base,
                                     std::span<const AlignmentItem> target,
                                     const std::atomic<bool>* cancel = nullptr);

// Orders matched pairs (ascending base) and places each unpaired target
// where it reads best between them. Cannot fail.
std::vector<AlignedPair> greedy_interleave(std::size_t base_count, std::size_t target_count,
                                           std::span<const AlignedPair> matched);

}  // namespace matching
