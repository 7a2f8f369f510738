/*
 * Exercises the alignment layer through three calls. greedy_interleave merges matched pairs and
 * unpaired positions into one row order. align_documents runs the exact, caption and embedding
 * matchers in turn. run_matcher_pipeline hands items from one matcher to the next, and the
 * recording Probe watches that hand-off. Rows hold position indices, with none for a side that has
 * no partner.
 */
#include <gtest/gtest.h>

#include "items.h"
#include "matching/alignment.h"
#include "matching/matchers.h"

namespace matching {
namespace {

using matching_test::items;
using matching_test::none;
using matching_test::Rows;

struct InterleaveCase {
  const char* name;
  std::size_t nb;
  std::size_t nt;
  Rows matched;
  Rows expected;
};

class Interleave : public testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleave, OrdersRows) {
  const auto& c = GetParam();
  EXPECT_EQ(greedy_interleave(c.nb, c.nt, c.matched), c.expected);
}

// The expected rows show that pairs come out in base order, whatever order they arrive in, and
// that a later pair for the same base replaces the earlier one. An unpaired target goes before a
// pair (i, t) when its index is at most i and below t, or after an unpaired base i when its index
// is at most i. So in smaller_target_blocks, target 1 waits past the pair (1, 0) until base 2, and
// leftover targets end the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, Interleave,
    testing::Values(
        InterleaveCase{"gap_before_pair", 3, 3, {{0, 0}, {1, 2}}, {{0, 0}, {none, 1}, {1, 2}, {2, none}}},
        InterleaveCase{"target_waits_for_unpaired_base", 3, 3, {{0, 2}},
                       {{none, 0}, {0, 2}, {1, none}, {none, 1}, {2, none}}},
        InterleaveCase{"targets_above_base_follow", 1, 4, {{0, 3}}, {{none, 0}, {0, 3}, {none, 1}, {none, 2}}},
        InterleaveCase{"nothing_matched", 2, 2, {}, {{0, none}, {none, 0}, {1, none}, {none, 1}}},
        InterleaveCase{"crossing_pairs", 2, 2, {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        InterleaveCase{"pairs_in_base_order", 2, 2, {{1, 1}, {0, 0}}, {{0, 0}, {1, 1}}},
        InterleaveCase{"later_pair_replaces", 1, 2, {{0, 0}, {0, 1}}, {{none, 0}, {0, 1}}},
        InterleaveCase{"unpaired_base_takes_equal_target", 3, 3, {{2, 0}},
                       {{0, none}, {1, none}, {none, 1}, {2, 0}, {none, 2}}},
        InterleaveCase{"smaller_target_blocks", 3, 3, {{0, 2}, {1, 0}}, {{0, 2}, {1, 0}, {2, none}, {none, 1}}},
        InterleaveCase{"empty", 0, 0, {}, {}}),
    [](const testing::TestParamInfo<InterleaveCase>& info) { return std::string(info.param.name); });

// With a default config and one side empty, each present item still gets a one-sided row in index
// order.
TEST(AlignDocuments, EmptySidesNeedNoMatcher) {
  const auto three = items({{"a", {}}, {"b", {}}, {"c", {}}});
  const std::vector<AlignmentItem> empty;
  EXPECT_EQ(align_documents({}, three, empty).value(), (Rows{{0, none}, {1, none}, {2, none}}));
  EXPECT_EQ(align_documents({}, empty, three).value(), (Rows{{none, 0}, {none, 1}, {none, 2}}));
  EXPECT_TRUE(align_documents({}, empty, empty).value().empty());
}

TEST(AlignDocuments, RunsExactCaptionAndAssignmentInTurn) {
  // Each stage gets one pair. Base 0 and target 3 share the caption 目的 at cosine about 0.71, and
  // base 1 and target 2 have identical text. Base 2 and target 1 reach cosine about 0.999, above
  // 0.85. The dropped and brand new items, at about 0.46, stay one-sided.
  const auto base = items({{"第１条（目的）\n本契約は…", {1, 0, 0}},   // caption 目的
                           {"same text", {0, 0, 1}},                // exact
                           {"free text one", {0, 1, 0}},            // by embedding
                           {"dropped", {-1, -1, -1}}});
  const auto target = items({{"brand new", {0.1, 0.1, -1}},
                             {"free text changed", {0, 0.99, 0.05}},
                             {"same text", {1, 0, 0}},
                             {"第５条（目的）\n改訂版", {0.5, 0.5, 0}}});
  auto result = align_documents({0.85}, base, target);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result.value(), (Rows{{none, 0}, {0, 3}, {1, 2}, {2, 1}, {3, none}}));
}

// A matcher that records what it was offered, and can fail.
class Probe final : public Matcher {
 public:
  explicit Probe(std::optional<MatchingError> failure = std::nullopt) : failure_(std::move(failure)) {}
  // Returned indices are positions within the offered lists, and the pipeline maps them back to
  // item indices.
  AlignmentResult match_items(ItemRefs base, ItemRefs target) const override {
    offered_base.clear();
    offered_target.clear();
    for (const auto* item : base) offered_base.push_back(item->index);
    for (const auto* item : target) offered_target.push_back(item->index);
    if (failure_) return *failure_;
    // Pairs the first remaining items and adds a one-sided row, which the
    // pipeline must ignore.
    Rows rows{{none, 0}};
    if (!base.empty() && !target.empty()) rows.push_back({0, 0});
    return rows;
  }
  // Mutable so the const match_items can record; each call clears them, so they hold only the
  // latest offer.
  mutable std::vector<std::uint64_t> offered_base, offered_target;

