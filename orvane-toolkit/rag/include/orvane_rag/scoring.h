// The scoring arithmetic of retrieval: weighted reciprocal-rank fusion,
// query analysis (specific query, script-mix weight, query terms), bigram
// similarity of short texts, and the in-place rescoring steps.
//
// Every boost that changes scores ends with a stable sort by score, highest
// first; a boost that returns early leaves the list as it was.
// Thread safety: pure functions; the few regexes are built once, on first use.
//
//   auto fused = orvane::reciprocal_rank_fusion({{vector_hits, 0.5f}, {keyword_hits, 0.5f}}, 50);
//   orvane::cap_hits_per_source(fused, 1);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane_core/records.h"

namespace orvane {

struct WeightedHits {
  std::vector<SearchHit> hits;
  float weight = 0;
};

// Title and modification time (ms since the epoch) of a source.
class SourceInfo {
 public:
  virtual ~SourceInfo() = default;
  virtual std::optional<std::pair<std::string, std::int64_t>> lookup(const Uuid& source_id) const = 0;
};

using CaptionWeights = std::unordered_map<std::string, float>;

std::vector<SearchHit> reciprocal_rank_fusion(std::span<const WeightedHits> lists, std::size_t limit);

bool is_specific_query(std::string_view query);
bool looks_like_code(std::string_view text);
float adaptive_hybrid_alpha(float base, std::string_view query);
std::vector<std::string> extract_query_terms(std::string_view query);

std::set<std::string> char_bigrams(std::string_view text);
float query_text_similarity(std::string_view a, std::string_view b);
// query_text_similarity with the first text's bigrams made once by the
// caller, for one query scored against many texts.
float bigram_similarity(const std::set<std::string>& a, std::string_view b);
float max_caption_similarity(std::string_view text, std::span<const ChunkIdText> captions);

CaptionWeights caption_weights(std::span<const ChunkIdText> captions);

// The rows of one structural view (captions, defined terms, heading paths)
// with each distinct text's bigrams interned and a list from bigram to the
// texts holding it. A text sharing no bigram with the query has similarity
// 0, so a search only visits the texts reached through the query's own
// bigrams instead of every row of a large store. Scores are computed with
// the same arithmetic as query_text_similarity, so results are identical.
// Immutable once built; safe to share between threads.
class CaptionIndex {
 public:
  // A text missing from `weights` weighs 1.
  CaptionIndex(std::span<const ChunkIdText> rows, const CaptionWeights& weights);

  struct Match {
    std::size_t row = 0;
    float score = 0;  // similarity x the text's weight
  };
  // Rows whose weighted similarity reaches `min_score` (> 0), highest
  // first, rows of equal score in row order.
  std::vector<Match> matches(std::string_view query, float min_score) const;
  // Highest unweighted similarity of any row to `text`, 0 when none.
  float max_similarity(std::string_view text) const;

  bool empty() const { return row_ids_.empty(); }
  const Uuid& row_id(std::size_t row) const { return row_ids_[row]; }

 private:
  struct Text {
    std::size_t bigrams = 0;
    float weight = 1;
    std::vector<std::uint32_t> rows;
  };
  // Calls visit(text, shared bigram count, the query's bigram count) for
  // every text sharing a bigram with `query`; returns the query's count.
  template <typename Visit>
  std::size_t for_each_shared(std::string_view query, Visit&& visit) const;

  std::vector<Uuid> row_ids_;
  std::vector<Text> texts_;
  std::unordered_map<std::string, std::uint32_t> bigram_ids_;
  std::vector<std::vector<std::uint32_t>> postings_;  // bigram id -> text ids
};

std::unordered_map<Uuid, float, UuidHash> caption_boost_scores(std::string_view query,
                                                              std::span<const SearchHit> hits,
                                                              std::span<const ChunkIdText> rows,
                                                              const CaptionWeights& weights, std::size_t top,
                                                              float weight);
// The hits' scores with the `top` best-matching rows' weighted similarity
// x `weight` added to their chunks (chunks not among the hits included).
std::unordered_map<Uuid, float, UuidHash> caption_boost_scores(std::string_view query,
                                                              std::span<const SearchHit> hits,
                                                              const CaptionIndex& index, std::size_t top,
                                                              float weight);

void boost_hits_by_query_terms(std::string_view query, std::vector<SearchHit>& hits, float weight);
void boost_hits_by_source_info(std::string_view query, std::vector<SearchHit>& hits, const SourceInfo& info,
                               std::int64_t now_ms, bool title, bool recency);
void boost_hits_by_captions(std::string_view query, std::vector<SearchHit>& hits, float weight,
                            const CaptionWeights& weights);
void cap_hits_per_source(std::vector<SearchHit>& hits, std::size_t limit);

// Stable, by score, highest first.
void sort_hits_by_score(std::vector<SearchHit>& hits);

}  // namespace orvane
