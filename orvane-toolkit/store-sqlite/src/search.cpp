#include <algorithm>

#include "orvane_store_sqlite/sqlite_store.h"
#include "orvane_store_sqlite/sql.h"
#include "keyword_rank.h"
#include "keyword_view.h"

namespace orvane {
namespace {

constexpr std::size_t kScopedFetchFactor = 8;
constexpr std::size_t kScopedFetchMin = 32;

std::size_t fetch_count(const SearchScope& scope, std::size_t k) {
  if (!scope) return k;
  return std::max(kScopedFetchMin, k * kScopedFetchFactor);
}

// Turns one (chunk id, score) row into a hit, unless its chunk is gone or
// out of scope.
Status append_hit(sqlite3* db, sql::Stmt& read, const std::string& id, double value,
                  const std::optional<std::string>& scope, bool vector, std::vector<SearchHit>& hits) {
  auto loaded = sql::load_chunk_by_id(db, read, id);
  if (!loaded) return loaded.error();
  if (!loaded.value()) return ok_status();
  if (scope && loaded.value()->notebook_id != *scope) return ok_status();
  SearchHit hit;
  hit.chunk = std::move(loaded.value()->chunk);
  if (vector) {
    hit.score = 1.0f - static_cast<float>(value);
    hit.vector_score = hit.score;
  } else {
    hit.score = -static_cast<float>(value);
    hit.keyword_hit = true;
  }
  hits.push_back(std::move(hit));
  return ok_status();
}

// Steps through (chunk id, score) rows and turns them into hits. `rows` is
// set to the number of rows read.
Status collect_hits(sqlite3* db, sql::Stmt& s, const std::optional<std::string>& scope, std::size_t k, bool vector,
                    std::vector<SearchHit>& hits, std::size_t& rows) {
  rows = 0;
  sql::Stmt read;
  while (hits.size() < k) {
    int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sql::fail("row: ", db);
    ++rows;
    if (s.type(0) != SQLITE_TEXT) return CoreError::store("row: chunk id is not text");
    if (auto added = append_hit(db, read, s.text(0), s.real(1), scope, vector, hits); !added) return added.error();
  }
  return ok_status();
}

}  // namespace

std::string SqliteStore::match_expression(const std::vector<std::string>& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += " OR ";
    out.push_back('"');
    for (char c : terms[i])
      if (c != '"') out.push_back(c);
    out.push_back('"');
  }
  return out;
}

Result<std::vector<SearchHit>> SqliteStore::keyword_search(const SearchScope& scope, std::string_view query,
                                                           std::size_t k) {
  std::vector<SearchHit> hits;
  const std::vector<std::string> terms = tokenizer_->tokenize(query);
  if (terms.empty() || k == 0) return hits;
  // Each distinct term is matched once; the rank still weighs every
  // occurrence of a term in the query, as bm25 over the full list does.
  const sql::RankedTerms ranked = sql::rank_terms(terms);
  const std::string match = match_expression(ranked.distinct);
  std::optional<std::string> scope_text;
  if (scope) scope_text = scope->to_string();

  std::lock_guard lock(mu_);
  if (ranked.distinct.size() >= keyword_view_terms_) {
    if (keyword_view_) {
      auto version = sql::data_version(db_);
      if (!version) return sql::fail("keyword view: ", db_);
      if (*version != keyword_view_->version) {
        keyword_view_.reset();
        long_queries_without_view_ = 0;
      }
    }
    // Reading the postings costs a few long queries through the table, so
    // the first long query after a write still goes there: one search
    // right after a write costs no more than before, and a second one
    // (the rest of a pasted selection) builds the view.
    if (!keyword_view_ && ++long_queries_without_view_ >= 2) {
      auto built = sql::KeywordView::build(db_);
      if (!built) return built.error();
      keyword_view_ = std::move(built).value();
    }
    auto rows = keyword_view_ ? keyword_view_->rank(ranked, scope_text, fetch_count(scope, k)) : std::nullopt;
    if (rows) {
      sql::Stmt read;
      for (const sql::KeywordView::Ranked& row : *rows) {
        if (hits.size() >= k) break;
        if (auto added = append_hit(db_, read, row.chunk_id, row.score, scope_text, false, hits); !added)
          return added.error();
      }
      return hits;
    }
  }
  sql::Stmt s;
  // With a scope the notebook is filtered inside the query, so matches of
  // other notebooks can never crowd the scope's own matches out of the limit.
  const char* text = scope_text
                         ? "SELECT m.chunk_id, kovo_bm25(chunks_fts, ?4) AS score\n"
                           "                     FROM chunks_fts JOIN chunks_fts_map m ON m.fts_rowid = chunks_fts.rowid\n"
                           "                     JOIN chunks c ON c.id = m.chunk_id\n"
                           "                     WHERE chunks_fts MATCH ?1 AND c.notebook_id = ?3\n"
                           "                     ORDER BY score\n"
                           "                     LIMIT ?2"
                         : "SELECT m.chunk_id, kovo_bm25(chunks_fts, ?4) AS score\n"
                           "                     FROM chunks_fts JOIN chunks_fts_map m ON m.fts_rowid = chunks_fts.rowid\n"
                           "                     WHERE chunks_fts MATCH ?1\n"
                           "                     ORDER BY score\n"
                           "                     LIMIT ?2";
  if (!s.prepare(db_, text)) return sql::fail("prep fts: ", db_);
  if (!s.bind_text(1, match) || !s.bind_int(2, static_cast<std::int64_t>(fetch_count(scope, k))) ||
      (scope_text && !s.bind_text(3, *scope_text)) ||
      !s.bind_blob(4, ranked.phrase_of.data(), ranked.phrase_of.size() * sizeof(std::uint32_t)))
    return sql::fail("query fts: ", db_);
  std::size_t rows = 0;
  if (auto collected = collect_hits(db_, s, scope_text, k, false, hits, rows); !collected) return collected.error();
  return hits;
}

