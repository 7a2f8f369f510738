// Incremental parse of a chunked document: each call brings the whole
// document as chunks (runs of paragraphs with ids of the caller's choosing),
// and only the chunks that changed since the last call are parsed again while
// the document context (abbreviation definitions, position keys) stays put.
//
//   tovil_core::IncrementalCache cache = tovil_core::new_incremental_cache(parser, "vertical", {}, "5080401");
//   auto out = tovil_core::parse_document_incremental(cache, 1, std::move(chunks), std::nullopt);
//   if (!out) log(out.error().text());
//   for (auto& [id, paragraphs] : out->changed) send(id, paragraphs);
//
// A failed call leaves the cache exactly as it was. Calls on one cache must
// not overlap (the caller holds the cache behind its own lock); the parser is
// shared read-only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.h"
#include "tovil_core/link.h"

namespace tovil_core {

struct ChunkInput {
  std::string id;
  std::string text;
};

// The parse options of a document as the paragraph parser takes them.
struct DocumentOptions {
  uint8_t style_code = 0;
  std::optional<std::string> hou_cd;
  int64_t date_code = 0;
  // The caller's stop flag: the parser gives up once it is set (a parser
  // that throws leaves the cache as it was). None: runs to its end.
  const std::atomic<bool>* stop = nullptr;
};

using Fingerprint = std::array<uint8_t, 32>;

// BLAKE3 of the chunk text exactly as received.
Fingerprint text_fingerprint(std::string_view text);
// The version little-endian, then 24 bytes 0xA5.
Fingerprint version_fingerprint(uint64_t version);

// Structural paragraph equality over every field. With `full` false only
// the keys and numbers count (texts and links are left out).
bool paragraph_equal(const ParagraphContent& a, const ParagraphContent& b, bool full);

// Bits 0..4 of the flags are ryaku_define1..3, exclude and deleted_shell.
inline constexpr uint8_t kPrepDefinitionFlags = 0x1F;
inline constexpr uint8_t kPrepSingleLine = 0x20;
inline constexpr uint8_t kPrepHasAbbreviations = 0x40;
inline constexpr uint32_t kPrepNoIndex = 0xFFFFFFFFu;

// The cached preparation of one paragraph: its abbreviation definitions and
// the links the abbreviation pass gave it, its place in the heading chain and
// its flags. `data` is, with kPrepHasAbbreviations, a u32 byte length and the
// definitions block, then the link part; otherwise the link part alone. The
// link part is empty for a paragraph without links, else a u64 count and the
// links (text), or a u64 cell count and per cell a u64 count and its links
// (table).
struct PreparationEntry {
  std::vector<uint8_t> data;
  uint32_t hss_index = kPrepNoIndex;
  uint32_t prev_hss_index = kPrepNoIndex;
  uint32_t next_hss_index = kPrepNoIndex;
  uint8_t flags = 0;
};

// What the cache offers paragraph k of a chunk: the entry and paragraph at
// the same place of its cached chunk when the chunk kept its paragraph count,
// and whether the chunk's text is unchanged as well (then the entry may be
// reused as it is when the paragraph kept its key and numbers).
struct ParagraphReuse {
  const PreparationEntry* entry = nullptr;
  const ParagraphContent* previous = nullptr;
  bool reusable = false;
};

// A document after the abbreviation pass, owned by the parser that made it.
class PreparedDocument {
 public:
  virtual ~PreparedDocument() = default;
  virtual size_t paragraph_count() const = 0;
};

struct Preparation {
  std::unique_ptr<PreparedDocument> document;
  // The entries of the paragraphs prepared afresh, by ascending index.
  std::vector<std::pair<uint64_t, PreparationEntry>> entries;
  // The document context (definitions, heading chain, keys) is the one the
  // reused entries were made in.
  bool context_unchanged = false;
};

// What the incremental parse needs of the paragraph parser. The production
// implementation runs the law-link engine; tests may count calls.
class DocumentParser {
 public:
  virtual ~DocumentParser() = default;
  // Gives every paragraph of the assembled document its position key and
  // offset (the document structure pass) and runs the abbreviation pass,
  // reusing the cached entries `reuse` offers (one per paragraph). `shape`
  // is the starting value of the context check.
  virtual Preparation prepare(const DocumentOptions& options, std::vector<ParagraphContent> paragraphs,
                              const std::vector<ParagraphReuse>& reuse, bool shape) const = 0;
  // The paragraph pass over the whole prepared document; reused paragraphs
  // get their cached links back first.
  virtual std::vector<ParagraphContent> parse_whole(std::unique_ptr<PreparedDocument> document) const = 0;
  // Only the paragraphs [first, first + count) of each range, in order, with
  // the whole document as context. Only freshly prepared paragraphs may be
  // selected.
  virtual std::vector<ParagraphContent> parse_selected(
      const PreparedDocument& document, const std::vector<std::pair<size_t, size_t>>& ranges) const = 0;
};

struct CachedChunk {
  std::string id;
  std::vector<ParagraphContent> paragraphs;
  std::vector<PreparationEntry> preparations;
  Fingerprint fingerprint{};
};

struct IncrementalCache {
  std::optional<uint64_t> previous_revision;
  std::string jkg_style;
  std::optional<std::string> hou_cd;
  std::optional<std::string> naiyo_gz_ymd;
  std::vector<CachedChunk> chunks;
  std::shared_ptr<const DocumentParser> engine;
  bool has_versions = false;
};

IncrementalCache new_incremental_cache(std::shared_ptr<const DocumentParser> engine, std::string jkg_style,
                                       std::optional<std::string> hou_cd, std::optional<std::string> naiyo_gz_ymd);

struct IncrementalStats {
  uint64_t input_chunks = 0;
  uint64_t reused_input_chunks = 0;
  uint64_t reparsed_chunks = 0;
  uint64_t reused_output_chunks = 0;
  bool reparsed_document = false;
  bool context_changed = false;
};

using ChunkResult = std::pair<std::string, std::vector<ParagraphContent>>;

struct IncrementalOutput {
  std::vector<ChunkResult> changed;
  std::vector<std::string> removed;
  IncrementalStats stats;
  uint64_t revision = 0;
  bool cache_hit = false;
};

class IncrementalError {
 public:
  enum class Kind {
    DuplicateChunkId,
    StaleRevision,
    RevisionContentMismatch,
    ChunkBoundaryMismatch,
    FingerprintFailed,
    ChunkVersionCountMismatch,
  };
  static IncrementalError duplicate_chunk_id(std::string id);
  static IncrementalError stale_revision(uint64_t current, uint64_t received);
  static IncrementalError revision_content_mismatch(uint64_t revision);
  static IncrementalError chunk_boundary_mismatch(uint64_t expected, uint64_t actual);
  static IncrementalError chunk_version_count_mismatch(uint64_t expected, uint64_t actual);

