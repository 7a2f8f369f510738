// The record every parser produces, the result of parsing one file, and the
// classification of a source file by the ending of its name.
//
//   auto kind = orvane::file_kind_from_path("/docs/Report.PDF");  // FileKind::Pdf
#pragma once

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

// Cuts `text` at every "\n\n" (left to right, no overlap), trims each piece
// of Unicode white space and keeps the non-empty ones as blocks with `page`.
void append_blank_line_blocks(std::string_view text, std::optional<std::uint32_t> page,
                              std::vector<ParsedBlock>& out);

// Size caps on parser input, so a hostile file cannot exhaust memory.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;   // a ZIP package on disk
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;      // one inflated entry
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{1} << 30;    // all entries of one package
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{256} << 20;  // Markdown and plain text
inline constexpr std::uint64_t kMaxPdfBytes = std::uint64_t{512} << 20;

}  // namespace orvane
