// The three matchers of the alignment pipeline and the similarity they use.
//
//   matching::LinearSumAssignmentMatcher lsa(&matching::cosine_similarity, 0.85);
//   auto rows = lsa.match_items(base_refs, target_refs);
//
// Each matcher is immutable after construction and may be shared between
// threads.
#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <string>

#include "matching/alignment.h"

namespace matching {

// Dot product over the common length divided by the norms over each whole
// list; 0 when either norm is 0 (also for an empty list).
double cosine_similarity(std::span<const double> a, std::span<const double> b);

// Pairs units whose texts are byte-for-byte identical; each base text is
// paired at most once, in target order.
class ExactTextMatcher final : public Matcher {
 public:
  AlignmentResult match_items(ItemRefs base, ItemRefs target) const override;
};

// Pairs units that carry the same caption (see matching/caption.h); among
// several targets with a base's caption, the one of highest cosine
// similarity above 0 wins.
class CaptionMatcher final : public Matcher {
 public:
  explicit CaptionMatcher(const std::atomic<bool>* cancel = nullptr) : cancel_(cancel) {}
  AlignmentResult match_items(ItemRefs base, ItemRefs target) const override;

 private:
  const std::atomic<bool>* cancel_;
};

using Similarity = std::function<double(std::span<const double>, std::span<const double>)>;

// Optimal one-to-one assignment maximising total similarity; a pair is kept
// only when its similarity is above `threshold`.
class LinearSumAssignmentMatcher final : public Matcher {
 public:
  LinearSumAssignmentMatcher(Similarity similarity, double threshold,
                             const std::atomic<bool>* cancel = nullptr)
      : similarity_(std::move(similarity)), threshold_(threshold), cancel_(cancel) {}
  AlignmentResult match_items(ItemRefs base, ItemRefs target) const override;

 private:
  Similarity similarity_;
  double threshold_;
  const std::atomic<bool>* cancel_;
};

}  // namespace matching
