// The ingest pipeline: one file on disk becomes stored, searchable chunks.
//
// parse -> OCR fallback (when an engine is installed) -> chunk -> caption
// enrichment (when installed) -> embed and upsert batch by batch.
// IngestFacade adds change detection through an index cache keyed by path.
//
// Blocking: run on the blocking pool. Thread safety: a facade may ingest
// different paths concurrently; two ingests of one path are not serialised.
//
//   orvane::IngestFacade facade{config, cache, notebook_id, [&] { views.clear(); }};
//   auto report = facade.ingest_file("/docs/就業規則.md");
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_chunker/chunker.h"
#include "orvane_embed/embedder.h"
#include "kovo_fs/regular_file.h"
#include "orvane_ingest/ocr.h"
#include "orvane_ingest/source_policy.h"
#include "orvane_parsers/parsed.h"
#include "orvane_store/chunk_store.h"

namespace orvane {

class Chunker {
 public:
  virtual ~Chunker() = default;
  virtual std::vector<Chunk> chunk(const ParsedDocument& doc, const Uuid& source_id) = 0;
};

class CaptionEnricher {
 public:
  virtual ~CaptionEnricher() = default;
  virtual bool enrich_chunk(Chunk& chunk) = 0;
  virtual std::size_t enrich_chunks(std::vector<Chunk>& chunks) = 0;
};

struct IngestConfig {
  std::optional<std::filesystem::path> ocr_cache_dir;
  ChunkOptions chunk_options;
  std::shared_ptr<Embedder> embedder;
  std::shared_ptr<ChunkStore> store;
  std::shared_ptr<OcrEngine> ocr_engine;
  std::shared_ptr<PdfRasterizer> pdf_rasterizer;
  std::shared_ptr<Chunker> chunker;
  std::size_t embed_batch_size = 16;  // at least 1 (0 is taken as 1)
  std::shared_ptr<CaptionEnricher> caption_enricher;
};

struct IngestReport {
  Uuid source_id;
  std::size_t chunks = 0;
  FileKind kind = FileKind::Text;
};

struct IndexEntry {
  Uuid source_id;
  std::string fingerprint;
};

// Path -> entry, kept in a JSON file (two-space indented) that is rewritten
// on every change through a flushed temporary file and a rename; missing
// folders of its path are created. A change whose write fails is undone in
// memory too, so the map always matches the file. Thread-safe.
class IndexCache {
 public:
  // Loads the file when it exists; a missing file, or one that is not a
  // valid cache, is an empty cache. An unreadable file (a folder, no
  // permission) fails with "read index cache: " and the reason.
  static Result<std::shared_ptr<IndexCache>> open(std::filesystem::path file);
  Result<std::optional<IndexEntry>> get(const std::string& key);
  Status put(const std::string& key, const IndexEntry& entry);
  Status remove(const std::string& key);

 private:
  explicit IndexCache(std::filesystem::path file) : file_(std::move(file)) {}
  Status save_locked();
  std::mutex mu_;
  std::filesystem::path file_;
  std::map<std::string, IndexEntry> entries_;
};

// The cache file's text: {} when empty, else one member per key (in key
// order) holding "source_id" and "fingerprint", two-space indented.
std::string index_cache_json(const std::map<std::string, IndexEntry>& entries);

// "<size>:<mtime ns>" from the file's metadata, "unknown" when unreadable.
std::string file_fingerprint(const std::string& path);
std::string file_fingerprint(const kovo::fs::File& file);
// Headings joined with " / ", a line feed, the text; the text alone without
// headings.
std::string embedding_text(const Chunk& chunk);
// Embeds `chunks` in batches (0 is taken as 1) and stores them under
// `notebook_id`, adding to `stored` as batches land. A chunk the embedder
// refuses (a text its tokenizer would grow without end) is left out with a
// warning naming `label`, and the others are stored; when it refuses every
// chunk, the first refusal is the error. A store failure ends the call.
Status embed_and_store(const Embedder& embedder, ChunkStore& store, const Uuid& notebook_id, std::span<const Chunk> chunks,
                       std::size_t batch_size, std::string_view label, std::size_t& stored);
std::vector<std::uint32_t> pages_without_text(std::uint32_t page_count, const std::vector<ParsedBlock>& blocks);

// The core pipeline, without change detection. On failure the chunks it
// already stored under `source_id` are removed again. Chunks are embedded
// and stored by embed_and_store, so a file fails only when the embedder
// refuses every chunk of it.
Result<IngestReport> run_ingest(const IngestConfig& config, const std::string& path, const Uuid& notebook_id,
                                const Uuid& source_id);
// The same over a file already open, read through `file` only; `path` names
// it (its ending gives the kind).
Result<IngestReport> run_ingest(const IngestConfig& config, const kovo::fs::File& file, const std::string& path,
                                const Uuid& notebook_id, const Uuid& source_id);

struct IngestFacade {
  IngestConfig config;
  std::shared_ptr<IndexCache> index_cache;  // may be null: no change detection
  Uuid notebook_id;
  std::function<void()> invalidate_caches;  // may be empty

  // A report, nothing when the file is unchanged, or the error. The file
  // is opened once (open_source_file) and read through that descriptor.
  Result<std::optional<IngestReport>> ingest_file(const std::filesystem::path& path);
  // The same for a file its caller opened and judged already; `path` is the
  // path it was given, the index's key.
  Result<std::optional<IngestReport>> ingest_opened(const std::filesystem::path& path, const OpenedSource& source);
};

}  // namespace orvane
