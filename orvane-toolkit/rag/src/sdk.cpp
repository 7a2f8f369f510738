/*
 * Builds an Sdk from the parts given to SdkBuilder and runs hybrid retrieval over its chunk store.
 * build copies the embedder, store and optional collaborators into the Sdk and its IngestConfig.
 * Ingestion goes through an IngestFacade whose callback clears every cached view. A search is
 * NFKC-normalized, then search_stages runs a vector and a keyword search per query variant, fuses
 * them by reciprocal rank, applies the optional boosts, rerank and per-source cap, and trims to k.
 * The views derived from the store (captions, indexes, heading ratio, source count) are built
 * lazily, each under its own mutex, and reused until invalidate_caches resets them.
 */
#include "orvane_rag/sdk.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "common/log/log.h"
#include "orvane_core/text.h"
#include "orvane_store_memory/memory_store.h"
#include "orvane_thesaurus/thesaurus.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_sdk";
// Capacity of the LlmIntentClassifier that build creates when an LLM is given without an explicit
// classifier.
constexpr std::size_t kIntentCacheCapacity = 256;
// The automatic heading bonus turns on only when at least this share of chunks has a substantial
// heading.
constexpr float kHeadingRatioThreshold = 0.8f;
// The automatic cap applies once the scope holds this many sources, and then allows one hit per
// source.
constexpr std::size_t kAutoCapSources = 3;
// Minimum char_count a heading needs to count as substantial; it must also contain a non-ASCII
// byte.
constexpr std::size_t kSubstantialHeadingChars = 8;

void log_event(kovo::log::Level level, const std::string& message) { kovo::log::event(level, kLogTarget, message); }

