/*
 * Runs one file through parsing, OCR fallback, chunking, optional caption enrichment, embedding
 * and storage, and ties each stored version to its path through a JSON index cache.
 * IngestFacade::ingest_file opens the file, and ingest_opened skips it when its size-and-mtime
 * fingerprint matches the cache. Otherwise the new chunks are stored under a fresh id and recorded
 * in the cache, and only then are the old chunks deleted. run_ingest holds an IngestSlot for the
 * whole run and deletes partly stored chunks on failure. IndexCache keeps its map equal to the
 * file on disk, rolling back any change whose save fails.
 */
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <variant>

#include "common/json/record.h"
#include "common/log/log.h"
#include "common/json/writer.h"
#include "kovo_fs/regular_file.h"
#include "kovo_fs/replace_file.h"
#include "kovo_unicode/utf.h"
#include "file_times.h"
#include "orvane_ingest/ingest.h"
#include "orvane_ingest/dispatch.h"
#include "orvane_ingest/ingest_slots.h"
#include "orvane_ingest/source_policy.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_ingest";
// Index cache files are read up to 256 MiB.
constexpr std::uint64_t kMaxIndexCacheBytes = std::uint64_t{256} << 20;

void log(kovo::log::Level level, const std::string& message) { kovo::log::event(level, kLogTarget, message); }

// On-disk form of IndexEntry with the id as text; it is turned into a Uuid on load.
struct IndexEntryJson {
  std::string source_id;
  std::string fingerprint;
};

const kovo::json::Record<IndexEntryJson>& json_record(kovo::json::Tag<IndexEntryJson>) {
  using kovo::json::field;
  static const kovo::json::Record<IndexEntryJson> r("IndexEntry", {
                                                                      field<&IndexEntryJson::source_id>("source_id"),
                                                                      field<&IndexEntryJson::fingerprint>("fingerprint"),
                                                                  });
  return r;
}

// The OCR fallback of step 2; `blocks` is updated in place. The engines
// take paths: they are given the open file's own name, so they read the
// file that was judged whatever `path` has become since.
Status ocr_fallback(const IngestConfig& config, const kovo::fs::File& file, const std::string& path, FileKind kind,
                    std::vector<ParsedBlock>& blocks) {
  // Without an OCR engine, images and PDFs keep whatever text parsing gave.
  if (!config.ocr_engine) return ok_status();
  const std::string opened = kovo::fs::descriptor_path(file).native();
  // An image is OCRed only when parsing found no text, and all its OCR blocks become one block
  // headed by the page of the first one.
  if (kind == FileKind::Image && blocks.empty()) {
    auto ocr = config.ocr_engine->ocr_image(opened);
    if (!ocr) {
      log(kovo::log::Level::Warn, "ocr failed for " + path + ": " + ocr.error().show());
    } else if (!ocr.value().empty()) {
      const auto& first = ocr.value().front();
      blocks.push_back({join_ocr_texts(ocr.value()), {"Page " + std::to_string(first.page)}, first.page,
                        union_bbox(ocr.value())});
    }
    return ok_status();
  }
  if (kind != FileKind::Pdf) return ok_status();
  if (!config.pdf_rasterizer) {
    if (blocks.empty())
      log(kovo::log::Level::Warn, "pdf has no text layer but no pdf_rasterizer configured; skipping ocr for " + path);
    return ok_status();
  }
  // Here and below, a failure is returned only when the document has no text at all; with some
  // text it is logged and the parsed blocks are kept.
  auto count = config.pdf_rasterizer->page_count(opened);
  if (!count) {
    if (blocks.empty()) return CoreError::parse("page_count failed: " + count.error().show());
    log(kovo::log::Level::Warn, "page_count failed for " + path + ": " + count.error().show());
    return ok_status();
  }
  // Only pages that no parsed block carries are OCRed.
  const auto missing = pages_without_text(count.value(), blocks);
  if (missing.empty()) return ok_status();
  std::optional<std::filesystem::path> cache;
  // The cache key is taken from path as given, while the engines read the file through opened.
  if (config.ocr_cache_dir) cache = ocr_cache_source_dir(*config.ocr_cache_dir, path);
  auto recognised = ocr_pdf_pages_streaming(*config.ocr_engine, *config.pdf_rasterizer, opened, missing, cache);
  if (!recognised) {
    if (blocks.empty()) return recognised.error();
    log(kovo::log::Level::Warn, "ocr failed for " + path + ": " + recognised.error().show());
    return ok_status();
  }
  // OCR blocks are appended after the parsed ones, not merged by page.
  for (auto& b : recognised.value()) blocks.push_back(std::move(b));
  return ok_status();
}

