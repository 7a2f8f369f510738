/*
 * Provides kovo_bm25, an FTS5 auxiliary function, together with its registration and a helper that
 * maps a query's terms to distinct phrases. A caller matches one phrase per distinct term
 * (rank_terms gives the distinct list and, per original term, its phrase index) and passes
 * phrase_of as a blob of native uint32 values. Once per query, rank_data builds the IDFs and the
 * average row length and caches them in FTS5 auxdata. For each row, rank_function counts every
 * distinct phrase once, then sums the bm25 shares over the full original term list. The result is
 * negated, so an ascending sort puts the best rows first.
 */
#include "keyword_rank.h"

#include <cstring>
#include <memory>
#include <unordered_map>

namespace orvane::sql {
namespace {

// Per-query state: phrase_of as read from the blob, the IDF of each phrase, freq as scratch
// rewritten for every row, and the average row length.
struct RankData {
  std::vector<std::uint32_t> phrase_of;
  std::vector<double> idf;
  std::vector<double> freq;
  double avgdl = 0;
};

// This is the xQueryPhrase callback, called once per row that holds the phrase, so the counter
// ends as the phrase's document frequency.
int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<sqlite3_int64*>(user);
  return SQLITE_OK;
}

// Once per query: the phrase of each term, the table's average row length
// and each phrase's IDF, as the built-in computes them.
int rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_value* positions, RankData** out) {
  // After the first row of a query, auxdata slot 0 holds the data, so the blob is read and the
  // IDFs are computed once per query.
  if (auto* cached = static_cast<RankData*>(api->xGetAuxdata(fts, 0))) {
    *out = cached;
    return SQLITE_OK;
  }
  auto data = std::make_unique<RankData>();
  const int phrases = api->xPhraseCount(fts);
  const int bytes = sqlite3_value_bytes(positions);
  // The blob must hold whole 32-bit values: three terms take 12 bytes.
  if (bytes % 4 != 0) return SQLITE_MISMATCH;
  data->phrase_of.resize(static_cast<std::size_t>(bytes) / 4);
  if (bytes > 0) std::memcpy(data->phrase_of.data(), sqlite3_value_blob(positions), static_cast<std::size_t>(bytes));
  for (std::uint32_t p : data->phrase_of)
    if (p >= static_cast<std::uint32_t>(phrases)) return SQLITE_RANGE;
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  // Tokens over all columns (column -1) divided by rows gives the table's average row length.
  data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  data->idf.resize(static_cast<std::size_t>(phrases));
  data->freq.resize(static_cast<std::size_t>(phrases));
  for (int i = 0; i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    // With 100 rows and a phrase in 9 of them, idf = log(91.5 / 9.5) ≈ 2.265; a phrase in half the
    // rows or more gets 1e-6.
    data->idf[static_cast<std::size_t>(i)] = bm25_idf(rows, hits);
  }
  RankData* raw = data.release();
  // From here SQLite owns the data and frees it with this deleter when the query ends.
  rc = api->xSetAuxdata(fts, raw, [](void* p) { delete static_cast<RankData*>(p); });
  if (rc != SQLITE_OK) return rc;  // SQLite has destroyed it already
  *out = raw;
  return SQLITE_OK;
}

// kovo_bm25(table, positions): positions is a blob of native 32-bit phrase
// indexes, one per query term.
void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                   sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(ctx, "kovo_bm25 takes the term positions", -1);
    return;
  }
  RankData* data = nullptr;
  int rc = rank_data(api, fts, argv[0], &data);
  // Every freq slot is overwritten for the current row, so no reset between rows is needed.
  for (std::size_t p = 0; rc == SQLITE_OK && p < data->freq.size(); ++p) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    rc = api->xPhraseFirst(fts, static_cast<int>(p), &it, &column, &offset);
    double count = 0;
    // Each instance of the phrase in any column adds one; the iteration ends when column turns
    // negative.
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) count += 1.0;
    data->freq[p] = count;
  }
  double length = 0;
  if (rc == SQLITE_OK) {
    int row_tokens = 0;
    // The row's length in tokens over all columns, matching the column used for avgdl.
    rc = api->xColumnSize(fts, -1, &row_tokens);
    length = static_cast<double>(row_tokens);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  // The built-in's sum, term by term in query order.
  double score = 0.0;
  // Walking phrase_of rather than the distinct phrases adds a repeated term's share once per
  // occurrence, in query order, so the floating-point sum matches the built-in's.
  for (std::uint32_t p : data->phrase_of) {
    score += bm25_term(data->idf[p], data->freq[p], length, data->avgdl);
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

// Binding a pointer typed "fts5_api_ptr" to SELECT fts5(?1) makes SQLite write the module's
// interface into api; if preparing fails, null is returned.
fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(s);
  sqlite3_finalize(s);
  return api;
}

bool register_keyword_rank(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (api == nullptr || api->iVersion < 2) return false;
  return api->xCreateFunction(api, "kovo_bm25", nullptr, rank_function, nullptr) == SQLITE_OK;
}

RankedTerms rank_terms(const std::vector<std::string>& terms) {
  RankedTerms out;
  std::unordered_map<std::string, std::uint32_t> index;
  out.phrase_of.reserve(terms.size());
  for (const std::string& term : terms) {
    // Terms a, b, a give distinct a, b and phrase_of 0, 1, 0.
    auto [it, fresh] = index.try_emplace(term, static_cast<std::uint32_t>(out.distinct.size()));
    if (fresh) out.distinct.push_back(term);
    out.phrase_of.push_back(it->second);
  }
  return out;
}

}  // namespace orvane::sql
