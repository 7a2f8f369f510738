// The keyword ranking of the full-text search: the built-in bm25 of the
// full-text table over the query's terms, computed by an auxiliary function
// of our own ("kovo_bm25") that gives the same value for every row while
// the match runs over each distinct term once.
//
// The built-in function counts a row's occurrences by merging the position
// lists of every phrase, which costs the product of the row's occurrences
// and the query's phrases; a pasted paragraph gives hundreds of bigram
// phrases, many of them repeated. kovo_bm25 counts each distinct phrase's
// occurrences on its own and then sums the terms in the query's order,
// repeated terms included, with the built-in's formula and constants, so
// the scores (and the order of hits) are those of bm25 over the full list.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::sql {

// The built-in's constants and its two formulas, shared by kovo_bm25 and
// the in-memory keyword view so that both give the same value bit for bit.
inline constexpr double kBm25K1 = 1.2;
inline constexpr double kBm25B = 0.75;

inline double bm25_idf(std::int64_t rows, std::int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}

// One term's share of a row's score: f occurrences in a row of `length`
// tokens.
inline double bm25_term(double idf, double f, double length, double avgdl) {
  return idf * ((f * (kBm25K1 + 1.0)) / (f + kBm25K1 * (1 - kBm25B + kBm25B * length / avgdl)));
}

// The connection's FTS5 interface; null when the module is missing.
fts5_api* fts5_of(sqlite3* db);

// Registers kovo_bm25 on the connection; false when the full-text module
// is missing.
bool register_keyword_rank(sqlite3* db);

struct RankedTerms {
  std::vector<std::string> distinct;       // first occurrences, in query order
  std::vector<std::uint32_t> phrase_of;    // per query term: its index in `distinct`
};
RankedTerms rank_terms(const std::vector<std::string>& terms);

}  // namespace orvane::sql
