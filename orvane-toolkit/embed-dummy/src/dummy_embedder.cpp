/*
 * Implements the deterministic dummy engine and embed_each, a helper for any Embedder that falls
 * back to one call per text when the batch call fails.
 */
#include <bit>
#include <cstdint>

#include "orvane_embed/embedder.h"

namespace orvane {

std::vector<float> DummyEmbedder::vector_of(std::string_view text, std::size_t dim) {
  // 64-bit FNV-1a over the raw bytes. An empty text keeps the starting value, so its vector is
  // fixed.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  std::vector<float> v(dim);
  for (std::size_t i = 0; i < dim; ++i) {
    // 7·i mod 64 repeats every 64 elements, so v[i + 64] equals v[i]. The low 32 bits, read as
    // int32 and scaled by 2^-31, fall in [-1, 1).
    const std::uint64_t rotated = std::rotl(hash, static_cast<int>((7 * i) % 64));
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(rotated));
    v[i] = static_cast<float>(low) * 4.656612873077393e-10f;
  }
  return v;
}

Result<std::vector<std::vector<float>>> DummyEmbedder::embed(std::span<const std::string> texts) const {
  std::vector<std::vector<float>> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(vector_of(t, dim_));
  return out;
}

std::vector<Result<std::vector<float>>> embed_each(const Embedder& engine, std::span<const std::string> texts) {
  std::vector<Result<std::vector<float>>> out;
  out.reserve(texts.size());
  auto all = engine.embed(texts);
  // The batch result is used only when it succeeded and has one vector per text. A list that is
  // too short or too long also falls through to per-text calls.
  if (all && all.value().size() == texts.size()) {
    for (auto& v : all.value()) out.emplace_back(std::move(v));
    return out;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // With a single text, the batch result that failed or had the wrong size is reused instead of
    // calling the engine again.
    auto one = texts.size() == 1 ? std::move(all) : engine.embed(texts.subspan(i, 1));
    if (!one) {
      out.emplace_back(one.error());
    } else if (one.value().size() != 1) {
      out.emplace_back(CoreError::embed("batch size mismatch"));
    } else {
      out.emplace_back(std::move(one.value().front()));
    }
  }
  return out;
}

}  // namespace orvane