  Kind kind() const { return kind_; }
  uint64_t expected() const { return a_; }
  uint64_t actual() const { return b_; }
  std::string text() const;

 private:
  IncrementalError(Kind kind, std::string id, uint64_t a, uint64_t b)
      : kind_(kind), id_(std::move(id)), a_(a), b_(b) {}
  Kind kind_;
  std::string id_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
};

using IncrementalResult = kovo::Result<IncrementalOutput, IncrementalError>;

// REQUIRES: when given, `versions` holds one version per chunk. `stop` goes
// to the parser (DocumentOptions::stop).
IncrementalResult parse_document_incremental(IncrementalCache& cache, uint64_t revision,
                                             std::vector<ChunkInput> chunks,
                                             std::optional<std::vector<uint64_t>> versions,
                                             const std::atomic<bool>* stop = nullptr);
// As above after checking the version count (ChunkVersionCountMismatch).
IncrementalResult parse_document_checked(IncrementalCache& cache, uint64_t revision, std::vector<ChunkInput> chunks,
                                         std::vector<uint64_t> versions, const std::atomic<bool>* stop = nullptr);
// Every cached chunk's id and paragraphs, in document order.
std::vector<ChunkResult> collect_chunk_results(const IncrementalCache& cache);

// The document options of the cache: style code of jkg_style, the law code,
// and the date code (naiyo_gz_ymd when it is 7 digits, else today's).
DocumentOptions document_options(const IncrementalCache& cache);

}  // namespace tovil_core
