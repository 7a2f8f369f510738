// The interface between the toolkit and an embedding engine, and the dummy
// engine used where vectors only need to be deterministic.
//
// Ownership: engines are shared (std::shared_ptr<Embedder>). Thread safety:
// dim and embed only read the engine; any number of callers may use it.
// embed blocks for the whole batch: callers bound its time by batch size.
//
//   orvane::DummyEmbedder engine(256);
//   auto vectors = engine.embed(std::vector<std::string>{"本文"});
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "orvane_core/error.h"

namespace orvane {

class Embedder {
 public:
  virtual ~Embedder() = default;
  virtual std::size_t dim() const = 0;
  // One vector of dim() floats per text, in input order.
  virtual Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const = 0;
};

// One vector, or the engine's reason, per text, in input order. The batch
// goes in one call; when that fails each text is tried alone, so a text the
// engine refuses (one a hostile tokenizer would grow without end) fails by
// itself and the others keep their vectors.
std::vector<Result<std::vector<float>>> embed_each(const Embedder& engine, std::span<const std::string> texts);

// A vector from the 64-bit FNV-1a hash of the text: element i is the hash
// rotated left by 7*i bits, its low 32 bits as a signed integer times 2^-31.
class DummyEmbedder final : public Embedder {
 public:
  explicit DummyEmbedder(std::size_t dim) : dim_(dim) {}
  std::size_t dim() const override { return dim_; }
  Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const override;
  static std::vector<float> vector_of(std::string_view text, std::size_t dim);

 private:
  std::size_t dim_;
};

}  // namespace orvane
