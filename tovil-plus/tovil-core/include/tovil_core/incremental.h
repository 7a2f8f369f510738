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
};

// What the incremental parse needs of the paragraph parser. The production
// implementation runs the law-link engine; tests may count calls.
class DocumentParser {
 public:
  virtual ~DocumentParser() = default;
  // Gives every paragraph of the assembled document its position key and
  // offset (the document structure pass), and returns per paragraph a digest
  // of what it contributes to the context of other paragraphs (its
  // abbreviation definitions). Equal digests mean equal contributions. Only
  // paragraphs marked in `fresh` need a digest (an empty mask marks all); the
  // others keep their cached one.
  virtual std::vector<std::array<uint8_t, 32>> prepare(const DocumentOptions& options,
                                                       std::vector<ParagraphContent>& paragraphs,
                                                       const std::vector<bool>& fresh) const = 0;
  // The paragraph pass over the whole prepared document.
  virtual std::vector<ParagraphContent> parse_whole(const DocumentOptions& options,
                                                    const std::vector<ParagraphContent>& paragraphs) const = 0;
  // Only the paragraphs [first, first + count) of each range, in order, with
  // the whole document as context.
  virtual std::vector<ParagraphContent> parse_selected(const DocumentOptions& options,
                                                       const std::vector<ParagraphContent>& paragraphs,
                                                       const std::vector<std::pair<size_t, size_t>>& ranges) const = 0;
};

using Fingerprint = std::array<uint8_t, 32>;

// BLAKE3 of the chunk text exactly as received.
Fingerprint text_fingerprint(std::string_view text);
// The version little-endian, then 24 bytes 0xA5.
Fingerprint version_fingerprint(uint64_t version);

inline constexpr uint8_t kPrepSingleLine = 0x20;

// The cached preparation of one paragraph.
struct PreparationEntry {
  // Digest of the paragraph's context contribution (DocumentParser::prepare).
  std::array<uint8_t, 32> context{};
  uint8_t flags = 0;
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

// REQUIRES: when given, `versions` holds one version per chunk.
IncrementalResult parse_document_incremental(IncrementalCache& cache, uint64_t revision,
                                             std::vector<ChunkInput> chunks,
                                             std::optional<std::vector<uint64_t>> versions);
// As above after checking the version count (ChunkVersionCountMismatch).
IncrementalResult parse_document_checked(IncrementalCache& cache, uint64_t revision, std::vector<ChunkInput> chunks,
                                         std::vector<uint64_t> versions);
// Every cached chunk's id and paragraphs, in document order.
std::vector<ChunkResult> collect_chunk_results(const IncrementalCache& cache);

// The document options of the cache: style code of jkg_style, the law code,
// and the date code (naiyo_gz_ymd when it is 7 digits, else today's).
DocumentOptions document_options(const IncrementalCache& cache);

}  // namespace tovil_core
