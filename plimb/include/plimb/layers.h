// The numeric layers of the pipeline's networks, as pure functions on
// row-major single-precision matrices.
//
// Every sum is taken in one fixed order (bias first, then the products in
// ascending index), the build forbids FMA contraction, and loops may be
// vectorised across outputs only, so a result is the same bit for bit on
// every run and machine.
//
//   Result<Matrix, LayerError> y = affine(x, W, b, nO, false, 1.0f);
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plimb/result.h"

namespace kovo::plimb {

struct Matrix {
  std::vector<float> data;
  uint64_t rows = 0;
  uint64_t cols = 0;

  Matrix() = default;
  Matrix(uint64_t r, uint64_t c) : data(r * c, 0.0f), rows(r), cols(c) {}
  float* row(uint64_t r) { return data.data() + r * cols; }
  const float* row(uint64_t r) const { return data.data() + r * cols; }
  float& at(uint64_t r, uint64_t c) { return data[r * cols + c]; }
  float at(uint64_t r, uint64_t c) const { return data[r * cols + c]; }
};

struct LayerError {
  enum class Kind { Message, LengthMismatch, ShapeMismatch };
  Kind kind = Kind::Message;
  std::string message;
  std::string_view op;
  uint64_t rows = 0, cols = 0, expected = 0, actual = 0;

  static LayerError msg(std::string_view op, std::string message) {
    LayerError e;
    e.message = std::move(message);
    e.op = op;
    return e;
  }
  std::string describe() const;
};

// A matrix over `data`, or ShapeMismatch when its length is not rows x cols.
Result<Matrix, LayerError> make_matrix(std::vector<float> data, uint64_t rows, uint64_t cols);

struct HashEmbedTable {
  Matrix E;
  uint32_t seed = 0;
};

struct Linear {
  std::vector<float> W, b;
  uint64_t nO = 0;
};
struct Maxout {
  std::vector<float> W, b;
  uint64_t nO = 0, nP = 0;
};
struct Softmax {
  std::vector<float> W, b;
  uint64_t nO = 0;
  float temperature = 1.0f;
  bool normalize = false;
};
struct PrecomputableAffine {
  std::vector<float> W, b, pad;
  uint64_t nI = 0, nO = 0, nF = 0, nP = 0;
};
struct StaticVectors {
  std::vector<float> W;
  Matrix table;
  std::unordered_map<uint64_t, uint64_t> rows_by_key;
  uint64_t nO = 0;
};

struct PrecomputedTable {
  std::vector<float> values;  // (T + 1) blocks of nF * nO * nP; block 0 is the padding
  std::vector<float> bias;
  uint64_t T = 0, nO = 0, nF = 0, nP = 0;
};

Result<Matrix, LayerError> hash_embed(const std::vector<uint64_t>& ids, uint32_t seed, const Matrix& table);
Result<Matrix, LayerError> layer_norm(const Matrix& input, const std::vector<float>& gain,
                                      const std::vector<float>& bias);
Result<Matrix, LayerError> concatenate(const std::vector<Matrix>& items);

Result<Matrix, LayerError> affine(const Matrix& input, const std::vector<float>& W, const std::vector<float>& b,
                                  uint64_t nO, bool normalize, float temperature);
Result<Matrix, LayerError> maxout(const Matrix& input, const std::vector<float>& W, const std::vector<float>& b,
                                  uint64_t nO, uint64_t nP);
Result<PrecomputedTable, LayerError> precompute(const PrecomputableAffine& layer, const Matrix& input);
Result<Matrix, LayerError> precomputed_step(const PrecomputedTable& table, const std::vector<int32_t>& positions);
Result<Matrix, LayerError> expand_window(const Matrix& input, const std::vector<uint64_t>& lengths, uint64_t window);
Matrix static_vectors(const StaticVectors& layer, const std::vector<uint64_t>& keys);
std::vector<uint64_t> row_argmax(const Matrix& m);

// The shortest decimal text that reads back as the same value.
std::string shortest_decimal(double v);
std::string shortest_decimal(float v);

}  // namespace kovo::plimb