Result<IngestReport> run_ingest_steps(const IngestConfig& config, const kovo::fs::File& file, const std::string& path,
                                      const Uuid& notebook_id, const Uuid& source_id, std::size_t& stored) {
  // Parsing reads through the open descriptor, with path used for naming.
  auto parsed = parse_opened_file(file, path);
  if (!parsed) return parsed.error();
  ParsedDocument& doc = parsed.value();
  if (auto ocr = ocr_fallback(config, file, path, doc.kind, doc.blocks); !ocr) return ocr.error();
  std::vector<Chunk> chunks;
  if (config.chunker) {
    // A configured chunker is used as is; the default chunk_within_budget may fail and end the
    // ingest.
    chunks = config.chunker->chunk(doc, source_id);
  } else {
    auto cut = chunk_within_budget(doc, source_id, config.chunk_options);
    if (!cut) return cut.error();
    chunks = std::move(cut).value();
  }
  // The blocks are no longer needed; the chunks carry their text.
  doc.blocks = {};
  if (config.caption_enricher) {
    const std::size_t enriched = config.caption_enricher->enrich_chunks(chunks);
    log(kovo::log::Level::Debug, "caption enrichment: " + std::to_string(enriched) + " / " +
                                     std::to_string(chunks.size()) + " chunks enriched");
  }
  // stored counts through the caller's reference, so run_ingest can remove the chunks stored
  // before a later failure.
  if (auto done = embed_and_store(*config.embedder, *config.store, notebook_id, chunks, config.embed_batch_size, path,
                                  stored);
      !done)
    return done.error();
  return IngestReport{source_id, stored, doc.kind};
}

// The fingerprint is "size:mtime-nanos", e.g. "1024:5000000000" for 1024 bytes last changed 5 s
// after the epoch; a failed stat gives "unknown".
std::string fingerprint_of(int stat_result, const struct stat& st) {
  if (stat_result != 0) return "unknown";
  return std::to_string(st.st_size) + ":" + std::to_string(mtime_nanos(st));
}

}  // namespace

// stat follows symlinks; the descriptor overload below describes the already opened file.
std::string file_fingerprint(const std::string& path) {
  struct stat st {};
  return fingerprint_of(::stat(path.c_str(), &st), st);
}

std::string file_fingerprint(const kovo::fs::File& file) {
  struct stat st {};
  return fingerprint_of(::fstat(file.get(), &st), st);
}

// When heading_path is non-empty, the headings joined with " / " and a newline are put before the
// text that is embedded.
std::string embedding_text(const Chunk& chunk) {
  if (chunk.heading_path.empty()) return chunk.text;
  return join_headings(chunk.heading_path, " / ") + "\n" + chunk.text;
}

// Chunks go in batches of batch_size, with 0 treated as 1. A chunk whose embedding fails is logged
// and left out, and the rest of its batch is still stored. The first refusal is returned only if
// nothing at all was stored. A store failure returns at once, with earlier batches already stored
// and counted in stored.
Status embed_and_store(const Embedder& embedder, ChunkStore& store, const Uuid& notebook_id, std::span<const Chunk> chunks,
                       std::size_t batch_size, std::string_view label, std::size_t& stored) {
  const std::size_t batch = std::max<std::size_t>(1, batch_size);
  std::optional<CoreError> refused;
  for (std::size_t start = 0; start < chunks.size(); start += batch) {
    const std::size_t end = std::min(chunks.size(), start + batch);
    std::vector<std::string> texts;
    for (std::size_t i = start; i < end; ++i) texts.push_back(embedding_text(chunks[i]));
    auto vectors = embed_each(embedder, texts);
    // Chunks are copied only when some of the batch is left out; a whole
    // batch is stored from its slice.
    std::vector<Chunk> kept;
    std::vector<std::vector<float>> kept_vectors;
    bool whole = true;
    for (std::size_t i = start; i < end; ++i) {
      auto& vector = vectors[i - start];
      if (!vector) {
        log(kovo::log::Level::Warn, "chunk " + std::to_string(i + 1) + " of " + std::string(label) +
                                        " left out: " + vector.error().show());
        if (!refused) refused = vector.error();
        // At the first failure the good chunks before it are copied into kept, and each later good
        // chunk is appended: in a batch of 4 where chunk 3 fails, chunks 1, 2 and 4 and their
        // vectors are kept.
        if (whole) kept.assign(chunks.begin() + static_cast<std::ptrdiff_t>(start),
                               chunks.begin() + static_cast<std::ptrdiff_t>(i));
        whole = false;
        continue;
      }
      if (!whole) kept.push_back(chunks[i]);
      kept_vectors.push_back(std::move(vector.value()));
    }
    const std::span<const Chunk> batch_chunks = whole ? chunks.subspan(start, end - start) : std::span<const Chunk>(kept);
    // A batch in which every embedding failed stores nothing.
    if (batch_chunks.empty()) continue;
    if (auto written = store.upsert(notebook_id, batch_chunks, kept_vectors); !written) return written.error();
    stored += batch_chunks.size();
  }
  if (refused && stored == 0) return *refused;
  return ok_status();
}

