// The static Japanese embedding engine: tokens from a "tokenizer.json"
// tokenizer select rows of a static embedding matrix read from a
// safetensors file; a text's vector is the normalised mean of its rows.
//
// Ownership: build once per model directory and share. Thread safety: dim
// and embed only read the engine.
//
//   auto engine = orvane::StaticJpEmbedder::load("/models/static-jp");
//   if (!engine) return engine.error().show();
//   auto vectors = engine.value()->embed(texts);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "orvane_embed/embedder.h"
#include "orvane_embed_static_jp/tokenizer.h"

namespace orvane {

struct StaticEmbeddingWeights {
  std::vector<float> data;  // rows x cols, row-major
  std::size_t rows = 0;
  std::size_t cols = 0;
};

// "0_StaticEmbedding/model.safetensors", else "model.safetensors", when a
// regular file.
std::optional<std::filesystem::path> find_static_embedding_weights(const std::filesystem::path& model_dir);
Result<StaticEmbeddingWeights> load_static_embedding_weights(const std::filesystem::path& path);

class StaticJpEmbedder final : public Embedder {
 public:
  StaticJpEmbedder(Tokenizer tokenizer, std::shared_ptr<const StaticEmbeddingWeights> weights)
      : tokenizer_(std::move(tokenizer)), weights_(std::move(weights)) {}

  // Reads "tokenizer.json" and the weights of a model directory.
  static Result<std::shared_ptr<StaticJpEmbedder>> load(const std::filesystem::path& model_dir);

  std::size_t dim() const override { return weights_->cols; }
  Result<std::vector<std::vector<float>>> embed(std::span<const std::string> texts) const override;

 private:
  Tokenizer tokenizer_;
  std::shared_ptr<const StaticEmbeddingWeights> weights_;
};

}  // namespace orvane