// std::to_chars without a precision writes the shortest text that reads back to the same float, so
// 0.3f logs as "0.3" rather than a long expansion; a conversion error logs "nan".
std::string shortest_float(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

// A byte of 0x80 or above only occurs inside a multibyte UTF-8 sequence, so this tests for any
// non-ASCII character without decoding.
bool has_non_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

// Builder steps are rvalue-qualified and move *this out, so calls chain on a temporary and the
// moved-from builder is not reused.
SdkBuilder SdkBuilder::with_memory_store() && {
  store_ = MemoryStore::create();
  return std::move(*this);
}

// The bundled thesaurus is expected to parse, so a failure throws instead of returning an error;
// the result becomes the caption enricher handed to ingestion.
SdkBuilder SdkBuilder::with_builtin_thesaurus() && {
  auto parsed = parse_thesaurus_json(builtin_thesaurus_json());
  if (auto* error = std::get_if<std::string>(&parsed))
    throw std::logic_error("bundled thesaurus must parse: " + *error);
  enricher_ = std::make_shared<LawThesaurus>(std::get<LawThesaurus>(std::move(parsed)));
  return std::move(*this);
}

// Fails with a CoreError when the embedder or store is missing, checking the embedder first.
Result<std::shared_ptr<Sdk>> SdkBuilder::build() && {
  if (!embedder_) return CoreError::other("embedder is required");
  if (!store_) return CoreError::other("store is required");
  auto sdk = std::make_shared<Sdk>();
  IngestConfig& ingest = sdk->ingest_;
  ingest.ocr_cache_dir = ocr_cache_dir_;
  ingest.chunk_options = ChunkOptions{350, 600, 60, 80, false};
  // The ingest config copies these shared pointers before they are moved into the Sdk below;
  // moving first would leave ingestion holding null pointers.
  ingest.embedder = embedder_;
  ingest.store = store_;
  ingest.ocr_engine = ocr_;
  ingest.pdf_rasterizer = pdf_;
  ingest.chunker = chunker_;
  ingest.embed_batch_size = 16;
  ingest.caption_enricher = enricher_;
  sdk->embedder_ = std::move(embedder_);
  sdk->store_ = std::move(store_);
  // An explicitly supplied classifier wins; otherwise an LLM alone gets a cached LLM-backed
  // classifier.
  if (llm_ && !intent_) intent_ = std::make_shared<LlmIntentClassifier>(llm_, kIntentCacheCapacity);
  sdk->intent_classifier_ = std::move(intent_);
  sdk->llm_ = std::move(llm_);
  sdk->index_cache_ = std::move(cache_);
  sdk->query_rewriter_ = std::move(rewriter_);
  sdk->reranker_ = std::move(reranker_);
  sdk->source_info_ = std::move(source_info_);
  // Without a notebook the nil Uuid is used, the same id the tests upsert chunks under.
  sdk->notebook_id_ = notebook_.value_or(Uuid::nil());
  return sdk;
}

// Each view is reset under its own mutex, one at a time, so no two locks are ever held together;
// the next cached_* call refetches from the store.
void Sdk::invalidate_caches() {
  { std::lock_guard l(captions_mu_); captions_view_.reset(); }
  { std::lock_guard l(caption_view_mu_); caption_view_.reset(); }
  { std::lock_guard l(heading_paths_mu_); heading_paths_view_.reset(); }
  { std::lock_guard l(defined_terms_mu_); defined_terms_view_.reset(); }
  { std::lock_guard l(heading_ratio_mu_); heading_ratio_view_.reset(); }
  { std::lock_guard l(source_count_mu_); source_count_view_.reset(); }
}

IngestFacade Sdk::ingest_facade() {
  // The callback captures this, so a facade must not be used after its Sdk is gone.
  return IngestFacade{ingest_, index_cache_, notebook_id_, [this] { invalidate_caches(); }};
}

Result<std::optional<IngestReport>> Sdk::ingest_file(const std::filesystem::path& path) {
  return ingest_facade().ingest_file(path);
}

Result<std::optional<IngestReport>> Sdk::ingest_opened(const std::filesystem::path& path, const OpenedSource& source) {
  return ingest_facade().ingest_opened(path, source);
}

// Checks the slot under the lock, fetches with the lock released, then installs the rows only if
// the slot is still empty. Two racing callers may both fetch, but both return the first rows
// installed. A store error is returned without being cached, so the next call tries again.
Result<SharedRows> Sdk::cached_rows(std::mutex& mu, SharedRows& slot,
                                    Result<std::vector<ChunkIdText>> (ChunkStore::*fetch)(const SearchScope&)) {
  {
    std::lock_guard lock(mu);
    if (slot) return slot;
  }
  // fetch is a ChunkStore member function pointer, called on the store with the current scope.
  auto rows = ((*store_).*fetch)(scope());
  if (!rows) return rows.error();
  auto shared = std::make_shared<const std::vector<ChunkIdText>>(std::move(rows).value());
  std::lock_guard lock(mu);
  if (!slot) slot = std::move(shared);
  return slot;
}

Result<SharedRows> Sdk::cached_captions() { return cached_rows(captions_mu_, captions_view_, &ChunkStore::captions); }

namespace {
using SharedIndex = std::shared_ptr<const CaptionIndex>;
}  // namespace

// Same lock, fetch, install pattern as cached_rows, but it caches a CaptionIndex built with
// default-constructed weights instead of the raw rows.
Result<SharedIndex> Sdk::cached_index(std::mutex& mu, SharedIndex& slot,
                                      Result<std::vector<ChunkIdText>> (ChunkStore::*fetch)(const SearchScope&)) {
  {
    std::lock_guard lock(mu);
    if (slot) return slot;
  }
  auto rows = ((*store_).*fetch)(scope());
  if (!rows) return rows.error();
  auto built = std::make_shared<const CaptionIndex>(rows.value(), CaptionWeights{});
  std::lock_guard lock(mu);
  if (!slot) slot = std::move(built);
  return slot;
}

// Reuses the cached caption rows, derives per-caption weights from them and builds the index with
// those weights; keeping both in one view lets the boosts use the same weights the index was built
// with.
Result<Sdk::CaptionView> Sdk::cached_caption_view() {
  {
    std::lock_guard lock(caption_view_mu_);
    if (caption_view_) return *caption_view_;
  }
  auto captions = cached_captions();
  if (!captions) return captions.error();
  CaptionView view;
  view.weights = std::make_shared<const CaptionWeights>(caption_weights(*captions.value()));
  view.index = std::make_shared<const CaptionIndex>(*captions.value(), *view.weights);
  std::lock_guard lock(caption_view_mu_);
  if (!caption_view_) caption_view_ = std::move(view);
  return *caption_view_;
}

// Unlike the other views, the count is assigned without checking the slot, so the last caller to
// finish stores its value.
Result<std::size_t> Sdk::cached_source_count() {
  {
    std::lock_guard lock(source_count_mu_);
    if (source_count_view_) return *source_count_view_;
  }
  auto count = store_->count_sources(scope());
  if (!count) return count.error();
  std::lock_guard lock(source_count_mu_);
  source_count_view_ = count.value();
  return count.value();
}

// The ratio is the number of heading rows that are substantial divided by the chunk count; for
// example, 8 such rows over 10 chunks gives 0.8, which meets the threshold. With zero chunks the
// ratio is 0 and heading paths are not queried.
Result<float> Sdk::cached_heading_ratio() {
  {
    std::lock_guard lock(heading_ratio_mu_);
    if (heading_ratio_view_) return *heading_ratio_view_;
  }
  auto chunks = store_->count_chunks(scope());
  if (!chunks) return chunks.error();
  float ratio = 0;
  if (chunks.value() > 0) {
    auto paths = store_->heading_paths(scope());
    if (!paths) return paths.error();
    std::size_t substantial = 0;
    for (const ChunkIdText& row : paths.value())
      substantial += char_count(row.text) >= kSubstantialHeadingChars && has_non_ascii(row.text);
    ratio = static_cast<float>(substantial) / static_cast<float>(chunks.value());
  }
  std::lock_guard lock(heading_ratio_mu_);
  heading_ratio_view_ = ratio;
  return ratio;
}

// An unset alpha means 0.5, an even weight for the vector and keyword lists; every other option
// keeps its default.
Result<std::vector<SearchHit>> Sdk::search(std::string_view query, std::size_t k, std::optional<float> alpha) {
  SearchOptions options;
  options.k = k;
  options.alpha = alpha ? std::clamp(*alpha, 0.0f, 1.0f) : 0.5f;
  return search_with(query, options);
}

Result<std::vector<SearchHit>> Sdk::search_with(std::string_view raw_query, const SearchOptions& options) {
  // NFKC folds full-width forms before any stage sees the query, so "ＡＢＣ１２３" arrives as "ABC123".
  return search_stages(nfkc(raw_query), options);
}

Result<std::vector<SearchHit>> Sdk::search_stages(const std::string& query, const SearchOptions& options) {
  float a = std::clamp(options.alpha, 0.0f, 1.0f);
  if (options.adaptive_alpha) a = adaptive_hybrid_alpha(a, query);
  const std::size_t k = options.k;
  // Each list asks for five times k candidates so the later boosts and caps have more to choose
  // from; k = 10 gives 50. If 5 * k would overflow, k itself is used.
  const std::size_t list_size = k > std::numeric_limits<std::size_t>::max() / 5 ? k : 5 * k;
  std::size_t r = options.rewrite_variants;
  // r is kept after this check because the rerank step later reads it to decide whether a rewriter
  // ran.
  if (options.skip_rewriter_when_specific && r > 0 && is_specific_query(query)) {
    log_event(kovo::log::Level::Debug, "skipping rewriter: query is specific (rule-based) — `" + query + "`");
    r = 0;
  }
  auto fused = search_query_variants(query, list_size, r, list_size, a, options.variant_weight,
                                     options.variant_caption_threshold);
  if (!fused) return fused.error();
  std::vector<SearchHit> hits = std::move(fused).value();
  if (options.structural_boosts) {
    Status boosted = boost_hits_by_structure(query, hits);
    if (!boosted) return boosted.error();
  }
  bool heading_bonus = options.heading_boost_always;
  // A failure to compute the ratio silently leaves the bonus off.
  if (!heading_bonus && options.heading_boost_auto) {
    auto ratio = cached_heading_ratio();
    heading_bonus = ratio.ok() && ratio.value() >= kHeadingRatioThreshold;
  }
  if (heading_bonus) {
    const std::set<std::string> query_bigrams = char_bigrams(query);
    // Each hit gains its best bigram similarity between the query and any entry of its heading
    // path.
    for (SearchHit& hit : hits) {
      float best = 0;
      for (const std::string& heading : hit.chunk.heading_path)
        best = std::max(best, bigram_similarity(query_bigrams, heading));
      hit.score += best;
    }
    if (hits.size() >= 2) sort_hits_by_score(hits);
  }
  if (options.query_term_boost) boost_hits_by_query_terms(query, hits, 0.5f);
  if ((options.title_boost || options.recency_boost) && source_info_) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Milliseconds since the epoch, raised to 0 if the clock reads before it.
    const std::int64_t now_ms = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    boost_hits_by_source_info(query, hits, *source_info_, now_ms, options.title_boost, options.recency_boost);
  }
  if (options.rerank_top > 0) {
    // With rewrite variants active the cross-encoder pass is skipped entirely and only a debug
    // line is logged.
    if (options.skip_rerank_when_rewriting && r > 0) {
      log_event(kovo::log::Level::Debug, "skipping CE rerank: rewriter active (variants=" + std::to_string(r) +
                                             ") — see recall-evals Run 16");
    } else {
      rerank_with_fallback(query, hits, options.rerank_top, options.rerank_weight);
    }
  }
  // An explicit per-source cap takes precedence. The automatic cap needs at least three sources,
  // and a failed count leaves the hits uncapped.
  if (options.per_source_cap > 0) {
    cap_hits_per_source(hits, options.per_source_cap);
  } else if (options.auto_source_cap) {
    auto sources = cached_source_count();
    if (sources.ok() && sources.value() >= kAutoCapSources) cap_hits_per_source(hits, 1);
  }
  if (hits.size() > k) hits.resize(k);
  return hits;
}

