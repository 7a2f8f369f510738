// Cuts parsed blocks into chunks tuned for Japanese legal and business
// documents.
//
// Documents with at least three article sections (第N条, or ARTICLE /
// Section numbering) are chunked section by section with the article
// heading in the heading path; others block by block under their chapter
// (第N章). Texts are cut at paragraph breaks, then sentence ends, line
// breaks, commas and spaces, and as a last resort in fixed windows.
//
// Thread safety: pure apart from drawing random chunk ids; the compiled
// heading patterns are shared read-only.
//
//   auto chunks = orvane::chunk_parsed_blocks(doc, source_id, orvane::ChunkOptions{});
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/records.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

struct ChunkOptions {
  std::size_t target_chars = 350;
  std::size_t max_chars = 600;
  std::size_t overlap_chars = 60;
  std::size_t min_chars = 80;
  bool prefix_heading = false;
};

struct ArticleSection {
  std::string text;
  std::optional<std::string> heading;
  std::size_t offset = 0;  // byte offset into the joined text
};

struct ChapterMark {
  std::size_t block_index = 0;
  std::string title;
};

std::vector<Chunk> chunk_parsed_blocks(const ParsedDocument& doc, const Uuid& source_id, const ChunkOptions& options);

// chunk_parsed_blocks within the chunk budget of one file (kMaxChunksPerFile,
// kMaxChunkBytes): the chunker stops as soon as it is passed and the
// document is refused with chunk_budget_exceeded().
Result<std::vector<Chunk>> chunk_within_budget(const ParsedDocument& doc, const Uuid& source_id,
                                               const ChunkOptions& options);

// The inner steps, exposed for their own tests.
std::vector<std::string> split_by_separators(std::string_view text, std::size_t level, const ChunkOptions& options);
std::vector<std::string> split_by_chars(std::string_view text, std::size_t window, std::size_t overlap);
std::size_t find_caption_start(std::string_view joined, std::size_t match_start, std::size_t previous_start);
std::vector<ParsedBlock> split_blocks_at_chapters(const std::vector<ParsedBlock>& blocks);
std::vector<ChapterMark> detect_chapters(const std::vector<ParsedBlock>& blocks);
// Sections of the joined text at the matches of the article pattern
// (english = false) or the English article pattern.
std::vector<ArticleSection> collect_article_sections(std::string_view joined, bool english);

}  // namespace orvane