Result<std::vector<SearchHit>> SqliteStore::vector_search(const SearchScope& scope, std::span<const float> query,
                                                          std::size_t k) {
  if (query.size() != dim_) return CoreError::store("query dim mismatch");
  std::vector<SearchHit> hits;
  if (k == 0) return hits;
  const std::string blob = sql::vector_to_blob(query);
  std::optional<std::string> scope_text;
  if (scope) scope_text = scope->to_string();

  std::lock_guard lock(mu_);
  // Without a scope one nearest-neighbour query answers (k above the vector
  // table's limit is its own error). With a scope the nearest rows may all
  // belong to other notebooks, so the fetch grows up to the table's limit,
  // and past it the scope's vectors are ranked exactly: a scoped search
  // never comes back short while the scope holds more chunks.
  std::size_t fetch = scope_text ? std::min(fetch_count(scope, k), kVecMaxK) : k;
  while (true) {
    hits.clear();
    sql::Stmt s;
    if (!s.prepare(db_,
                   "SELECT chunk_id, distance FROM chunks_vec\n"
                   "                     WHERE embedding MATCH ?1 AND k = ?2\n"
                   "                     ORDER BY distance"))
      return sql::fail("prep vec: ", db_);
    if (!s.bind_blob(1, blob.data(), blob.size()) || !s.bind_int(2, static_cast<std::int64_t>(fetch)))
      return sql::fail("query vec: ", db_);
    std::size_t rows = 0;
    if (auto collected = collect_hits(db_, s, scope_text, k, true, hits, rows); !collected) return collected.error();
    if (!scope_text || hits.size() >= k || rows < fetch) return hits;
    if (fetch >= kVecMaxK) break;
    fetch = std::min(fetch * 4, kVecMaxK);
  }
  hits.clear();
  sql::Stmt exact;
  if (!exact.prepare(db_,
                     "SELECT v.chunk_id, vec_distance_l2(v.embedding, ?1) AS distance\n"
                     "                     FROM chunks c JOIN chunks_vec v ON v.chunk_id = c.id\n"
                     "                     WHERE c.notebook_id = ?2\n"
                     "                     ORDER BY distance\n"
                     "                     LIMIT ?3"))
    return sql::fail("prep vec: ", db_);
  if (!exact.bind_blob(1, blob.data(), blob.size()) || !exact.bind_text(2, *scope_text) ||
      !exact.bind_int(3, static_cast<std::int64_t>(k)))
    return sql::fail("query vec: ", db_);
  std::size_t rows = 0;
  if (auto collected = collect_hits(db_, exact, scope_text, k, true, hits, rows); !collected) return collected.error();
  return hits;
}

Result<std::vector<Chunk>> SqliteStore::browse(const SearchScope& scope, std::size_t limit) {
  return browse_matching(scope, limit, "");
}

Result<std::vector<Chunk>> SqliteStore::browse_matching(const SearchScope& scope, std::size_t limit,
                                                        std::string_view query) {
  std::vector<Chunk> out;
  if (limit == 0) return out;
  std::optional<std::string> scope_text;
  if (scope) scope_text = scope->to_string();
  std::lock_guard lock(mu_);
  sql::Stmt s;
  const char* text = scope_text ? "SELECT id, source_id, ord, text, heading_path, page, bbox, summary\n"
                                  "                     FROM chunks\n"
                                  "                     WHERE notebook_id = ?1\n"
                                  "                     ORDER BY source_id ASC, ord ASC"
                                : "SELECT id, source_id, ord, text, heading_path, page, bbox, summary\n"
                                  "                     FROM chunks\n"
                                  "                     ORDER BY source_id ASC, ord ASC";
  if (!s.prepare(db_, text)) return sql::fail("prepare: ", db_);
  if (scope_text && !s.bind_text(1, *scope_text)) return sql::fail("query: ", db_);
  std::vector<Chunk> rows;
  if (auto read = sql::collect_chunk_rows(db_, s, rows); !read) return read.error();
  // Rows come ordered by source id: each run of one source is reduced alone.
  for (std::size_t begin = 0; begin < rows.size();) {
    std::size_t end = begin + 1;
    while (end < rows.size() && rows[end].source_id == rows[begin].source_id) ++end;
    std::span<const Chunk> run(rows.data() + begin, end - begin);
    auto chosen = query.empty() ? browse_pick_one_per_source(run, limit) : browse_filter_by_text(run, limit, query);
    for (auto& c : chosen) out.push_back(std::move(c));
    begin = end;
  }
  return out;
}

}  // namespace orvane
