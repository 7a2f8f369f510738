/*
 * Pins each matcher's rows on small hand-built lists. ExactTextMatcher pairs identical texts,
 * CaptionMatcher pairs within a caption group by embedding similarity, and
 * LinearSumAssignmentMatcher pairs by an optimal assignment above an exclusive threshold. The
 * cosine tests hold cosine_table bit-equal to cosine_similarity and fix its edge values.
 */
#include "matching/matchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "items.h"
#include "matchers/cosine_table.h"

#include <random>

namespace matching {
namespace {

using matching_test::items;
using matching_test::none;
using matching_test::refs;
using matching_test::Rows;

// Records an error as a non-fatal failure and returns no rows, so the comparison after it fails
// too.
Rows rows_of(const AlignmentResult& result) {
  if (!result.ok()) {
    ADD_FAILURE() << result.error().display();
    return {};
  }
  return result.value();
}

TEST(ExactText, EachBaseTextPairsOnceInTargetOrder) {
  struct Case {
    std::vector<std::string> base, target;
    Rows expected;
  };
  // Only identical bytes pair: a repeated A pairs once, rows follow target order, whitespace or
  // full-width forms count as different, and only paired rows come back.
  const Case cases[] = {
      {{"A", "B", "A"}, {"A", "A"}, {{0, 0}}},
      {{"A", "B"}, {"B", "A"}, {{1, 0}, {0, 1}}},
      {{"a b"}, {"a  b"}, {}},
      {{"ＡＢ"}, {"AB"}, {}},
      {{}, {"A"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<matching_test::Item> b, t;
    for (const auto& s : c.base) b.push_back({s, {}});
    for (const auto& s : c.target) t.push_back({s, {}});
    const auto base = items(b), target = items(t);
    EXPECT_EQ(rows_of(ExactTextMatcher().match_items(refs(base), refs(target))), c.expected);
  }
}

TEST(CaptionMatcher, PairsTheMostSimilarTargetWithTheSameCaption) {
  const auto base = items({{"第１条（目的）", {1, 0}}});
  const auto target = items({{"第５条（目的）", {0.2, 1}}, {"（目的）", {1, 0.1}}, {"（定義）", {1, 0}}});
  // Target 1 has cosine about 0.995 with the base and target 0 about 0.20, so target 1 wins.
  // Target 0 shares the caption and gets a one-sided row, while target 2, captioned 定義, gets none.
  EXPECT_EQ(rows_of(CaptionMatcher().match_items(refs(base), refs(target))), (Rows{{0, 1}, {none, 0}}));
}

TEST(CaptionMatcher, NoPairWhenSimilarityIsNotAboveZero) {
  const auto base = items({{"第１条（目的）", {1, 0}}});
  const auto target = items({{"（目的）", {0, 1}}});
  EXPECT_EQ(rows_of(CaptionMatcher().match_items(refs(base), refs(target))), (Rows{{0, none}, {none, 0}}));
}

TEST(CaptionMatcher, OnlyTheFirstBaseOfACaptionFormsAGroup) {
  const auto base = items({{"（目的）", {0, 1}}, {"（目的）", {1, 0}}});
  const auto target = items({{"（目的）", {1, 0}}});
  // The second base would be the better pair, but it joins no group.
  EXPECT_EQ(rows_of(CaptionMatcher().match_items(refs(base), refs(target))), (Rows{{0, none}, {none, 0}}));
}

TEST(CaptionMatcher, EmptyCaptionsShareAKey) {
  const auto base = items({{"（１）", {1, 0}}, {"plain", {1, 0}}});
  const auto target = items({{"（２）", {1, 0}}, {"plain", {1, 0}}});
  // （１） and （２） both give the empty caption and pair; plain has no caption and yields no row.
  EXPECT_EQ(rows_of(CaptionMatcher().match_items(refs(base), refs(target))), (Rows{{0, 0}}));
}

TEST(Assignment, ThresholdIsExclusive) {
  const auto base = items({{"", {1, 0}}});
  const auto target = items({{"", {1, 1}}});
  // s is about 0.707, and a pair needs similarity strictly above it.
  const double s = cosine_similarity(base[0].embedding, target[0].embedding);
  EXPECT_EQ(rows_of(LinearSumAssignmentMatcher(&cosine_similarity, s).match_items(refs(base), refs(target))),
            (Rows{{0, none}, {none, 0}}));
  EXPECT_EQ(rows_of(LinearSumAssignmentMatcher(&cosine_similarity, s - 1e-9).match_items(refs(base), refs(target))),
            (Rows{{0, 0}}));
}

TEST(Assignment, PaddingRowsReportUnpairedTargets) {
  const auto base = items({{"", {1, 0, 0}}, {"", {0, 1, 0}}});
  const auto target = items({{"", {0, 1, 0.1}}, {"", {0, 0, 1}}, {"", {1, 0.1, 0}}});
  // Base 0 takes target 2 and base 1 takes target 0, each near 0.995; target 1 has cosine 0 with
  // both and is reported one-sided.
  EXPECT_EQ(rows_of(LinearSumAssignmentMatcher(&cosine_similarity, 0.5).match_items(refs(base), refs(target))),
            (Rows{{0, 2}, {1, 0}, {none, 1}}));
}

TEST(Assignment, OptimalNotGreedy) {
  // Greedy would take (0,0) at 0.99 and leave base 1 with nothing above the
  // threshold; the optimum pairs both.
  const auto base = items({{"", {1, 0.0}}, {"", {1, 0.3}}});
  const auto target = items({{"", {1, 0.1}}, {"", {1, -0.6}}});
  // The optimum pairs base 0 with target 1 at about 0.86 and base 1 with target 0 at about 0.98;
  // base 1 with target 1 reaches only about 0.67.
  EXPECT_EQ(rows_of(LinearSumAssignmentMatcher(&cosine_similarity, 0.8).match_items(refs(base), refs(target))),
            (Rows{{0, 1}, {1, 0}}));
}

TEST(Assignment, EmptySideGivesOneSidedRows) {
  const auto base = items({{"", {1}}, {"", {1}}});
  const std::vector<AlignmentItem> empty;
  EXPECT_EQ(rows_of(LinearSumAssignmentMatcher(&cosine_similarity, 0).match_items(refs(base), refs(empty))),
            (Rows{{0, none}, {1, none}}));
}

TEST(Assignment, NanSimilarityNeverPairs) {
  const auto base = items({{"", {1}}});
  const auto target = items({{"", {1}}});
  auto nan = [](std::span<const double>, std::span<const double>) { return std::nan(""); };
  // NaN never passes the threshold, so even at 0 both items stay one-sided, without error.
  EXPECT_EQ(rows_of(LinearSumAssignmentMatcher(nan, 0).match_items(refs(base), refs(target))),
            (Rows{{0, none}, {none, 0}}));
}

TEST(Assignment, InfiniteSimilarityIsInvalid) {
  const auto base = items({{"", {1}}});
  auto inf = [](std::span<const double>, std::span<const double>) { return INFINITY; };
  // Plus infinity is rejected as Invalid and shown with the assignment prefix.
  auto result = LinearSumAssignmentMatcher(inf, 0).match_items(refs(base), refs(base));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "linear sum assignment failed: Invalid");
}

TEST(Cosine, BatchedTableEqualsPairwiseBitForBit) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal;
  std::vector<matching_test::Item> b, t;
  // Mixed lengths, including empty and all-zero embeddings.
  const std::size_t lengths[] = {7, 7, 7, 7, 7, 3, 0, 7, 9, 7, 7};
  for (std::size_t len : lengths) {
    std::vector<double> e(len), f(len);
    for (auto& x : e) x = normal(rng);
    // The length-3 target is all zeros, and the empty and length-9 entries give pairs of unequal
    // length.
    for (auto& x : f) x = len == 3 ? 0.0 : normal(rng);
    b.push_back({"", e});
    t.push_back({"", f});
  }
  const auto base = items(b), target = items(t);
  const auto table = cosine_table(refs(base), refs(target));
  ASSERT_EQ(table.size(), base.size() * target.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (std::size_t j = 0; j < target.size(); ++j) {
      const double expected = cosine_similarity(base[i].embedding, target[j].embedding);
      // memcmp demands identical bits, which is stricter than ==, since == accepts 0.0 against
      // -0.0.
      EXPECT_EQ(std::memcmp(&table[i * target.size() + j], &expected, sizeof expected), 0) << i << "," << j;
    }
  }
}

TEST(Cosine, EdgeCases) {
  const std::vector<double> empty, zero{0, 0}, a{1, 2, 3}, b{1, 2, 3, 4, 5};
  EXPECT_EQ(cosine_similarity(empty, a), 0.0);
  EXPECT_EQ(cosine_similarity(zero, a), 0.0);
  // With unequal lengths, the dot product uses the three shared entries, 1 + 4 + 9 = 14, while
  // each norm covers its whole vector, 14 and 55.
  EXPECT_DOUBLE_EQ(cosine_similarity(a, b), 14.0 / (std::sqrt(14.0) * std::sqrt(55.0)));
  EXPECT_DOUBLE_EQ(cosine_similarity(a, a), 1.0);
}

}  // namespace
}  // namespace matching