 private:
  std::optional<MatchingError> failure_;
};

// The exact matcher pairs A at base 1 and target 0, so the Probe sees only the leftovers. Its {0,
// 0} lands on base 0 and target 1, after the exact pair, and its one-sided row is dropped.
TEST(MatcherPipeline, PairedPositionsAreNotOfferedAgain) {
  const auto base = items({{"x", {}}, {"A", {}}, {"y", {}}});
  const auto target = items({{"A", {}}, {"z", {}}});
  const ExactTextMatcher exact;
  Probe probe;
  const Matcher* const matchers[] = {&exact, &probe};
  auto result = run_matcher_pipeline(matchers, base, target);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), (Rows{{1, 0}, {0, 1}}));
  EXPECT_EQ(probe.offered_base, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(probe.offered_target, (std::vector<std::uint64_t>{1}));
}

// A failing later stage discards the earlier stage's pair too, and only its error comes back.
TEST(MatcherPipeline, FailureDropsEverything) {
  const auto base = items({{"A", {}}});
  const auto target = items({{"A", {}}});
  const ExactTextMatcher exact;
  Probe failing(MatchingError{MatchingErrorKind::LinearSumAssignment, "Infeasible"});
  const Matcher* const matchers[] = {&exact, &failing};
  auto result = run_matcher_pipeline(matchers, base, target);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "linear sum assignment failed: Infeasible");
  EXPECT_TRUE(failing.offered_base.empty());  // still called with empty lists
}

TEST(MatcherPipeline, OutOfRangeRowIsAnError) {
  class Bad final : public Matcher {
    AlignmentResult match_items(ItemRefs, ItemRefs) const override { return Rows{{5, 0}}; }
  } bad;
  const auto base = items({{"A", {}}});
  const Matcher* const matchers[] = {&bad};
  auto result = run_matcher_pipeline(matchers, base, base);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, MatchingErrorKind::Matcher);
}

// A flag that is already set fails the call with the Matcher prefix; once the flag is cleared, the
// same inputs pair at cosine 1.
TEST(AlignDocuments, CancelFlagStopsTheAlignment) {
  const auto base = items({{"a", {1, 0}}, {"b", {0, 1}}});
  const auto target = items({{"c", {1, 0}}, {"d", {0, 1}}});
  std::atomic<bool> cancel{true};
  auto result = align_documents({0.5}, base, target, &cancel);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "matcher error: operation cancelled");
  cancel = false;
  EXPECT_EQ(align_documents({0.5}, base, target, &cancel).value(), (Rows{{0, 0}, {1, 1}}));
}

TEST(MatchingErrorDisplay, FixedPrefixes) {
  EXPECT_EQ((MatchingError{MatchingErrorKind::LinearSumAssignment, "Invalid"}).display(),
            "linear sum assignment failed: Invalid");
  EXPECT_EQ((MatchingError{MatchingErrorKind::Matcher, "x"}).display(), "matcher error: x");
}

}  // namespace
}  // namespace matching
