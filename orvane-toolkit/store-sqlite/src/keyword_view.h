// The full-text table's postings held in memory, for ranking long keyword
// queries (a pasted paragraph gives hundreds of terms that match nearly
// every row, and FTS5 then spends its time enumerating and merging them).
//
// The view is read from the table itself and tokenized by the table's own
// tokenizer, so its row count, row lengths and per-term row counts are the
// ones FTS5 ranks with; rank() sums the same bm25 terms in the same order as
// kovo_bm25 and orders equal scores by row id, as the statement does. A
// query term that the table's tokenizer does not turn into exactly one
// token (a phrase of several, or none) is left to the full-text path.
//
// The view is a snapshot: the store drops it on every write of its own and
// whenever another connection has committed (data_version), and builds it
// again on a later long query. Memory: one entry per distinct (term, row)
// pair, plus the distinct terms and one record per row.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "keyword_rank.h"
#include "orvane_core/error.h"

namespace orvane::sql {

// The tokenizer the full-text table is declared with ("unicode61
// remove_diacritics 2" in the schema), as a name and its arguments.
inline constexpr const char* kFtsTokenizerName = "unicode61";
inline constexpr const char* kFtsTokenizerArgs[] = {"remove_diacritics", "2"};

// "PRAGMA data_version" of the connection: changes when another connection
// commits to the file.
std::optional<std::int64_t> data_version(sqlite3* db);

class KeywordView {
 public:
  struct Ranked {
    std::string chunk_id;
    double score;  // the statement's value: the negated bm25 sum
  };

  // Reads every row of the full-text table with its chunk id and notebook.
  static Result<std::unique_ptr<KeywordView>> build(sqlite3* db);

  // The best `fetch` rows that have a chunk id (and, with a scope, whose
  // chunk belongs to that notebook), best first; nullopt when a term is not
  // a single token of the table's tokenizer.
  std::optional<std::vector<Ranked>> rank(const RankedTerms& terms, const std::optional<std::string>& scope,
                                          std::size_t fetch) const;

  std::int64_t version = 0;  // data_version when read

 private:
  struct Row {
    std::int64_t rowid = 0;
    std::uint32_t length = 0;    // tokens in the row
    std::int32_t notebook = -1;  // index into notebooks_; -1 without a chunk row
    bool mapped = false;         // has a chunk id
    std::string chunk_id;
  };
  struct Tokenizer;

  std::vector<Row> rows_;
  std::vector<std::string> notebooks_;
  std::unordered_map<std::string, std::uint32_t> terms_;
  std::vector<std::uint32_t> offsets_;  // per term, into rows_of_ / counts_; one more than terms
  std::vector<std::uint32_t> rows_of_;  // row indexes, ascending per term
  std::vector<std::uint32_t> counts_;   // occurrences of the term in that row
  double avgdl_ = 0;
  std::shared_ptr<Tokenizer> tokenizer_;
};

}  // namespace orvane::sql