// Variant 0 is always the query as given. A successful rewrite replaces the list through
// query_variant_list, which puts the original first and drops blanks and repeats. A failed rewrite
// is logged and the search goes on with the original alone.
Result<std::vector<SearchHit>> Sdk::search_query_variants(std::string_view query, std::size_t list_size,
                                                          std::size_t rewrite_count, std::size_t fused_limit,
                                                          float alpha, float variant_weight, float caption_threshold) {
  std::vector<std::string> variants{std::string(query)};
  if (rewrite_count > 0 && query_rewriter_) {
    auto rewritten = query_rewriter_->rewrite(query, rewrite_count);
    if (rewritten) {
      variants = query_variant_list(rewritten.value());
    } else {
      log_event(kovo::log::Level::Warn,
                "query rewrite failed: " + rewritten.error().show() + "; falling back to passthrough");
    }
  }
  // The caption filter needs a positive threshold and at least one rewrite. It keeps the original
  // and any variant whose best caption similarity reaches the threshold. When the caption view
  // fails or the index is empty, every variant is kept.
  if (caption_threshold > 0 && variants.size() >= 2) {
    auto captions = cached_caption_view();
    const std::shared_ptr<const CaptionIndex> index = captions.ok() ? captions.value().index : nullptr;
    if (index && !index->empty()) {
      const std::size_t before = variants.size();
      std::vector<std::string> kept;
      for (const std::string& v : variants)
        if (v == variants.front() || index->max_similarity(v) >= caption_threshold) kept.push_back(v);
      variants = std::move(kept);
      log_event(kovo::log::Level::Debug, "variant caption filter: kept " + std::to_string(variants.size()) + "/" +
                                             std::to_string(before) + " (threshold=" +
                                             shortest_float(caption_threshold) + ")");
    }
  }
  // With alpha 0.7 and variant_weight 0.5, the original's lists weigh 0.7 and 0.3 and each
  // rewrite's lists weigh 0.35 and 0.15.
  const float w_vec = std::clamp(alpha, 0.0f, 1.0f);
  const float w_kw = 1.0f - w_vec;
  std::vector<WeightedHits> lists;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const float f = i == 0 ? 1.0f : variant_weight;
    // Variants are embedded one at a time; any embed or search error aborts the whole search
    // rather than skipping that variant.
    auto vectors = embedder_->embed(std::span<const std::string>(&variants[i], 1));
    if (!vectors) return vectors.error();
    if (vectors.value().empty()) return CoreError::embed("no vector for the query");
    auto by_vector = store_->vector_search(scope(), vectors.value().front(), list_size);
    if (!by_vector) return by_vector.error();
    auto by_keyword = store_->keyword_search(scope(), variants[i], list_size);
    if (!by_keyword) return by_keyword.error();
    lists.push_back({std::move(by_vector).value(), w_vec * f});
    lists.push_back({std::move(by_keyword).value(), w_kw * f});
  }
  return reciprocal_rank_fusion(lists, fused_limit);
}

