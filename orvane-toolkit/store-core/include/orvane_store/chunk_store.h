// The interface through which everything reads and writes chunks.
//
// Ownership: held through std::shared_ptr<ChunkStore>; the last holder
// closes the store. Thread safety: every operation may be called from any
// thread, concurrently with any other; each implementation serialises access
// itself. Operations block the calling thread (the SQLite store does file
// I/O), so callers on an event loop run them on the blocking pool.
//
//   std::shared_ptr<orvane::ChunkStore> store = orvane::MemoryStore::create();
//   store->upsert(notebook, chunks, vectors);
//   auto hits = store->keyword_search(std::nullopt, "契約", 10);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/error.h"
#include "orvane_core/records.h"

namespace orvane {

using Embedding = std::vector<float>;

class ChunkStore {
 public:
  virtual ~ChunkStore() = default;

  // REQUIRES: chunks.size() == embeddings.size() (the SQLite store checks).
  virtual Status upsert(const Uuid& notebook_id, std::span<const Chunk> chunks,
                        std::span<const Embedding> embeddings) = 0;
  virtual Result<std::vector<SearchHit>> vector_search(const SearchScope& scope, std::span<const float> query,
                                                       std::size_t k) = 0;
  virtual Result<std::vector<SearchHit>> keyword_search(const SearchScope& scope, std::string_view query,
                                                        std::size_t k) = 0;
  virtual Result<std::size_t> delete_source(const Uuid& source_id) = 0;
  virtual Result<std::size_t> delete_notebook(const Uuid& notebook_id) = 0;
  virtual Result<std::size_t> count_source_chunks(const Uuid& source_id) = 0;
  virtual Result<std::vector<std::string>> source_text(const Uuid& source_id) = 0;
  virtual Result<std::vector<OrdText>> neighbours(const Uuid& source_id, std::uint32_t ord,
                                                  std::uint32_t radius) = 0;
  virtual Result<std::vector<Chunk>> browse(const SearchScope& scope, std::size_t limit) = 0;
  virtual Result<std::vector<Chunk>> browse_matching(const SearchScope& scope, std::size_t limit,
                                                     std::string_view query) = 0;
  virtual Result<std::vector<ChunkIdText>> captions(const SearchScope& scope) = 0;
  virtual Result<std::vector<Chunk>> get_many(std::span<const Uuid> ids) = 0;
  virtual Result<std::vector<ChunkIdText>> heading_paths(const SearchScope& scope) = 0;
  virtual Result<std::vector<ChunkIdText>> defined_terms(const SearchScope& scope) = 0;
  virtual Result<std::size_t> count_chunks(const SearchScope& scope) = 0;
  virtual Result<std::size_t> count_sources(const SearchScope& scope) = 0;
};

// The two selection steps of browsing, shared by both stores.
// First chunk under each distinct first heading, at most `limit`, in list
// order; the first `limit` chunks when no chunk has a heading.
std::vector<Chunk> browse_pick_one_per_source(std::span<const Chunk> chunks, std::size_t limit);
// Chunks whose heading, else whose text, contains the trimmed, lower-cased
// query; falls back to browse_pick_one_per_source.
std::vector<Chunk> browse_filter_by_text(std::span<const Chunk> chunks, std::size_t limit, std::string_view query);

// The headings joined with "/" (empty for no headings).
std::string join_headings(const std::vector<std::string>& headings, std::string_view separator);

}  // namespace orvane
