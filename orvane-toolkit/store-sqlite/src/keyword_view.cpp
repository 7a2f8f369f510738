#include "keyword_view.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <type_traits>

#include "orvane_store_sqlite/sql.h"

namespace orvane::sql {

// An instance of the table's tokenizer, taken from the connection's FTS5
// module so that rows and query terms split exactly as FTS5 splits them.
struct KeywordView::Tokenizer {
  fts5_tokenizer api{};
  Fts5Tokenizer* instance = nullptr;
  ~Tokenizer() {
    if (instance) api.xDelete(instance);
  }

  // Calls on_token(token) for every token of `text`; false on failure.
  template <typename F>
  bool each(std::string_view text, int flags, F&& on_token) {
    auto callback = [](void* ctx, int tflags, const char* token, int bytes, int, int) -> int {
      if (tflags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;  // a synonym: FTS5 does not count it as a token
      (*static_cast<std::remove_reference_t<F>*>(ctx))(std::string_view(token, static_cast<std::size_t>(bytes)));
      return SQLITE_OK;
    };
    return api.xTokenize(instance, &on_token, flags, text.data(), static_cast<int>(text.size()), callback) ==
           SQLITE_OK;
  }
};

namespace {

struct PieceHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

std::optional<std::int64_t> data_version(sqlite3* db) {
  Stmt s;
  if (!s.prepare(db, "PRAGMA data_version") || s.step() != SQLITE_ROW) return std::nullopt;
  return s.integer(0);
}

Result<std::unique_ptr<KeywordView>> KeywordView::build(sqlite3* db) {
  fts5_api* fts = fts5_of(db);
  if (fts == nullptr) return fail("keyword view: ", db);
  auto tokenizer = std::make_shared<Tokenizer>();
  void* user = nullptr;
  const int args = static_cast<int>(std::size(kFtsTokenizerArgs));
  if (fts->xFindTokenizer(fts, kFtsTokenizerName, &user, &tokenizer->api) != SQLITE_OK ||
      tokenizer->api.xCreate(user, const_cast<const char**>(kFtsTokenizerArgs), args, &tokenizer->instance) !=
          SQLITE_OK)
    return CoreError::store("keyword view: no tokenizer");

  auto version = data_version(db);
  if (!version) return fail("keyword view: ", db);
  auto view = std::make_unique<KeywordView>();
  view->version = *version;
  view->tokenizer_ = tokenizer;

  // One read transaction, so rows, chunk ids and notebooks are one snapshot.
  if (!exec(db, "BEGIN DEFERRED")) return fail("keyword view: ", db);
  Transaction tx(db);
  std::unordered_map<std::string, std::int32_t> notebook_index;
  // (term, occurrences) of every row, in row order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::vector<std::uint32_t> row_ends;
  std::vector<std::uint32_t> row_terms;
  std::vector<std::uint32_t> last_row, pair_at;  // per term: the last row holding it, its pair there
  std::uint64_t total_tokens = 0;
  // Each distinct blank-separated piece of row text: its run in piece_terms.
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>, PieceHash, std::equal_to<>> pieces;
  std::vector<std::uint32_t> piece_terms;
  {
    Stmt s;
  if (!s.prepare(db,
                 "SELECT f.rowid, f.tokens, m.chunk_id, c.notebook_id FROM chunks_fts f\n"
                 "  LEFT JOIN chunks_fts_map m ON m.fts_rowid = f.rowid\n"
                 "  LEFT JOIN chunks c ON c.id = m.chunk_id\n"
                 "  ORDER BY f.rowid"))
    return fail("keyword view: ", db);
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    Row row;
    row.rowid = s.integer(0);
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
    const std::string_view tokens(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 1)));
    if (s.type(2) == SQLITE_TEXT) {
      row.mapped = true;
      row.chunk_id = s.text(2);
    }
    if (s.type(3) == SQLITE_TEXT) {
      auto [it, fresh] = notebook_index.try_emplace(s.text(3), static_cast<std::int32_t>(view->notebooks_.size()));
      if (fresh) view->notebooks_.push_back(it->first);
      row.notebook = it->second;
    } else if (s.type(3) != SQLITE_NULL) {
      return CoreError::store("keyword view: notebook id is not text");
    }
    row_terms.clear();
    // A blank always separates tokens, so a row's tokens are those of its
    // blank-separated pieces in order; each distinct piece goes through
    // the tokenizer once.
    for (std::size_t at = 0; at <= tokens.size();) {
      std::size_t end = tokens.find(' ', at);
      if (end == std::string_view::npos) end = tokens.size();
      const std::string_view piece = tokens.substr(at, end - at);
      at = end + 1;
      if (piece.empty()) continue;
      auto known = pieces.find(piece);
      if (known == pieces.end()) {
        const auto first = static_cast<std::uint32_t>(piece_terms.size());
        const bool split = tokenizer->each(piece, FTS5_TOKENIZE_DOCUMENT, [&](std::string_view token) {
          const auto next_id = static_cast<std::uint32_t>(view->terms_.size());
          auto [it, fresh] = view->terms_.try_emplace(std::string(token), next_id);
          piece_terms.push_back(it->second);
        });
        if (!split) return CoreError::store("keyword view: tokenizer failed");
        const auto last = static_cast<std::uint32_t>(piece_terms.size());
        known = pieces.emplace(std::string(piece), std::pair{first, last}).first;
      }
      row_terms.insert(row_terms.end(), piece_terms.begin() + known->second.first,
                       piece_terms.begin() + known->second.second);
    }
    row.length = static_cast<std::uint32_t>(row_terms.size());
    total_tokens += row_terms.size();
    // Occurrences per term of this row, counted where each term's pair sits.
    const auto row_index = static_cast<std::uint32_t>(view->rows_.size());
    if (last_row.size() < view->terms_.size()) {
      last_row.resize(view->terms_.size(), UINT32_MAX);
      pair_at.resize(view->terms_.size());
    }
    for (std::uint32_t t : row_terms) {
      if (last_row[t] != row_index) {
        last_row[t] = row_index;
        pair_at[t] = static_cast<std::uint32_t>(pairs.size());
        pairs.emplace_back(t, 0);
      }
      ++pairs[pair_at[t]].second;
    }
    row_ends.push_back(static_cast<std::uint32_t>(pairs.size()));
    view->rows_.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return fail("keyword view: ", db);
  }
  if (!exec(db, "COMMIT")) return fail("keyword view: ", db);