// First applies the caption-weight boost. If the caption index has rows, it merges caption boosts
// (top 8, weight 1.5) and then defined-term boosts (top 4, weight 0.8). Otherwise heading paths
// serve instead (top 8, weight 0.6). Hits are re-sorted only at the end.
Status Sdk::boost_hits_by_structure(std::string_view query, std::vector<SearchHit>& hits) {
  auto captions = cached_caption_view();
  if (!captions) return captions.error();
  const CaptionView& view = captions.value();
  boost_hits_by_captions(query, hits, 1.0f, *view.weights);
  if (!view.index->empty()) {
    if (Status s = merge_caption_boosts(query, hits, *view.index, 8, 1.5f); !s) return s;
    auto terms = cached_index(defined_terms_mu_, defined_terms_view_, &ChunkStore::defined_terms);
    if (!terms) return terms.error();
    if (!terms.value()->empty()) {
      if (Status s = merge_caption_boosts(query, hits, *terms.value(), 4, 0.8f); !s) return s;
    }
  } else {
    auto paths = cached_index(heading_paths_mu_, heading_paths_view_, &ChunkStore::heading_paths);
    if (!paths) return paths.error();
    if (!paths.value()->empty()) {
      if (Status s = merge_caption_boosts(query, hits, *paths.value(), 8, 0.6f); !s) return s;
    }
  }
  if (hits.size() >= 2) sort_hits_by_score(hits);
  return ok_status();
}

