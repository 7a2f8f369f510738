// The record every parser produces, the result of parsing one file, and the
// classification of a source file by the ending of its name.
//
//   auto kind = orvane::file_kind_from_path("/docs/Report.PDF");  // FileKind::Pdf
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/error.h"
#include "orvane_core/records.h"

namespace orvane {

struct ParsedBlock {
  std::string text;
  std::vector<std::string> heading_path;
  std::optional<std::uint32_t> page;
  std::optional<BBox> bbox;
};

enum class FileKind { Pdf, Image, Docx, Xlsx, Pptx, Markdown, Text, Audio };

struct ParsedDocument {
  std::vector<ParsedBlock> blocks;
  FileKind kind = FileKind::Text;
};

// From the lower-cased ending of the whole path; the content is never read.
std::optional<FileKind> file_kind_from_path(std::string_view path);
std::string_view file_kind_name(FileKind kind);

class TextBudget;

// Cuts `text` at every "\n\n" (left to right, no overlap), trims each piece
// of Unicode white space and keeps the non-empty ones as blocks with `page`.
// With a budget, stops (returning false) at the first block that does not
// fit in it.
bool append_blank_line_blocks(std::string_view text, std::optional<std::uint32_t> page,
                              std::vector<ParsedBlock>& out, TextBudget* budget = nullptr);

// Size caps on parser input, so a hostile file cannot exhaust memory.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;   // a ZIP package on disk
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;      // one inflated entry
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{1} << 30;    // all entries of one package
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{256} << 20;  // Markdown and plain text
inline constexpr std::uint64_t kMaxPdfBytes = std::uint64_t{512} << 20;

// The budget of one file: what its parser may extract, and what the
// chunker may cut from it. The caps above bound what is read; these bound
// what is kept, so that the memory of one ingest follows the text a
// document really holds rather than what its container claims. A file
// beyond either is refused whole, with the error text below.
inline constexpr std::uint64_t kMaxExtractedTextBytes = std::uint64_t{32} << 20;
inline constexpr std::size_t kMaxChunksPerFile = 20'000;
// Chunk text and heading paths that one file may yield, beside
// kMaxChunksPerFile chunks: with the overlap and the copied headings, a few
// times the extracted text.
inline constexpr std::size_t kMaxChunkBytes = 3 * kMaxExtractedTextBytes;
// Parts that are walked as text (a Word body, a slide) are inflated whole
// before the walk. Workbook parts are read as a stream; their cap bounds the
// cells one sheet keeps until its rows are rendered (about two million).
inline constexpr std::uint64_t kMaxTextPartBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxSheetPartBytes = std::uint64_t{32} << 20;

// Parse "the file yields more than 32 MiB of text, the limit for one file".
CoreError text_budget_exceeded();
// Other "the file yields more than 20000 chunks or 96 MiB of chunk text,
// the limit for one file": the chunker's refusal, and a parser's whose
// blocks alone pass kMaxChunksPerFile.
CoreError chunk_budget_exceeded();

// The bytes of text one parse has kept so far, against kMaxExtractedTextBytes.
class TextBudget {
 public:
  explicit TextBudget(std::uint64_t limit = kMaxExtractedTextBytes) : left_(limit) {}
  // False, and exceeded() from then on, once more than the limit is taken.
  bool take(std::uint64_t bytes) {
    if (exceeded_ || bytes > left_) {
      exceeded_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  // Whether `pending` more bytes would still fit, without taking them.
  bool fits(std::uint64_t pending) const { return !exceeded_ && pending <= left_; }
  bool exceeded() const { return exceeded_; }

 private:
  std::uint64_t left_;
  bool exceeded_ = false;
};

}  // namespace orvane