// Pages are numbered from 1, and blocks without a page are ignored: 4 pages with blocks on pages 1
// and 3 give {2, 4}. The p != 0 test stops the loop from wrapping when page_count is the largest
// uint32.
std::vector<std::uint32_t> pages_without_text(std::uint32_t page_count, const std::vector<ParsedBlock>& blocks) {
  std::set<std::uint32_t> carried;
  for (const auto& b : blocks)
    if (b.page) carried.insert(*b.page);
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = 1; p <= page_count && p != 0; ++p)
    if (!carried.count(p)) out.push_back(p);
  return out;
}

Result<IngestReport> run_ingest(const IngestConfig& config, const std::string& path, const Uuid& notebook_id,
                                const Uuid& source_id) {
  auto opened = kovo::fs::open_regular_file(path);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&opened)) return CoreError::io(error->message);
  return run_ingest(config, std::get<kovo::fs::File>(opened), path, notebook_id, source_id);
}

Result<IngestReport> run_ingest(const IngestConfig& config, const kovo::fs::File& file, const std::string& path,
                                const Uuid& notebook_id, const Uuid& source_id) {
  // Checked before a slot is taken, so a call without an embedder or store never waits.
  if (!config.embedder || !config.store) return CoreError::other("embedder and store are required");
  // Held until return, so at most kIngestSlots ingests run their steps at once; the after-ingest
  // hook runs in its destructor on success and on failure alike.
  IngestSlot slot;
  std::size_t stored = 0;
  auto report = run_ingest_steps(config, file, path, notebook_id, source_id, stored);
  // Chunks of a failed ingest are referenced by no index entry, so nothing
  // would ever remove them: take them out again now.
  if (!report && stored > 0) (void)config.store->delete_source(source_id);
  return report;
}

Result<std::optional<IngestReport>> IngestFacade::ingest_file(const std::filesystem::path& file) {
  const std::string path = file.string();
  // Non-UTF-8 paths are refused before anything is opened, and the message carries a sanitized
  // copy.
  if (!kovo::unicode::is_valid_utf8(path)) return CoreError::other("non-utf8 path: " + kovo::unicode::sanitize_utf8(path));
  auto opened = open_source_file(file);
  if (auto* failed = std::get_if<UnopenedSource>(&opened)) {
    // Nothing was read: the name is judged, and the policy's verdict and the
    // name's kind come before the reason the file could not be opened.
    const ResolvedSource& named = failed->by_name;
    if (named.verdict.kind == SourcePathVerdict::Kind::Rejected)
      return CoreError::other("file rejected by policy: " + std::string(named.verdict.message));
    if (!file_kind_from_path(named.path.native())) return CoreError::parse("unknown file type: " + named.path.string());
    return CoreError::io(failed->error.message);
  }
  return ingest_opened(file, std::get<OpenedSource>(opened));
}