Status Sdk::merge_caption_boosts(std::string_view query, std::vector<SearchHit>& hits, const CaptionIndex& index,
                                 std::size_t top, float weight) {
  // Boost scores are keyed by chunk id and already include a present hit's own score (the tests
  // expect 0.5 + 1.5 for a hit scored 0.5), so assigning them below adds the boost.
  const auto scores = caption_boost_scores(query, hits, index, top, weight);
  std::unordered_set<Uuid, UuidHash> present;
  for (const SearchHit& hit : hits) present.insert(hit.chunk.id);
  std::vector<Uuid> missing;
  for (const auto& [id, score] : scores)
    if (!present.contains(id)) missing.push_back(id);
  if (!missing.empty()) {
    // Pulled-in chunks come in the store's order (get_many's), so equal
    // boosts rank the same way on every run whatever the random ids.
    auto fetched = store_->get_many(missing);
    if (!fetched) return fetched.error();
    for (Chunk& chunk : fetched.value()) {
      SearchHit hit;
      hit.chunk = std::move(chunk);
      // Pulled-in chunks are marked both_hit.
      hit.both_hit = true;
      hits.push_back(std::move(hit));
    }
  }
  for (SearchHit& hit : hits) {
    if (auto it = scores.find(hit.chunk.id); it != scores.end()) hit.score = it->second;
  }
  return ok_status();
}

// Only the top n = min(hits, top) hits are rescored, and at least two are required. A reranker
// error, or a score count other than n, leaves the hits unchanged.
void Sdk::rerank_with_fallback(std::string_view query, std::vector<SearchHit>& hits, std::size_t top, float weight) {
  if (!reranker_) return;
  const std::size_t n = std::min(hits.size(), top);
  if (n < 2) return;
  std::vector<std::string> passages;
  for (std::size_t i = 0; i < n; ++i) passages.push_back(hits[i].chunk.text);
  auto scores = reranker_->score_passages(query, passages);
  if (!scores) {
    log_event(kovo::log::Level::Warn,
              "ce rerank score_passages failed: " + scores.error().show() + "; falling back to passthrough");
    return;
  }
  if (scores.value().size() != n) return;
  // Scores are divided by the largest absolute score among the top n, and the small floor avoids
  // dividing by zero. For example, scores 2.0 and 1.0 with weight 0.5 and rerank scores 0.2 and
  // 0.9 become 0.6 and 0.7, so the order flips.
  float mx = 0.000001f;
  for (std::size_t i = 0; i < n; ++i) mx = std::max(mx, std::abs(hits[i].score));
  for (std::size_t i = 0; i < n; ++i)
    hits[i].score = (1 - weight) * std::clamp(hits[i].score / mx, 0.0f, 1.0f) + weight * scores.value()[i];
  // Only the top n are re-sorted, and equal blends keep their prior order; hits past n keep their
  // place and unblended scores.
  std::stable_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
}

}  // namespace orvane
