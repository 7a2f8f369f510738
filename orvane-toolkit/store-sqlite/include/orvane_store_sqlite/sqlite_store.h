// The ChunkStore kept in one SQLite file: the table `chunks`, the FTS5
// table `chunks_fts` (with `chunks_fts_map` from its row ids to chunk ids)
// and the sqlite-vec table `chunks_vec`.
//
// Opening registers sqlite-vec once per process from the loadable extension
// named in the options (by default the vec0.so that tools/setup.sh fetched),
// creates or migrates the schema, and resets the file when the stored vector
// dimension differs from the one passed in (the chunks are then gone and the
// sources must be ingested again; a WARN event says so).
//
// Ownership: a shared handle; the connection closes with the last holder.
// Thread safety: one connection behind one mutex; every operation holds it
// for its whole run, so operations of one store run one at a time. Every
// operation blocks: call it from a blocking-pool thread.
//
//   auto opened = orvane::SqliteStore::open("/tmp/index.db", 256, orvane::make_store_tokenizer());
//   if (!opened) return opened.error().show();
//   std::shared_ptr<orvane::ChunkStore> store = opened.value();
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "orvane_store/chunk_store.h"
#include "orvane_store/fts_tokenizer.h"

struct sqlite3;

namespace orvane {
namespace sql {
class KeywordView;
}

struct SqliteStoreOptions {
  // The sqlite-vec loadable extension. Only the first successful opening of
  // the process loads it; later openings reuse that registration.
  std::filesystem::path vec_extension_path = default_vec_extension_path();
  // Keyword queries with at least this many distinct terms are ranked from
  // the full-text postings held in memory (read by the second such query
  // after a write, dropped by the next write): the same hits, order and
  // scores as the full-text table's, without its cost of enumerating the
  // matches of hundreds of terms. 0: every query; SIZE_MAX: never.
  std::size_t keyword_view_terms = 32;

  static std::filesystem::path default_vec_extension_path();
};

// The sqlite-vec table answers at most this many neighbours per query.
inline constexpr std::size_t kVecMaxK = 4096;

class SqliteStore final : public ChunkStore {
 public:
  static Result<std::shared_ptr<SqliteStore>> open(const std::string& path, std::size_t dim,
                                                   std::shared_ptr<const FtsTokenizer> tokenizer,
                                                   const SqliteStoreOptions& options = {});
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::size_t dim() const { return dim_; }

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

  // The FTS5 match expression for a query's terms: each term, its double
  // quotes removed, as one quoted phrase, joined with " OR ".
  static std::string match_expression(const std::vector<std::string>& terms);

 private:
  SqliteStore(sqlite3* db, std::size_t dim, std::shared_ptr<const FtsTokenizer> tokenizer, std::size_t view_terms);
  Result<std::size_t> delete_where(const char* ids_sql, const char* delete_sql, const std::string& key);
  Result<std::vector<ChunkIdText>> id_text_rows(const SearchScope& scope, const char* unscoped, const char* scoped,
                                                int kind);
  Result<std::size_t> count(const char* sql, const std::string* param, const char* tag);

  std::mutex mu_;
  sqlite3* db_;
  std::size_t dim_;
  std::shared_ptr<const FtsTokenizer> tokenizer_;
  std::size_t keyword_view_terms_;
  // Built by the second long keyword query after a write, dropped by every
  // write; checked against the file's data version before use, for writes
  // of other connections.
  std::unique_ptr<sql::KeywordView> keyword_view_;
  std::size_t long_queries_without_view_ = 0;
};

}  // namespace orvane
