// Second half of the chunker: the annotated lines of a Word document cut into
// chunks, each roughly one structural unit (an article with its caption, a
// chapter heading, an attachment, a table with the line after it, ...).
//
// Pure functions; results belong to the caller; never fails. Independent
// calls may run in parallel.
//
//   auto chunks = docx_chunker::chunk_document(parsed.document.value(), {});
//   for (const auto& c : chunks) use(c.para_id, docx_chunker::chunk_raw_text(c.lines));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docx_chunker/annotate.h"
#include "ooxml_parser/document.h"

namespace docx_chunker {

struct ChunkOptions {
  bool disable_table_splitting = false;
  bool enable_branch_splitting = false;
};

struct DocxChunk {
  std::vector<AnnotatedLine> lines;  // never empty
  // para_id of the first text line that has one.
  std::optional<int32_t> para_id;
};

std::vector<DocxChunk> chunk_document(const ooxml_parser::OoxmlDocument& document, const ChunkOptions& options);

// The lines' texts joined by "\n"; a table or page-break marker is an empty
// line.
std::string chunk_raw_text(const std::vector<AnnotatedLine>& lines);

// Splits, then merges chunks of blank lines only into the chunk after them
// (dropped at the end).
std::vector<std::vector<AnnotatedLine>> split_into_chunks(const std::vector<AnnotatedLine>& lines,
                                                          const std::vector<uint64_t>& article_marks,
                                                          bool disable_table_splitting);

// Whether line i opens a new chunk. REQUIRES: 1 <= i < lines.size().
bool should_split_before(std::size_t i, const std::vector<AnnotatedLine>& lines,
                         const std::vector<uint64_t>& article_marks, bool closing_seen,
                         bool disable_table_splitting);

}  // namespace docx_chunker
