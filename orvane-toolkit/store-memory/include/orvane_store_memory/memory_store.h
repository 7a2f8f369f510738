// A ChunkStore kept in process memory, for small collections and tests.
//
// Keyword search is a case-folded substring test (score 1.0), vector search
// a cosine scan. Nothing fails. One reader-writer lock: reads run together,
// writes alone.
//
//   auto store = orvane::MemoryStore::create();
#pragma once

#include <memory>
#include <shared_mutex>

#include "orvane_store/chunk_store.h"

namespace orvane {

class MemoryStore final : public ChunkStore {
 public:
  static std::shared_ptr<MemoryStore> create() { return std::make_shared<MemoryStore>(); }

  // Refuses lists of different lengths (Store "chunks/embeddings length
  // mismatch"), since the three lists must stay parallel.
  Status upsert(const Uuid& notebook_id, std::span<const Chunk> chunks, std::span<const Embedding> embeddings) override;
  Result<std::vector<SearchHit>> vector_search(const SearchScope& scope, std::span<const float> query,
                                               std::size_t k) override;
  Result<std::vector<SearchHit>> keyword_search(const SearchScope& scope, std::string_view query,
                                                std::size_t k) override;
  Result<std::size_t> delete_source(const Uuid& source_id) override;
  Result<std::size_t> delete_notebook(const Uuid& notebook_id) override;
  Result<std::size_t> count_source_chunks(const Uuid& source_id) override;
  Result<std::vector<std::string>> source_text(const Uuid& source_id) override;
  Result<std::vector<OrdText>> neighbours(const Uuid& source_id, std::uint32_t ord, std::uint32_t radius) override;
  Result<std::vector<Chunk>> browse(const SearchScope& scope, std::size_t limit) override;
  Result<std::vector<Chunk>> browse_matching(const SearchScope& scope, std::size_t limit,
                                             std::string_view query) override;
  Result<std::vector<ChunkIdText>> captions(const SearchScope& scope) override;
  Result<std::vector<Chunk>> get_many(std::span<const Uuid> ids) override;
  Result<std::vector<ChunkIdText>> heading_paths(const SearchScope& scope) override;
  Result<std::vector<ChunkIdText>> defined_terms(const SearchScope& scope) override;
  Result<std::size_t> count_chunks(const SearchScope& scope) override;
  Result<std::size_t> count_sources(const SearchScope& scope) override;

 private:
  bool in_scope(std::size_t i, const SearchScope& scope) const { return !scope || notebooks_[i] == *scope; }
  template <class Pred>
  std::size_t remove_where(Pred pred);
  std::vector<Chunk> browse_groups(const SearchScope& scope, std::size_t limit, const std::string_view* query);

  mutable std::shared_mutex mu_;
  std::vector<Chunk> chunks_;
  std::vector<Embedding> vectors_;
  std::vector<Uuid> notebooks_;
};

}  // namespace orvane
