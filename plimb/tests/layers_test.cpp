/*
 * Tests numeric layer kernels on the Matrix type. It covers the exact error messages and op names
 * for bad shapes, and edge cases such as zero rows, zero width, padding and NaN pieces. It also
 * covers hand-traced small inputs and bit-for-bit agreement with naive loops over seeded random
 * weights. Small results are checked with exact float equality, since their values are exactly
 * representable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "plimb/hash.h"
#include "plimb/layers.h"

namespace {

using namespace kovo::plimb;

// Dereferences make_matrix's result, so callers pass exactly r*c values.
Matrix mat(uint64_t r, uint64_t c, std::vector<float> v) { return *make_matrix(std::move(v), r, c); }

// memcmp compares bit patterns, so 0.0 and -0.0, or two different NaNs, count as different,
// stricter than ==.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<float> random_values(std::mt19937& rng, size_t n) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(HashEmbed, EmptyTableFailsEvenWithoutIds) {
  for (std::vector<uint64_t> ids : {std::vector<uint64_t>{}, std::vector<uint64_t>{1}}) {
    // A table with zero rows is rejected before any id is read, so even an empty id list fails.
    auto r = hash_embed(ids, 1, Matrix(0, 4));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "embedding row count must be non-zero");
    EXPECT_EQ(r.error().op, "hash_embed");
  }
  // No ids with a non-empty table gives zero output rows.
  auto none = hash_embed({}, 1, Matrix(3, 2));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows, 0u);
}

TEST(HashEmbed, SumsFourRowsChosenByTheHashWords) {
  Matrix one = mat(1, 2, {1.5f, -2.0f});
  // With one row, every hash word modulo 1 picks row 0, so each output is four times it: 1.5*4=6
  // and -2*4=-8.
  auto r = hash_embed({0, 42}, 9, one);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, (std::vector<float>{6.0f, -8.0f, 6.0f, -8.0f}));

  std::mt19937 rng(3);
  Matrix table = mat(1000, 3, random_values(rng, 3000));
  auto e = hash_embed({0, 7, 7}, 5, table);
  ASSERT_TRUE(e);
  // Equal ids with the same seed give identical rows.
  EXPECT_TRUE(std::memcmp(e->row(1), e->row(2), 3 * sizeof(float)) == 0);
  // Reference: the four little-endian words of the 128-bit hash, rows in key order.
  const char key[8] = {7, 0, 0, 0, 0, 0, 0, 0};
  auto [h1, h2] = murmurhash3_x64_128(std::string_view(key, 8), 5);
  const uint32_t words[4] = {uint32_t(h1), uint32_t(h1 >> 32), uint32_t(h2), uint32_t(h2 >> 32)};
  for (int c = 0; c < 3; ++c) {
    float want = 0.0f;
    // want sums the rows in word order, since exact equality needs the same addition order.
    for (uint32_t w : words) want = want + table.at(w % 1000, c);
    EXPECT_EQ(e->at(1, c), want);
  }
  bool nonzero = false;
  for (int c = 0; c < 3; ++c) nonzero |= e->at(0, c) != 0.0f;
  EXPECT_TRUE(nonzero);  // id 0 is hashed like any other
}

TEST(LayerNorm, SizesAndEdgeCases) {
  // The error lists all three sizes even though only the gain is wrong.
  auto bad = layer_norm(Matrix(1, 96), std::vector<float>(95, 1.0f), std::vector<float>(96, 0.0f));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "input=96, gain=95, bias=96");
  EXPECT_EQ(bad.error().op, "layer_norm");
  // Zero width passes and keeps the row count.
  auto empty = layer_norm(Matrix(3, 0), {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rows, 3u);
  // 65535 columns are accepted and 65536 are rejected.
  EXPECT_TRUE(layer_norm(Matrix(1, 65535), std::vector<float>(65535, 1), std::vector<float>(65535, 0)));
  auto wide = layer_norm(Matrix(1, 65536), std::vector<float>(65536, 1), std::vector<float>(65536, 0));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message, "input width exceeds 65535");
  // A constant row has mean 2 and variance 0, so every centred value is 0 and the output is the
  // bias. The epsilon in the reference below keeps the divisor non-zero.
  auto flat = layer_norm(mat(1, 3, {2, 2, 2}), {3, 4, 5}, {0.25f, -1, 7});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->data, (std::vector<float>{0.25f, -1, 7}));
}

TEST(Concatenate, JoinsRowsSideBySide) {
  // No inputs give zero rows.
  EXPECT_EQ(concatenate({})->rows, 0u);
  Matrix a = mat(2, 1, {1, 2});
  EXPECT_EQ(concatenate({a})->data, a.data);
  // The zero-width matrix contributes nothing. Row 0 is 1|3,4 and row 1 is 2|5,6.
  auto j = concatenate({a, Matrix(2, 0), mat(2, 2, {3, 4, 5, 6})});
  ASSERT_TRUE(j);
  EXPECT_EQ(j->data, (std::vector<float>{1, 3, 4, 2, 5, 6}));
  auto bad = concatenate({Matrix(3, 1), Matrix(2, 1)});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "all row counts must match");
}

TEST(Affine, ChecksAndSoftmax) {
  // Temperature 0 is rejected, and the op reads affine_softmax even with softmax off.
  auto t0 = affine(Matrix(1, 2), std::vector<float>(4), std::vector<float>(2), 2, false, 0.0f);
  ASSERT_FALSE(t0);
  EXPECT_EQ(t0.error().message, "input=2, outputs=2, weights=4, bias=2, temperature=0");
  EXPECT_EQ(t0.error().op, "affine_softmax");
  // Both outputs get logit 3*1+0=3, and softmax over equal logits gives 0.5 each.
  auto half = affine(mat(1, 1, {3}), {1, 1}, {0, 0}, 2, true, 1.0f);
  EXPECT_EQ(half->data, (std::vector<float>{0.5f, 0.5f}));
  // Zero-width input leaves just the bias in every row.
  auto bias = affine(Matrix(2, 0), {}, {1, 2}, 2, false, 1.0f);
  EXPECT_EQ(bias->data, (std::vector<float>{1, 2, 1, 2}));
}

TEST(Maxout, PiecesAndNaN) {
  // Zero pieces is rejected.
  EXPECT_FALSE(maxout(Matrix(1, 1), {}, {}, 1, 0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With no input columns each piece equals its bias. A NaN is never greater than the running
  // maximum, so 0.5 wins.
  auto m = maxout(Matrix(1, 0), {}, {nan, nan, 0.5f}, 1, 3);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data[0], 0.5f);
}

// nF=2 features over one input column: feature 0 has weight 2 and pad 10, feature 1 has weight 3
// and pad 20.
TEST(Precomputed, PaddingBoundsAndSteps) {
  PrecomputableAffine layer;
  layer.nI = 1;
  layer.nO = 1;
  layer.nF = 2;
  layer.nP = 1;
  layer.W = {2, 3};
  layer.b = {0.5f};
  layer.pad = {10, 20};
  auto t = precompute(layer, mat(2, 1, {1, 4}));
  ASSERT_TRUE(t);
  // Position -1 takes the feature's pad: 10+20+0.5=30.5.
  EXPECT_EQ(precomputed_step(*t, {-1, -1})->data[0], 30.5f);
  // Feature 0 reads row 1 (value 4): 2*4=8. Feature 1 reads row 0 (value 1): 3*1=3.
  EXPECT_EQ(precomputed_step(*t, {1, 0})->data[0], 0.5f + 8 + 3);
  auto oob = precomputed_step(*t, {2, 0});
  ASSERT_FALSE(oob);
  // Rows run 0..1, so 2 is out of bounds.
  EXPECT_EQ(oob.error().message, "token ID 2 is out of bounds for 2 tokens");
  auto count = precomputed_step(*t, {0});
  EXPECT_EQ(count.error().message, "received 1 features, expected 2");
  // The input is 2 wide but nI is 1.
  EXPECT_EQ(precompute(layer, Matrix(1, 2)).error().message, "input=2, expected=1");
}

TEST(ExpandWindow, NeverBorrowsAcrossSequences) {
  // Window 1 lays out [previous, self, next] per row, zero-filled past the sequence edges: 0,1,2
  // then 1,2,0.
  auto w = expand_window(mat(2, 1, {1, 2}), {2}, 1);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->data, (std::vector<float>{0, 1, 2, 1, 2, 0}));
  // Lengths {1,1} make two one-row sequences, so neither row sees the other.
  auto two = expand_window(mat(2, 1, {1, 2}), {1, 1}, 1);
  EXPECT_EQ(two->data, (std::vector<float>{0, 1, 0, 0, 2, 0}));
  // Lengths summing to 3 do not match 2 rows.
  auto bad = expand_window(mat(2, 1, {1, 2}), {3}, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, LayerError::Kind::LengthMismatch);
}

TEST(StaticVectorsAndArgmax, Basics) {
  // Key 77 picks row {3,4}. Through W that gives 1*3+0*4=3 and 0*3+2*4=8. Unknown key 5 gives
  // zeros.
  StaticVectors sv;
  sv.nO = 2;
  sv.W = {1, 0, 0, 2};
  sv.table = mat(1, 2, {3, 4});
  sv.rows_by_key = {{77, 0}};
  EXPECT_EQ(static_vectors(sv, {77, 5}).data, (std::vector<float>{3, 8, 0, 0}));
  // Ties go to the first index, and a row with no columns gives 0.
  EXPECT_EQ(row_argmax(mat(1, 3, {1, 3, 3})), std::vector<uint64_t>{1});
  EXPECT_EQ(row_argmax(Matrix(2, 0)), (std::vector<uint64_t>{0, 0}));
}

// Production kernels against textbook loops over seeded random weights: the
// results must agree to the bit.
TEST(Kernels, EqualNaiveReferenceBitForBit) {
  // The fixed seed makes the weights reproducible. nI=37 is an odd width.
  std::mt19937 rng(11);
  const uint64_t rows = 5, nI = 37, nO = 13, nP = 3, nF = 4;
  Matrix x = mat(rows, nI, random_values(rng, rows * nI));

  std::vector<float> W = random_values(rng, nO * nI), b = random_values(rng, nO);
  std::vector<float> ref(rows * nO);
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t j = 0; j < nO; ++j) {
      float acc = b[j];
      for (uint64_t k = 0; k < nI; ++k) {
        // Each reference starts from the bias and adds in input order. Bit equality requires the
        // kernel to sum in that same order.
        float prod = W[j * nI + k] * x.data[r * nI + k];
        acc = acc + prod;
      }
      ref[r * nO + j] = acc;
    }
  EXPECT_TRUE(same_bits(affine(x, W, b, nO, false, 1.0f)->data, ref));

  // The maxout weight layout is ((o*nP+p)*nI+k), so an output's pieces are adjacent.
  std::vector<float> MW = random_values(rng, nO * nP * nI), Mb = random_values(rng, nO * nP);
  std::vector<float> mref(rows * nO);
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t o = 0; o < nO; ++o) {
      float best = -std::numeric_limits<float>::infinity();
      for (uint64_t p = 0; p < nP; ++p) {
        float acc = Mb[o * nP + p];
        for (uint64_t k = 0; k < nI; ++k) acc = acc + MW[(o * nP + p) * nI + k] * x.data[r * nI + k];
        if (acc > best) best = acc;
      }
      mref[r * nO + o] = best;
    }
  EXPECT_TRUE(same_bits(maxout(x, MW, Mb, nO, nP)->data, mref));

  PrecomputableAffine pa;
  pa.nI = nI;
  pa.nO = nO;
  pa.nF = nF;
  pa.nP = nP;
  // The layout is ((f*nO+o)*nP+p)*nI+k. pad has one value per (feature, output, piece).
  pa.W = random_values(rng, nF * nO * nP * nI);
  pa.b = random_values(rng, nO * nP);
  pa.pad = random_values(rng, nF * nO * nP);
  auto table = precompute(pa, x);
  // One row index per feature. The -1 takes that feature's pad instead of a product.
  const std::vector<int32_t> pos = {3, -1, 0, 4};
  std::vector<float> sref(nO);
  for (uint64_t o = 0; o < nO; ++o) {
    float best = -std::numeric_limits<float>::infinity();
    for (uint64_t p = 0; p < nP; ++p) {
      float acc = pa.b[o * nP + p];
      for (uint64_t f = 0; f < nF; ++f) {
        float v;
        if (pos[f] < 0) {
          v = pa.pad[(f * nO + o) * nP + p];
        } else {
          v = 0.0f;
          for (uint64_t k = 0; k < nI; ++k) v = v + pa.W[((f * nO + o) * nP + p) * nI + k] * x.data[pos[f] * nI + k];
        }
        acc = acc + v;
      }
      if (acc > best) best = acc;
    }
    sref[o] = best;
  }
  EXPECT_TRUE(same_bits(precomputed_step(*table, pos)->data, sref));

  std::vector<float> G = random_values(rng, nI), B = random_values(rng, nI);
  std::vector<float> lref(rows * nI);
  for (uint64_t r = 0; r < rows; ++r) {
    const float* v = x.data.data() + r * nI;
    float s = 0;
    for (uint64_t k = 0; k < nI; ++k) s += v[k];
    const float mean = s / float(nI);
    float q = 0;
    for (uint64_t k = 0; k < nI; ++k) q += (v[k] - mean) * (v[k] - mean);
    // Population variance (divided by nI) plus 1e-8 before the square root.
    const float inv = 1.0f / std::sqrt(q / float(nI) + 1e-8f);
    for (uint64_t k = 0; k < nI; ++k) lref[r * nI + k] = (v[k] - mean) * inv * G[k] + B[k];
  }
  EXPECT_TRUE(same_bits(layer_norm(x, G, B)->data, lref));
}

}  // namespace
