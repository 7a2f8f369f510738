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
float max_caption_similarity(std::string_view text, std::span<const ChunkIdText> captions);

CaptionWeights caption_weights(std::span<const ChunkIdText> captions);
std::unordered_map<Uuid, float, UuidHash> caption_boost_scores(std::string_view query,
                                                              std::span<const SearchHit> hits,
                                                              std::span<const ChunkIdText> rows,
                                                              const CaptionWeights& weights, std::size_t top,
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
