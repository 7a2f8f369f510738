// The similarity engine: the retrieval toolkit's facade over the similarity
// store, with the resolver that maps source ids back to the indexed files;
// folder indexing into it; its opening over the static Japanese model; and
// the similar-document search.
//
// Engines are shared (std::shared_ptr<DocSimilarityEngine>) and used
// concurrently; every operation blocks its calling thread.
//
//   auto engine = doc_similarity::open_doc_similarity_store(model, db, 256, cache, meta, descriptor);
//   auto summary = engine->index_folder("/home/me/契約書", std::nullopt, {"docx", "pdf"});
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "doc_similarity/config.h"
#include "doc_similarity/errors.h"
#include "orvane_rag/sdk.h"

namespace doc_similarity {

// Source id -> indexed path, a reverse view of the index cache file,
// reloaded when the file's modification second changes.
class SourceResolver {
 public:
  explicit SourceResolver(std::filesystem::path cache_path) : cache_path_(std::move(cache_path)) {}
  // The path, nothing when unknown, or the file system's error text.
  std::variant<std::optional<std::filesystem::path>, std::string> resolve(const orvane::Uuid& source_id);

 private:
  std::filesystem::path cache_path_;
  std::mutex mu_;
  std::optional<std::int64_t> loaded_mtime_;
  std::unordered_map<orvane::Uuid, std::filesystem::path, orvane::UuidHash> paths_;
};

struct DirectoryIngestSummary {
  std::uint64_t discovered = 0, ingested = 0, unchanged = 0, skipped = 0, failed = 0, chunks = 0;
};

struct IngestEvent {
  enum class Kind { Started, Ingested, Unchanged, Skipped, Failed };
  Kind kind;
  std::filesystem::path path;
  std::uint64_t chunks = 0;
  std::string text;  // reason of Skipped, error of Failed
};
using IngestEventSink = std::function<void(const IngestEvent&)>;

struct DocSimilarityEngine {
  std::shared_ptr<orvane::Sdk> sdk;
  std::shared_ptr<SourceResolver> resolver;  // absent in the dummy engine

  kovo::Result<DirectoryIngestSummary, EngineError> index_folder(const std::filesystem::path& folder,
                                                                 std::optional<std::size_t> concurrency,
                                                                 std::optional<std::vector<std::string>> extensions,
                                                                 const IngestEventSink& on_event = {});
  std::optional<std::filesystem::path> source_path(const orvane::Uuid& source_id);
};

// Where a hit came from: a local file, a catalogued Box file, or unknown
// (sourceType "local" without a path).
struct HitSource {
  std::optional<std::string> source_path, box_file_id, box_path, box_web_link;
  std::string source_type = "local";
};

class BoxCatalog;
// `box_web_base` is the Box web application's address (a setting).
HitSource describe_hit_source(DocSimilarityEngine& engine, BoxCatalog* catalog, const orvane::Uuid& source_id,
                              std::string_view box_web_base);

// Walks a folder (hidden entries and symbolic links skipped) and ingests
// every admitted file; a failing file is only counted.
orvane::Result<DirectoryIngestSummary> ingest_directory(orvane::Sdk& sdk, const std::filesystem::path& folder,
                                                        const std::optional<std::vector<std::string>>& extensions,
                                                        const IngestEventSink& on_event);

// The engine over the static Japanese model, the SQLite store and the JSON
// index cache; records the model afterwards. The store's vector width must
// equal the embedder's.
std::variant<std::shared_ptr<DocSimilarityEngine>, std::string> open_doc_similarity_store(
    const std::filesystem::path& model_dir, const std::filesystem::path& db_path, std::size_t dim,
    const std::filesystem::path& cache_path, const std::filesystem::path& model_meta_path,
    const ModelDescriptor& descriptor);

// The two halves of open_doc_similarity_store, for a rebuild that loads the
// model before it touches the index: the static Japanese model of
// `model_dir`, refused unless its width is `dim`; then the engine over it.
std::variant<std::shared_ptr<orvane::Embedder>, std::string> load_static_jp_embedder(
    const std::filesystem::path& model_dir, std::size_t dim);
std::variant<std::shared_ptr<DocSimilarityEngine>, std::string> open_doc_similarity_store_with(
    std::shared_ptr<orvane::Embedder> embedder, const std::filesystem::path& db_path, std::size_t dim,
    const std::filesystem::path& cache_path, const std::filesystem::path& model_meta_path,
    const ModelDescriptor& descriptor);

// --- Search ---

struct EngineSearchParams {
  std::optional<float> alpha;  // clamped to 0..1; absent: 0.5
  std::uint64_t top_k = 10;
  std::string_view query;
};

// The one search of the similarity index: hybrid with an adapted weight, no
// rewriting or reranking, heading boost on outlined indexes, one hit per
// document once three or more are indexed. Hits in ranking order.
kovo::Result<std::vector<orvane::SearchHit>, EngineError> engine_search(DocSimilarityEngine& engine,
                                                                        const EngineSearchParams& params);

// --- Similar documents ---

struct SimilarDocsOptions {
  std::optional<std::filesystem::path> exclude_path;
  std::size_t limit = 10;
  std::size_t per_chunk_k = 8;
  std::size_t max_query_chunks = 16;
  std::size_t query_chunk_chars = 500;
};

struct QueryChunkHit {
  std::string text;
  std::optional<float> semantic;
  orvane::Uuid source_id;
};

struct SimilarDocHit {
  std::string best_snippet;
  std::optional<std::filesystem::path> source_path;
  std::optional<float> best_semantic;
  orvane::Uuid source_id;
  std::size_t matched_chunks = 0;
  std::size_t total_query_chunks = 0;
  float score = 0;
};

std::vector<std::string> split_query_chunks(std::string_view text, std::size_t max_chars, std::size_t max_chunks);
std::vector<SimilarDocHit> group_similar_docs(const std::vector<std::vector<QueryChunkHit>>& per_chunk);
std::variant<std::vector<SimilarDocHit>, std::string> similar_docs(DocSimilarityEngine& engine, std::string_view text,
                                                                   const SimilarDocsOptions& options);

}  // namespace doc_similarity
