/*
 * Tests that an offset counts as a token boundary exactly at a token's start or end, and that a
 * match is word-aligned only when both of its ends are boundaries. Each case runs over three
 * tokens with a one-byte gap between the second and the third.
 */
#include "dravik_lint_core/token_boundaries.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace {

using dravik_lint_core::is_token_boundary;
using dravik_lint_core::is_word_aligned;

// Tokens over "ab" "cde" " " "f": byte ranges [0,2) [2,5) gap [6,7).
std::vector<dravik_shared::Token> tokens_with_gap() {
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, 2}, {2, 5}, {6, 7}};
  std::vector<dravik_shared::Token> out;
  for (auto [s, e] : ranges) {
    dravik_shared::Token t;
    t.byte_start = s;
    t.byte_end = e;
    out.push_back(t);
  }
  return out;
}

TEST(TokenBoundaries, StartsAndEndsOfTokensAreBoundariesAndInsidesAreNot) {
  auto tokens = tokens_with_gap();
  struct Case {
    std::size_t offset;
    bool boundary;
  };
  // Offsets 5 and 6 are both boundaries even though no token covers byte 5, because 5 ends "cde"
  // and 6 starts "f". Offset 8 lies past the last token's end, so it is not.
  for (Case c : std::vector<Case>{{0, true}, {1, false}, {2, true}, {3, false}, {5, true}, {6, true}, {7, true},
                                  {8, false}}) {
    EXPECT_EQ(is_token_boundary(tokens, c.offset), c.boundary) << "offset " << c.offset;
  }
}

TEST(TokenBoundaries, AMatchIsWordAlignedOnlyWhenBothEndsAreBoundaries) {
  auto tokens = tokens_with_gap();
  EXPECT_TRUE(is_word_aligned(tokens, 0, 5));
  EXPECT_TRUE(is_word_aligned(tokens, 5, 6));
  EXPECT_FALSE(is_word_aligned(tokens, 0, 4));
  EXPECT_FALSE(is_word_aligned(tokens, 1, 5));
}

TEST(TokenBoundaries, ALineWithoutTokensHasNoAlignedMatch) {
  EXPECT_FALSE(is_word_aligned({}, 0, 0));
  EXPECT_FALSE(is_token_boundary({}, 0));
}

}  // namespace
