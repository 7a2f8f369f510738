/*
 * Checks two reference-resolver helpers on hand-built inputs. The prune_occurrences cases expect
 * spans lying inside another span to be dropped, partial overlaps and equal spans of different
 * kinds to be kept, and empty input to give empty output. The settle_definitions case expects a
 * definition with an empty referrer to be dropped and, of two definitions with the same referrer
 * span, the first to survive.
 */
#include <gtest/gtest.h>

#include "reference_resolver/types.h"

namespace reference_resolver {
namespace {

using Kind = Occurrence::Kind;

// Reduces results to (start, end) pairs so that one EXPECT_EQ compares a whole case.
std::vector<std::pair<std::uint64_t, std::uint64_t>> spans(const std::vector<Occurrence>& o) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> s;
  for (const Occurrence& x : o) s.emplace_back(x.start, x.end);
  return s;
}

// Kind defaults to Referrer and definition to 0, so most cases vary only the span.
Occurrence occ(std::uint64_t s, std::uint64_t e, Kind k = Kind::Referrer, std::size_t d = 0) {
  return {k, d, {}, 0, s, e};
}

TEST(ReferenceTypesTest, PruneOccurrences) {
  struct Case {
    std::vector<Occurrence> in;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
  };
  const std::vector<Case> cases = {
      {{occ(0, 4), occ(0, 2), occ(1, 3), occ(3, 6), occ(4, 6)}, {{0, 4}, {3, 6}}},
      {{occ(2, 5, Kind::Defining), occ(3, 4)}, {{2, 5}}},
      {{occ(0, 3), occ(2, 5)}, {{0, 3}, {2, 5}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spans(prune_occurrences(c.in)), c.want);
  // Equal spans of different kinds are all kept, in their earlier order.
  auto kept = prune_occurrences({occ(2, 5, Kind::Undefined), occ(2, 5, Kind::Referrer, 7)});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].kind, Kind::Undefined);
  EXPECT_EQ(kept[1].definition, 7u);
}

TEST(ReferenceTypesTest, SettleDefinitions) {
  auto def = [](std::string referrer, std::uint64_t s, std::uint64_t e, std::string referee) {
    return Definition{{referrer, {0, s, e}}, {referee, {0, 0, 0}}, {}, {}};
  };
  auto settled = settle_definitions({def("b", 3, 5, "first"), def("a", 1, 2, "x"), def("b", 3, 5, "second"), def("", 0, 0, "y")});
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0].referrer.text, "a");
  EXPECT_EQ(settled[1].referee.text, "first");
}

}  // namespace
}  // namespace reference_resolver
