// The toolkit facade: a chunk store, an embedding engine and optional
// components, with hybrid search and file ingestion over one scope.
//
// Built once by SdkBuilder and then shared (std::shared_ptr<Sdk>); only the
// six cached views of the store change afterwards (filled by searches,
// emptied by invalidate_caches). Every store call passes the facade's
// notebook id as its scope (the nil id when none was given).
// Blocking: search and ingest_file wait on the store and the engine.
//
//   auto sdk = orvane::SdkBuilder{}.with_embedder(e).with_memory_store().build().value();
//   auto hits = sdk->search("解除の要件", 10, std::nullopt);
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_embed/embedder.h"
#include "orvane_ingest/ingest.h"
#include "orvane_rag/intent.h"
#include "orvane_rag/llm.h"
#include "orvane_rag/query_rewriter.h"
#include "orvane_rag/scoring.h"
#include "orvane_store/chunk_store.h"

namespace orvane {

class Reranker {
 public:
  virtual ~Reranker() = default;
  virtual Result<std::vector<float>> score_passages(std::string_view query, std::span<const std::string> passages) = 0;
};

struct SearchOptions {
  std::size_t k = 0;
  std::size_t rewrite_variants = 0;
  std::size_t rerank_top = 0;
  std::size_t per_source_cap = 0;
  float alpha = 0.5f;
  float variant_weight = 0.7f;
  float rerank_weight = 0.7f;
  float variant_caption_threshold = 0.0f;
  bool structural_boosts = true;
  bool adaptive_alpha = true;
  bool skip_rewriter_when_specific = true;
  bool skip_rerank_when_rewriting = true;
  bool heading_boost_always = false;
  bool heading_boost_auto = true;
  bool auto_source_cap = true;
  bool query_term_boost = false;
  bool title_boost = false;
  bool recency_boost = false;
};

// The settings of one question: the retrieval settings of a search with the
// notebook route's values, and those of the model and the citation retry.
struct AskOptions {
  std::optional<std::string> system_prompt;
  SearchOptions search = notebook_search_defaults();
  std::uint32_t max_tokens = 1024;
  float temperature = 0.2f;
  bool use_intent = true;
  bool citation_retry = true;

  static SearchOptions notebook_search_defaults() {
    SearchOptions o;
    o.k = 6;
    o.rewrite_variants = 2;
    o.rerank_top = 12;
    o.query_term_boost = true;
    o.title_boost = true;
    o.recency_boost = true;
    return o;
  }
};

extern const std::string_view kAskSystemPrompt;
extern const std::string_view kAskStrictAddition;
extern const std::string_view kRegenMarker;

using SharedRows = std::shared_ptr<const std::vector<ChunkIdText>>;

class Sdk {
 public:
  // The facade's search with the route defaults; the failure's display text.
  Result<std::vector<SearchHit>> search(std::string_view query, std::size_t k, std::optional<float> alpha);
  Result<std::vector<SearchHit>> search_with(std::string_view query, const SearchOptions& options);
  // A report, nothing when the file is unchanged, or the error.
  Result<std::optional<IngestReport>> ingest_file(const std::filesystem::path& path);
  // The same for a file the caller opened and judged (open_source_file).
  Result<std::optional<IngestReport>> ingest_opened(const std::filesystem::path& path, const OpenedSource& source);
  void invalidate_caches();
  // Answers the question through the facade's model, streaming the answer
  // into `stream` piece by piece; the numbered sources ([1] = first).
  Result<std::vector<SearchHit>> ask_with_citations(const AskOptions& options, std::string_view question,
                                                    std::shared_ptr<TextSink> stream);

  // Everything of search after the NFKC step, for an already normalised query.
  Result<std::vector<SearchHit>> search_stages(const std::string& query, const SearchOptions& options);

  Result<std::vector<SearchHit>> search_query_variants(std::string_view query, std::size_t list_size,
                                                       std::size_t rewrite_count, std::size_t fused_limit, float alpha,
                                                       float variant_weight, float caption_threshold);
  Status boost_hits_by_structure(std::string_view query, std::vector<SearchHit>& hits);
  Status merge_caption_boosts(std::string_view query, std::vector<SearchHit>& hits, const CaptionIndex& index,
                              std::size_t top, float weight);
  void rerank_with_fallback(std::string_view query, std::vector<SearchHit>& hits, std::size_t top, float weight);
  Result<SharedRows> cached_captions();
  Result<std::size_t> cached_source_count();
  Result<float> cached_heading_ratio();

  const std::shared_ptr<Embedder>& embedder() const { return embedder_; }
  const std::shared_ptr<ChunkStore>& store() const { return store_; }
  const std::shared_ptr<Llm>& llm() const { return llm_; }
  const std::shared_ptr<IntentClassifier>& intent_classifier() const { return intent_classifier_; }
  const std::shared_ptr<IndexCache>& index_cache() const { return index_cache_; }
  const Uuid& notebook_id() const { return notebook_id_; }
  const IngestConfig& ingest_config() const { return ingest_; }

