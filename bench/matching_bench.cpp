// Alignment of two 2,000-chunk documents with 256-dimensional embeddings:
// a revised document (most chunks unchanged, some edited, some new) and the
// worst case in which no text or caption matches, so the whole 2,000 x 2,000
// assignment is solved.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "matching/alignment.h"

namespace {

constexpr std::size_t kChunks = 2000;
constexpr std::size_t kDim = 256;

// Draws kDim standard normal components and divides each by the Euclidean norm, so the vector has
// length one.
std::vector<double> random_unit(std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  std::vector<double> v(kDim);
  double norm = 0;
  for (double& x : v) {
    x = normal(rng);
    norm += x * x;
  }
  for (double& x : v) x /= std::sqrt(norm);
  return v;
}

std::vector<double> perturbed(const std::vector<double>& v, double amount, std::mt19937_64& rng) {
  // The standard deviation per component is amount/sqrt(kDim), so the noise has expected squared
  // length amount². For example, 0.5 gives 0.5/16 = 0.03125 per component. The result is not
  // renormalised.
  std::normal_distribution<double> normal(0.0, amount / std::sqrt(static_cast<double>(kDim)));
  std::vector<double> out = v;
  for (double& x : out) x += normal(rng);
  return out;
}

matching::AlignmentItem item(std::size_t index, std::string text, std::vector<double> embedding) {
  // The id is the decimal index, and the index is also passed as the last field.
  return {std::to_string(index), std::move(text), std::move(embedding), index};
}

struct Documents {
  std::vector<matching::AlignmentItem> base, target;
};

Documents revised() {
  // Fixed seeds make both document pairs the same on every run.
  std::mt19937_64 rng(42);
  Documents d;
  for (std::size_t i = 0; i < kChunks; ++i) {
    d.base.push_back(item(i, "第" + std::to_string(i + 1) + "条（条項" + std::to_string(i) + "）\n甲及び乙は本条の定めに従う。",
                          random_unit(rng)));
  }
  std::size_t t = 0;
  for (std::size_t i = 0; i < kChunks && d.target.size() < kChunks; ++i) {
    const auto& b = d.base[i];
    // Each block of ten base chunks yields ten target chunks. Case 0 inserts a new chunk and then
    // falls through to the copy. Cases 1 and 2 replace the chunk with an edited one, case 3 drops
    // it, and 4 to 9 copy it unchanged.
    switch (i % 10) {
      case 0:  // new chunk inserted before
        d.target.push_back(item(t++, "新設条項 " + std::to_string(i), random_unit(rng)));
        break;
      case 1:  // caption kept, body rewritten
        // The article number moves from i+1 to i+2 while the parenthesised caption keeps i, with
        // embedding noise 0.5.
        d.target.push_back(item(t++, "第" + std::to_string(i + 2) + "条（条項" + std::to_string(i) + "）\n改訂された本文。",
                                perturbed(b.embedding, 0.5, rng)));
        continue;
      case 2:  // edited without caption
        d.target.push_back(item(t++, "改訂 " + std::to_string(i), perturbed(b.embedding, 0.3, rng)));
        continue;
      case 3:  // deleted
        continue;
      default:
        break;
    }
    // The size check stops the target at kChunks.
    if (d.target.size() < kChunks) d.target.push_back(item(t++, b.text, b.embedding));
  }
  return d;
}

Documents unrelated() {
  std::mt19937_64 rng(7);
  Documents d;
  for (std::size_t i = 0; i < kChunks; ++i) {
    const auto v = random_unit(rng);
    d.base.push_back(item(i, "base " + std::to_string(i), v));
    // Each target is a 0.4-perturbed copy of its base under a different text, so no text or
    // caption pairs them.
    d.target.push_back(item(i, "target " + std::to_string(i), perturbed(v, 0.4, rng)));
  }
  return d;
}

void run(benchmark::State& state, const Documents& d) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = matching::align_documents({0.85}, d.base, d.target);
    // rows keeps the last iteration's count for the counter below.
    rows = result.value().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_AlignRevisedDocument(benchmark::State& state) {
  static const Documents d = revised();
  run(state, d);
}
BENCHMARK(BM_AlignRevisedDocument)->Unit(benchmark::kMillisecond);

void BM_AlignWholeAssignment(benchmark::State& state) {
  static const Documents d = unrelated();
  run(state, d);
}
BENCHMARK(BM_AlignWholeAssignment)->Unit(benchmark::kMillisecond);

}  // namespace
