/*
 * Float layers over row-major matrices: hashed embeddings, layer normalisation, concatenation,
 * affine with optional softmax, maxout, window expansion, static vectors and argmax. Affine,
 * maxout and precompute all multiply through dense_rows, whose fixed summation order makes every
 * path give the same bits. precompute builds a table of per-token partial sums once per input;
 * precomputed_step then combines rows of that table for each feature vector. Most functions check
 * their shapes first and report mismatches as LayerError.
 */
#include "plimb/layers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "plimb/hash.h"

namespace kovo::plimb {
namespace {

// Starting value for maxima, so that any finite value replaces it.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Returns true when a*b does not fit in 64 bits; otherwise out holds the product.
bool mul_overflows(uint64_t a, uint64_t b, uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

// Maximum over pieces: a later piece wins when greater, or when the current
// value is NaN.
inline float piece_max(const float* v, uint64_t n) {
  // With n == 0 the result is negative infinity.
  float best = kNegInf;
  for (uint64_t p = 0; p < n; ++p)
    if (v[p] > best || std::isnan(best)) best = v[p];
  return best;
}

// out[r][j] = bias[j] (0 without bias) + W[j][0]*x[r][0] + W[j][1]*x[r][1] + ...
// Each output's sum runs in ascending k as in the textbook loop. With several
// rows the weights are transposed once so that the inner loop walks many
// outputs side by side: vectorised across outputs, never across a sum, so
// the bits are those of the plain loop.
void dense_rows(const Matrix& x, const float* W, const float* bias, uint64_t n_out, float* out) {
  const uint64_t nI = x.cols;
  if (x.rows < 2 || n_out < 8) {
    // Inputs with one row or fewer than eight outputs use the plain loop directly, with W read
    // row-major as n_out rows of nI weights.
    for (uint64_t r = 0; r < x.rows; ++r) {
      const float* xr = x.row(r);
      float* y = out + r * n_out;
      for (uint64_t j = 0; j < n_out; ++j) {
        const float* w = W + j * nI;
        float acc = bias ? bias[j] : 0.0f;
        for (uint64_t k = 0; k < nI; ++k) acc = acc + w[k] * xr[k];
        y[j] = acc;
      }
    }
    return;
  }
  // wt holds nI rows of n_out, with wt[k][j] = W[j][k], so the innermost loop reads contiguous
  // weights.
  std::vector<float> wt(nI * n_out);
  for (uint64_t j = 0; j < n_out; ++j)
    for (uint64_t k = 0; k < nI; ++k) wt[k * n_out + j] = W[j * nI + k];
  for (uint64_t r = 0; r < x.rows; ++r) {
    const float* xr = x.row(r);
    float* __restrict y = out + r * n_out;
    // Starting from the bias and adding in ascending k reproduces, for each output, the scalar
    // loop's order of additions.
    for (uint64_t j = 0; j < n_out; ++j) y[j] = bias ? bias[j] : 0.0f;
    for (uint64_t k = 0; k < nI; ++k) {
      const float xk = xr[k];
      const float* __restrict w = wt.data() + k * n_out;
      for (uint64_t j = 0; j < n_out; ++j) y[j] = y[j] + w[j] * xk;
    }
  }
}

}  // namespace

// Message errors fall through to "op: message".
std::string LayerError::describe() const {
  switch (kind) {
    case Kind::LengthMismatch:
      return "length mismatch: rows=" + std::to_string(rows) + ", lengths total " + std::to_string(actual);
    case Kind::ShapeMismatch:
      return "shape mismatch: " + std::to_string(rows) + "x" + std::to_string(cols) + " needs " +
             std::to_string(expected) + " values, got " + std::to_string(actual);
    case Kind::Message:
      break;
  }
  return std::string(op) + ": " + message;
}

// to_chars without a precision writes the shortest text that reads back to the same value.
std::string shortest_decimal(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}
std::string shortest_decimal(float v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

// rows*cols must not overflow and must equal data.size(). On a mismatch, expected reports that
// product.
Result<Matrix, LayerError> make_matrix(std::vector<float> data, uint64_t rows, uint64_t cols) {
  uint64_t n = 0;
  if (mul_overflows(rows, cols, n) || n != data.size()) {
    LayerError e;
    e.kind = LayerError::Kind::ShapeMismatch;
    e.rows = rows;
    e.cols = cols;
    e.expected = n;
    e.actual = data.size();
    return err(e);
  }
  Matrix m;
  m.data = std::move(data);
  m.rows = rows;
  m.cols = cols;
  return m;
}

// Each id's eight bytes, lowest first, are hashed with seed. The 128-bit result is split into four
// 32-bit keys, each key picks row key % rows, and those four rows are added into the output row.
// For example, a key of 10 with 4 rows picks row 2.
Result<Matrix, LayerError> hash_embed(const std::vector<uint64_t>& ids, uint32_t seed, const Matrix& table) {
  if (table.rows == 0) return err(LayerError::msg("hash_embed", "embedding row count must be non-zero"));
  Matrix out(ids.size(), table.cols);
  const uint64_t width = table.cols;
  for (size_t i = 0; i < ids.size(); ++i) {
    unsigned char key[8];
    for (int b = 0; b < 8; ++b) key[b] = static_cast<unsigned char>(ids[i] >> (8 * b));
    auto [h1, h2] = murmurhash3_x64_128(std::string_view(reinterpret_cast<const char*>(key), 8), seed);
    const uint32_t keys[4] = {static_cast<uint32_t>(h1), static_cast<uint32_t>(h1 >> 32), static_cast<uint32_t>(h2),
                              static_cast<uint32_t>(h2 >> 32)};
    float* dst = out.row(i);
    for (uint32_t k : keys) {
      const float* src = table.row(k % table.rows);
      for (uint64_t c = 0; c < width; ++c) dst[c] = dst[c] + src[c];
    }
  }
  return out;
}

Result<Matrix, LayerError> layer_norm(const Matrix& input, const std::vector<float>& gain,
                                      const std::vector<float>& bias) {
  const uint64_t n = input.cols;
  if (gain.size() != n || bias.size() != n)
    return err(LayerError::msg("layer_norm", "input=" + std::to_string(n) + ", gain=" + std::to_string(gain.size()) +
                                                 ", bias=" + std::to_string(bias.size())));
  // Zero width returns before count would be used as a divisor.
  if (n == 0) return Matrix(input.rows, 0);
  if (n > 65535) return err(LayerError::msg("layer_norm", "input width exceeds 65535"));
  Matrix out(input.rows, n);
  const float count = static_cast<float>(n);
  // A constant row has variance 0, so inv is 1/sqrt(1e-8) = 1e4 and each output equals its bias.
  const float eps = 1e-8f;
  for (uint64_t r = 0; r < input.rows; ++r) {
    const float* x = input.row(r);
    float sum = 0.0f;
    for (uint64_t j = 0; j < n; ++j) sum = sum + x[j];
    const float mean = sum / count;
    float sq = 0.0f;
    for (uint64_t j = 0; j < n; ++j) {
      const float d = x[j] - mean;
      sq = sq + d * d;
    }
    const float var = sq / count;
    const float inv = 1.0f / std::sqrt(var + eps);
    float* y = out.row(r);
    for (uint64_t j = 0; j < n; ++j) y[j] = (x[j] - mean) * inv * gain[j] + bias[j];
  }
  return out;
}

Result<Matrix, LayerError> concatenate(const std::vector<Matrix>& items) {
  // An empty list gives a default Matrix. Otherwise the columns of each item are laid side by side
  // in list order.
  if (items.empty()) return Matrix();
  const uint64_t rows = items[0].rows;
  uint64_t cols = 0;
  for (const Matrix& m : items) {
    if (m.rows != rows) return err(LayerError::msg("concatenate", "all row counts must match"));
    cols += m.cols;
  }
  Matrix out(rows, cols);
  for (uint64_t r = 0; r < rows; ++r) {
    float* dst = out.row(r);
    for (const Matrix& m : items) {
      if (m.cols != 0) std::memcpy(dst, m.row(r), m.cols * sizeof(float));
      dst += m.cols;
    }
  }
  return out;
}

Result<Matrix, LayerError> affine(const Matrix& input, const std::vector<float>& W, const std::vector<float>& b,
                                  uint64_t nO, bool normalize, float temperature) {
  const uint64_t nI = input.cols;
  uint64_t wlen = 0;
  // !(temperature > 0) rejects zero, negatives and NaN alike.
  if (mul_overflows(nO, nI, wlen) || W.size() != wlen || b.size() != nO || !(temperature > 0.0f))
    return err(LayerError::msg("affine_softmax", "input=" + std::to_string(nI) + ", outputs=" + std::to_string(nO) +
                                                     ", weights=" + std::to_string(W.size()) +
                                                     ", bias=" + std::to_string(b.size()) +
                                                     ", temperature=" + shortest_decimal(temperature)));
  Matrix out(input.rows, nO);
  dense_rows(input, W.data(), b.data(), nO, out.data.data());
  for (uint64_t r = 0; r < input.rows; ++r) {
    float* y = out.row(r);
    // The maximum of y/temperature is subtracted before exp, so the largest term is exp(0) = 1 and
    // exp cannot overflow. For example, logits {2,4} at temperature 2 give {1,2} and then {e^-1,
    // 1}, which normalises to {0.269, 0.731}.
    if (normalize && nO > 0) {
      float m = y[0] / temperature;
      for (uint64_t j = 1; j < nO; ++j) {
        const float v = y[j] / temperature;
        if (v > m) m = v;
      }
      float s = 0.0f;
      for (uint64_t j = 0; j < nO; ++j) {
        y[j] = std::exp(y[j] / temperature - m);
        s = s + y[j];
      }
      for (uint64_t j = 0; j < nO; ++j) y[j] = y[j] / s;
    }
  }
  return out;
}

Result<Matrix, LayerError> maxout(const Matrix& input, const std::vector<float>& W, const std::vector<float>& b,
                                  uint64_t nO, uint64_t nP) {
  const uint64_t nI = input.cols;
  uint64_t op = 0, wlen = 0;
  // W holds nO*nP weight rows of nI each, and the nP pieces of one output are adjacent. nP of zero
  // is rejected.
  if (nP == 0 || mul_overflows(nO, nP, op) || mul_overflows(op, nI, wlen) || W.size() != wlen || b.size() != op)
    return err(LayerError::msg("maxout", "input=" + std::to_string(nI) + ", outputs=" + std::to_string(nO) +
                                             ", pieces=" + std::to_string(nP) + ", weights=" +
                                             std::to_string(W.size()) + ", bias=" + std::to_string(b.size())));
  Matrix out(input.rows, nO);
  std::vector<float> pieces(input.rows * op);
  dense_rows(input, W.data(), b.data(), op, pieces.data());
  for (uint64_t r = 0; r < input.rows; ++r) {
    float* y = out.row(r);
    // Output o is the maximum of pieces o*nP through o*nP+nP-1 of its row.
    for (uint64_t o = 0; o < nO; ++o) y[o] = piece_max(pieces.data() + r * op + o * nP, nP);
  }
  return out;
}

Result<PrecomputedTable, LayerError> precompute(const PrecomputableAffine& layer, const Matrix& input) {
  if (input.cols != layer.nI)
    return err(LayerError::msg("precomputable_affine",
                               "input=" + std::to_string(input.cols) + ", expected=" + std::to_string(layer.nI)));
  PrecomputedTable t;
  t.T = input.rows;
  t.nO = layer.nO;
  t.nF = layer.nF;
  t.nP = layer.nP;
  t.bias = layer.b;
  // Each table row holds block = nF*nO*nP values. Row 0 is the pad, used for absent features, and
  // rows 1..T are the input rows times W. A pad shorter than block leaves the rest of row 0 at
  // zero.
  const uint64_t block = layer.nF * layer.nO * layer.nP;
  t.values.assign((t.T + 1) * block, 0.0f);
  std::copy(layer.pad.begin(), layer.pad.begin() + std::min<uint64_t>(block, layer.pad.size()), t.values.begin());
  // No bias is used here, because precomputed_step adds it once per step.
  dense_rows(input, layer.W.data(), nullptr, block, t.values.data() + block);
  return t;
}

// Feature f reads slot f of one table row: any negative position selects pad row 0, and position t
// selects row t+1. The summed slots then go through a maxout over nP pieces. For example, with
// nF=2, positions {-1, 3} read slot 0 of the pad and slot 1 of row 4.
Result<Matrix, LayerError> precomputed_step(const PrecomputedTable& table, const std::vector<int32_t>& positions) {
  if (positions.size() != table.nF)
    return err(LayerError::msg("precomputed_affine", "received " + std::to_string(positions.size()) +
                                                         " features, expected " + std::to_string(table.nF)));
  const uint64_t slot = table.nO * table.nP;
  const uint64_t block = table.nF * slot;
  // A bias shorter than one slot is padded with zeros.
  std::vector<float> sum = table.bias;
  sum.resize(slot, 0.0f);
  for (uint64_t f = 0; f < table.nF; ++f) {
    uint64_t row = 0;
    if (positions[f] >= 0) {
      if (static_cast<uint64_t>(positions[f]) >= table.T)
        return err(LayerError::msg("precomputed_affine", "token ID " + std::to_string(positions[f]) +
                                                             " is out of bounds for " + std::to_string(table.T) +
                                                             " tokens"));
      row = static_cast<uint64_t>(positions[f]) + 1;
    }
    const float* src = table.values.data() + row * block + f * slot;
    for (uint64_t i = 0; i < slot; ++i) sum[i] = sum[i] + src[i];
  }
  Matrix out(1, table.nO);
  for (uint64_t o = 0; o < table.nO; ++o) out.data[o] = piece_max(sum.data() + o * table.nP, table.nP);
  return out;
}

// lengths must sum to the row count. Each output row concatenates the 2*window+1 neighbours from
// its own sequence; positions outside the sequence are left as constructed. For example, with
// window 1 and a length of 3, row 0 skips source -1 and copies rows 0 and 1.
Result<Matrix, LayerError> expand_window(const Matrix& input, const std::vector<uint64_t>& lengths, uint64_t window) {
  uint64_t total = 0;
  for (uint64_t l : lengths) total += l;
  if (total != input.rows) {
    LayerError e;
    e.kind = LayerError::Kind::LengthMismatch;
    e.rows = input.rows;
    e.actual = total;
    return err(e);
  }
  const uint64_t width = input.cols;
  const uint64_t span = 2 * window + 1;
  Matrix out(input.rows, width * span);
  uint64_t seq_start = 0;
  for (uint64_t len : lengths) {
    for (uint64_t i = 0; i < len; ++i) {
      float* dst = out.row(seq_start + i);
      for (uint64_t d = 0; d < span; ++d) {
        // source index i - window + d inside this sequence
        if (i + d < window || i + d - window >= len) continue;
        const uint64_t src = seq_start + i + d - window;
        if (width != 0) std::memcpy(dst + d * width, input.row(src), width * sizeof(float));
      }
    }
    seq_start += len;
  }
  return out;
}

// Keys absent from rows_by_key leave their output row as constructed. Found vectors are projected
// through W, which holds nO rows of nM weights.
Matrix static_vectors(const StaticVectors& layer, const std::vector<uint64_t>& keys) {
  Matrix out(keys.size(), layer.nO);
  const uint64_t nM = layer.table.cols;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = layer.rows_by_key.find(keys[i]);
    if (it == layer.rows_by_key.end()) continue;
    const float* v = layer.table.row(it->second);
    float* y = out.row(i);
    for (uint64_t o = 0; o < layer.nO; ++o) {
      const float* w = layer.W.data() + o * nM;
      float acc = 0.0f;
      for (uint64_t j = 0; j < nM; ++j) acc = acc + v[j] * w[j];
      y[o] = acc;
    }
  }
  return out;
}

// The first column holding the maximum wins ties. Empty rows, and rows with nothing greater than
// negative infinity such as all-NaN rows, give index 0.
std::vector<uint64_t> row_argmax(const Matrix& m) {
  std::vector<uint64_t> out(m.rows, 0);
  for (uint64_t r = 0; r < m.rows; ++r) {
    float best = kNegInf;
    uint64_t idx = 0;
    const float* x = m.row(r);
    for (uint64_t c = 0; c < m.cols; ++c) {
      if (x[c] > best) {
        best = x[c];
        idx = c;
      }
    }
    out[r] = idx;
  }
  return out;
}

}  // namespace kovo::plimb