  // Postings by term, each list in row order: a counting sort of the pairs.
  view->offsets_.assign(view->terms_.size() + 1, 0);
  for (const auto& [term, count] : pairs) ++view->offsets_[term + 1];
  for (std::size_t t = 1; t < view->offsets_.size(); ++t) view->offsets_[t] += view->offsets_[t - 1];
  view->rows_of_.resize(pairs.size());
  view->counts_.resize(pairs.size());
  std::vector<std::uint32_t> next(view->offsets_.begin(), view->offsets_.end() - 1);
  std::uint32_t begin = 0;
  for (std::uint32_t r = 0; r < row_ends.size(); ++r) {
    for (std::uint32_t p = begin; p < row_ends[r]; ++p) {
      const std::uint32_t at = next[pairs[p].first]++;
      view->rows_of_[at] = r;
      view->counts_[at] = pairs[p].second;
    }
    begin = row_ends[r];
  }
  if (!view->rows_.empty())
    view->avgdl_ = static_cast<double>(total_tokens) / static_cast<double>(view->rows_.size());
  return view;
}

std::optional<std::vector<KeywordView::Ranked>> KeywordView::rank(const RankedTerms& terms,
                                                                  const std::optional<std::string>& scope,
                                                                  std::size_t fetch) const {
  // Each distinct term's postings, and its IDF over the whole table.
  constexpr std::uint32_t kAbsent = UINT32_MAX;
  std::vector<std::uint32_t> term_of(terms.distinct.size(), kAbsent);
  for (std::size_t i = 0; i < terms.distinct.size(); ++i) {
    std::size_t tokens = 0;
    std::string token;
    if (!tokenizer_->each(terms.distinct[i], FTS5_TOKENIZE_QUERY, [&](std::string_view t) {
          ++tokens;
          token = t;
        }) ||
        tokens != 1)
      return std::nullopt;
    if (auto it = terms_.find(token); it != terms_.end()) term_of[i] = it->second;
  }
  const auto rows = static_cast<std::int64_t>(rows_.size());
  std::vector<double> idf(terms.distinct.size(), 0.0);
  for (std::size_t i = 0; i < term_of.size(); ++i) {
    const std::uint32_t t = term_of[i];
    idf[i] = bm25_idf(rows, t == kAbsent ? 0 : offsets_[t + 1] - offsets_[t]);
  }

  // Term at a time, in query order with repeats: every row receives its
  // terms' shares in the order kovo_bm25 adds them, so the sums are equal
  // to the last bit (a missing term adds zero there, nothing here).
  std::vector<double> sum(rows_.size(), 0.0);
  std::vector<std::uint8_t> hit(rows_.size(), 0);
  std::vector<std::uint32_t> matched;
  for (std::uint32_t p : terms.phrase_of) {
    const std::uint32_t t = term_of[p];
    if (t == kAbsent) continue;
    for (std::uint32_t at = offsets_[t]; at < offsets_[t + 1]; ++at) {
      const std::uint32_t r = rows_of_[at];
      sum[r] += bm25_term(idf[p], static_cast<double>(counts_[at]), static_cast<double>(rows_[r].length), avgdl_);
      if (!hit[r]) {
        hit[r] = 1;
        matched.push_back(r);
      }
    }
  }

  std::int32_t wanted = -1;
  if (scope) {
    auto it = std::find(notebooks_.begin(), notebooks_.end(), *scope);
    if (it == notebooks_.end()) return std::vector<Ranked>{};
    wanted = static_cast<std::int32_t>(it - notebooks_.begin());
  }
  std::erase_if(matched, [&](std::uint32_t r) { return !rows_[r].mapped || (scope && rows_[r].notebook != wanted); });
  // Best first; equal scores in row order, as the statement's sort leaves them.
  auto better = [&](std::uint32_t a, std::uint32_t b) {
    const double sa = -1.0 * sum[a], sb = -1.0 * sum[b];
    return sa < sb || (sa == sb && a < b);
  };
  const std::size_t n = std::min(fetch, matched.size());
  std::partial_sort(matched.begin(), matched.begin() + static_cast<std::ptrdiff_t>(n), matched.end(), better);
  std::vector<Ranked> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({rows_[matched[i]].chunk_id, -1.0 * sum[matched[i]]});
  return out;
}

}  // namespace orvane::sql
