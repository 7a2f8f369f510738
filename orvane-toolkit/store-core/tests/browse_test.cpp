/*
 * Checks the two browse selections on small chunk lists. make sets only id, text and headings, and
 * texts() reduces results to their texts for comparison.
 */
#include <gtest/gtest.h>

#include "orvane_store/chunk_store.h"

namespace orvane {
namespace {

Chunk make(std::string text, std::vector<std::string> headings) {
  Chunk c;
  c.id = Uuid::random_v4();
  c.text = std::move(text);
  c.heading_path = std::move(headings);
  return c;
}

std::vector<std::string> texts(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.text);
  return out;
}

TEST(Browse, PicksFirstChunkUnderEachFirstHeading) {
  // b shares a's first heading and c has none, so only a and d are picked.
  std::vector<Chunk> chunks = {make("a", {"第1章", "x"}), make("b", {"第1章"}), make("c", {}), make("d", {"第2章"})};
  EXPECT_EQ(texts(browse_pick_one_per_source(chunks, 5)), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(texts(browse_pick_one_per_source(chunks, 1)), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(browse_pick_one_per_source(chunks, 0).empty());
  std::vector<Chunk> plain = {make("a", {}), make("b", {}), make("c", {})};
  EXPECT_EQ(texts(browse_pick_one_per_source(plain, 2)), (std::vector<std::string>{"a", "b"}));
}

TEST(Browse, FiltersByHeadingThenTextThenFallsBack) {
  std::vector<Chunk> chunks = {make("Alpha body", {"総則"}), make("beta 本文", {"定義"}), make("gamma", {"総則"})};
  // The query is trimmed before matching, and a heading match excludes all text matches.
  EXPECT_EQ(texts(browse_filter_by_text(chunks, 5, " 定義 ")), (std::vector<std::string>{"beta 本文"}));
  EXPECT_EQ(texts(browse_filter_by_text(chunks, 5, "ALPHA")), (std::vector<std::string>{"Alpha body"}));
  // zzz matches nothing, so the fallback keeps one chunk per first heading: Alpha body and beta
  // 本文, not gamma, which repeats 総則.
  EXPECT_EQ(texts(browse_filter_by_text(chunks, 5, "zzz")), (std::vector<std::string>{"Alpha body", "beta 本文"}));
  // A full-width blank trims to empty and gives the same result as the heading pick.
  EXPECT_EQ(texts(browse_filter_by_text(chunks, 5, "　")), texts(browse_pick_one_per_source(chunks, 5)));
}

}  // namespace
}  // namespace orvane