Result<std::optional<IngestReport>> IngestFacade::ingest_opened(const std::filesystem::path& file,
                                                                const OpenedSource& source) {
  const std::string path = file.string();
  if (!kovo::unicode::is_valid_utf8(path)) return CoreError::other("non-utf8 path: " + kovo::unicode::sanitize_utf8(path));
  // The file is read, classified and judged where its descriptor leads; the
  // index keeps the path as it was given.
  if (source.verdict.kind == SourcePathVerdict::Kind::Rejected)
    return CoreError::other("file rejected by policy: " + std::string(source.verdict.message));
  // Taken from the open descriptor, so the fingerprint describes the file about to be read.
  const std::string fingerprint = file_fingerprint(source.file);
  std::optional<IndexEntry> previous;
  if (index_cache) {
    auto entry = index_cache->get(path);
    if (!entry) return entry.error();
    previous = entry.value();
    // Unchanged since the last ingest: an empty optional means nothing was done.
    if (previous && previous->fingerprint == fingerprint) return std::optional<IngestReport>{};
  }
  // The new version is stored first and the old one removed only after the
  // cache names the new one, so a failed re-ingest leaves the previous chunks
  // searchable and every stored chunk is reachable from the cache.
  const Uuid source_id = Uuid::random_v4();
  // Chunks are labelled with the path the descriptor leads to, while the index is keyed by the
  // path as given.
  auto report = run_ingest(config, source.file, source.path.native(), notebook_id, source_id);
  if (!report) return report.error();
  if (index_cache) {
    if (auto put = index_cache->put(path, {source_id, fingerprint}); !put) {
      // Chunks the cache file does not name would be stored again, under a
      // new id, at the next run after a restart: take them out now.
      if (auto removed = config.store->delete_source(source_id); !removed)
        log(kovo::log::Level::Warn, "removing the chunks of " + path + " after a failed cache write failed: " +
                                        removed.error().show());
      // Callers' caches are told to refresh on this path too, since chunks were added and then
      // removed.
      if (invalidate_caches) invalidate_caches();
      return put.error();
    }
  }
  if (previous) {
    // A failed removal of the old chunks is only logged, and the ingest still reports success.
    if (auto removed = config.store->delete_source(previous->source_id); !removed)
      log(kovo::log::Level::Warn, "removing the previous chunks of " + path + " failed: " + removed.error().show());
  }
  if (invalidate_caches) invalidate_caches();
  return std::optional<IngestReport>(report.value());
}

// A missing file gives an empty cache, and a read error is returned. Content that does not decode,
// or any entry with an unparsable id, also gives an empty cache. In every case the returned cache
// keeps file_ as the target of later saves.
Result<std::shared_ptr<IndexCache>> IndexCache::open(std::filesystem::path file) {
  std::shared_ptr<IndexCache> cache(new IndexCache(std::move(file)));
  std::error_code ec;
  if (!std::filesystem::exists(cache->file_, ec)) return cache;
  auto bytes = kovo::fs::read_regular_file(cache->file_, kMaxIndexCacheBytes);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&bytes)) return CoreError::other("read index cache: " + error->message);
  // A cache that does not parse only costs a re-index: start empty, and the
  // next put replaces the file.
  auto decoded = kovo::json::decode<std::map<std::string, IndexEntryJson>>(std::get<std::string>(bytes));
  if (!decoded) return cache;
  std::map<std::string, IndexEntry> entries;
  for (const auto& [key, entry] : decoded.value()) {
    auto id = Uuid::parse(entry.source_id);
    // One bad id drops every entry, not only that one.
    if (!id) return cache;
    entries[key] = {*id, entry.fingerprint};
  }
  cache->entries_ = std::move(entries);
  return cache;
}

// Hands back a copy of the entry, taken under the lock.
Result<std::optional<IndexEntry>> IndexCache::get(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<IndexEntry>{};
  return std::optional<IndexEntry>(it->second);
}

Status IndexCache::put(const std::string& key, const IndexEntry& entry) {
  std::lock_guard lock(mu_);
  std::optional<IndexEntry> before;
  if (auto it = entries_.find(key); it != entries_.end()) before = it->second;
  entries_[key] = entry;
  Status saved = save_locked();
  // The map stays what the file holds, so a later run never takes a file
  // for unchanged whose entry was lost with the failed write.
  if (!saved) {
    // Puts back the entry the key had before, or removes a key the failed put had added.
    if (before) {
      entries_[key] = *before;
    } else {
      entries_.erase(key);
    }
  }
  return saved;
}

Status IndexCache::remove(const std::string& key) {
  std::lock_guard lock(mu_);
  // For an absent key the node is empty: the file is still rewritten, and nothing is put back on
  // failure.
  auto node = entries_.extract(key);
  Status saved = save_locked();
  if (!saved && node) entries_.insert(std::move(node));
  return saved;
}

// The map keeps keys sorted, so the same entries always give the same text. Each key holds an
// object with source_id and fingerprint, indented by two spaces, and an empty map gives "{}".
std::string index_cache_json(const std::map<std::string, IndexEntry>& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, entry] : entries) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    kovo::json::append_escaped(out, key);
    out += ": {\n    \"source_id\": ";
    kovo::json::append_escaped(out, entry.source_id.to_string());
    out += ",\n    \"fingerprint\": ";
    kovo::json::append_escaped(out, entry.fingerprint);
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

// Called with mu_ held by put or remove; the whole map is rewritten each time through replace_file
// with a temporary path beside file_.
Status IndexCache::save_locked() {
  const std::string json = index_cache_json(entries_);
  if (auto error = kovo::fs::replace_file(file_, json, kovo::fs::json_temporary_path(file_)))
    return CoreError::other("write index cache: " + error->message);
  return ok_status();
}

}  // namespace orvane
