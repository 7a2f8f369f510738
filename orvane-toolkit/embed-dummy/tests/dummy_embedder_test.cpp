/*
 * Checks the dummy engine's values against a hand-computed hash rotation, its period of 64 and its
 * range. Also checks batches with repeated texts, an empty batch and dimension zero.
 */
#include <gtest/gtest.h>

#include "orvane_embed/embedder.h"

namespace orvane {
namespace {

TEST(DummyEmbedder, HashRotations) {
  auto v = DummyEmbedder::vector_of("", 130);
  EXPECT_FLOAT_EQ(v[0], static_cast<float>(static_cast<std::int32_t>(0x84222325u)) * 4.656612873077393e-10f);
  // The empty text's low 32 bits are 0x84222325, negative as int32, which scaled by 2^-31 gives
  // about −0.9677.
  EXPECT_NEAR(v[0], -0.9677, 1e-4);
  const std::uint64_t rotated = (0xcbf29ce484222325ULL << 7) | (0xcbf29ce484222325ULL >> 57);
  EXPECT_FLOAT_EQ(v[1], static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(rotated))) * 4.656612873077393e-10f);
  EXPECT_EQ(v[64], v[0]);
  EXPECT_EQ(v[65], v[1]);
  for (float x : v) {
    EXPECT_GE(x, -1.0f);
    EXPECT_LT(x, 1.0f);
  }
}

TEST(DummyEmbedder, BatchesAndDimensions) {
  DummyEmbedder engine(8);
  const std::vector<std::string> texts = {"甲", "乙", "甲"};
  auto vectors = engine.embed(texts).value();
  ASSERT_EQ(vectors.size(), 3u);
  EXPECT_EQ(vectors[0], vectors[2]);
  EXPECT_NE(vectors[0], vectors[1]);
  EXPECT_TRUE(engine.embed({}).value().empty());
  DummyEmbedder zero(0);
  auto empty = zero.embed(texts).value();
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_TRUE(empty[0].empty());
}

}  // namespace
}  // namespace orvane