 private:
  friend class SdkBuilder;
  IngestFacade ingest_facade();
  Result<SharedRows> cached_rows(std::mutex& mu, SharedRows& slot,
                                 Result<std::vector<ChunkIdText>> (ChunkStore::*fetch)(const SearchScope&));
  // The caption rows' weights and the index over them, built together.
  struct CaptionView {
    std::shared_ptr<const CaptionWeights> weights;
    std::shared_ptr<const CaptionIndex> index;
  };
  Result<CaptionView> cached_caption_view();
  // An index over the rows of `fetch`, every text weighing 1.
  Result<std::shared_ptr<const CaptionIndex>> cached_index(std::mutex& mu, std::shared_ptr<const CaptionIndex>& slot,
                                                           Result<std::vector<ChunkIdText>> (ChunkStore::*fetch)(
                                                               const SearchScope&));
  SearchScope scope() const { return notebook_id_; }

  IngestConfig ingest_;
  std::shared_ptr<Embedder> embedder_;
  std::shared_ptr<ChunkStore> store_;
  std::shared_ptr<Llm> llm_;
  std::shared_ptr<IntentClassifier> intent_classifier_;
  std::shared_ptr<IndexCache> index_cache_;
  std::shared_ptr<QueryRewriter> query_rewriter_;
  std::shared_ptr<Reranker> reranker_;
  std::shared_ptr<SourceInfo> source_info_;
  Uuid notebook_id_;

  std::mutex captions_mu_;
  SharedRows captions_view_;
  std::mutex caption_view_mu_;
  std::optional<CaptionView> caption_view_;
  std::mutex heading_paths_mu_;
  std::shared_ptr<const CaptionIndex> heading_paths_view_;
  std::mutex defined_terms_mu_;
  std::shared_ptr<const CaptionIndex> defined_terms_view_;
  std::mutex source_count_mu_;
  std::optional<std::size_t> source_count_view_;
  std::mutex heading_ratio_mu_;
  std::optional<float> heading_ratio_view_;
};

class SdkBuilder {
 public:
  SdkBuilder with_embedder(std::shared_ptr<Embedder> v) && { embedder_ = std::move(v); return std::move(*this); }
  SdkBuilder with_store(std::shared_ptr<ChunkStore> v) && { store_ = std::move(v); return std::move(*this); }
  SdkBuilder with_memory_store() &&;
  // The built-in law thesaurus as caption enricher, parsed afresh per call.
  // The dataset is part of the program; a build whose dataset does not
  // parse is defective and stops with std::logic_error.
  SdkBuilder with_builtin_thesaurus() &&;
  SdkBuilder with_llm_handle(std::shared_ptr<Llm> v) && { llm_ = std::move(v); return std::move(*this); }
  SdkBuilder with_intent_classifier(std::shared_ptr<IntentClassifier> v) && { intent_ = std::move(v); return std::move(*this); }
  SdkBuilder with_index_cache(std::shared_ptr<IndexCache> v) && { cache_ = std::move(v); return std::move(*this); }
  SdkBuilder with_query_rewriter(std::shared_ptr<QueryRewriter> v) && { rewriter_ = std::move(v); return std::move(*this); }
  SdkBuilder with_reranker(std::shared_ptr<Reranker> v) && { reranker_ = std::move(v); return std::move(*this); }
  SdkBuilder with_chunker(std::shared_ptr<Chunker> v) && { chunker_ = std::move(v); return std::move(*this); }
  SdkBuilder with_caption_enricher(std::shared_ptr<CaptionEnricher> v) && { enricher_ = std::move(v); return std::move(*this); }
  SdkBuilder with_ocr_engine(std::shared_ptr<OcrEngine> v) && { ocr_ = std::move(v); return std::move(*this); }
  SdkBuilder with_pdf_page_renderer(std::shared_ptr<PdfRasterizer> v) && { pdf_ = std::move(v); return std::move(*this); }
  SdkBuilder with_source_info(std::shared_ptr<SourceInfo> v) && { source_info_ = std::move(v); return std::move(*this); }
  SdkBuilder with_notebook(const Uuid& id) && { notebook_ = id; return std::move(*this); }
  SdkBuilder with_ocr_cache(std::filesystem::path dir, bool flag) && {
    ocr_cache_dir_ = std::move(dir);
    ocr_cache_flag_ = flag;
    return std::move(*this);
  }
  Result<std::shared_ptr<Sdk>> build() &&;

 private:
  std::optional<std::filesystem::path> ocr_cache_dir_;
  bool ocr_cache_flag_ = false;
  std::shared_ptr<Embedder> embedder_;
  std::shared_ptr<ChunkStore> store_;
  std::shared_ptr<Llm> llm_;
  std::shared_ptr<IntentClassifier> intent_;
  std::shared_ptr<IndexCache> cache_;
  std::shared_ptr<QueryRewriter> rewriter_;
  std::shared_ptr<Reranker> reranker_;
  std::shared_ptr<Chunker> chunker_;
  std::shared_ptr<CaptionEnricher> enricher_;
  std::shared_ptr<OcrEngine> ocr_;
  std::shared_ptr<PdfRasterizer> pdf_;
  std::shared_ptr<SourceInfo> source_info_;
  std::optional<Uuid> notebook_;
};

}  // namespace orvane
