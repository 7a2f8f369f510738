/*
 * Classifies a source path by the ending of its name, names each kind, words the two per-file
 * limit errors and cuts text at blank lines into blocks. The blank-line splitter charges each kept
 * block to an optional TextBudget as it goes, so a caller learns from its result that the budget
 * ran out.
 */
#include "orvane_parsers/parsed.h"

#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace orvane {

std::optional<FileKind> file_kind_from_path(std::string_view path) {
  static constexpr std::pair<std::string_view, FileKind> kEndings[] = {
      {".pdf", FileKind::Pdf},       {".png", FileKind::Image},     {".jpg", FileKind::Image},
      {".jpeg", FileKind::Image},    {".webp", FileKind::Image},    {".tif", FileKind::Image},
      {".tiff", FileKind::Image},    {".bmp", FileKind::Image},     {".docx", FileKind::Docx},
      {".xlsx", FileKind::Xlsx},     {".pptx", FileKind::Pptx},     {".md", FileKind::Markdown},
      {".markdown", FileKind::Markdown}, {".txt", FileKind::Text},  {".wav", FileKind::Audio},
      {".mp3", FileKind::Audio},     {".m4a", FileKind::Audio},     {".flac", FileKind::Audio},
      {".ogg", FileKind::Audio},
  };
  // Lower-casing the whole path first lets "/docs/Report.PDF" match ".pdf"; a path with no listed
  // ending, such as "README" or "data.csv", gives nullopt.
  const std::string lower = to_lower_full(path);
  for (const auto& [ending, kind] : kEndings)
    if (std::string_view(lower).ends_with(ending)) return kind;
  return std::nullopt;
}

std::string_view file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::Pdf: return "Pdf";
    case FileKind::Image: return "Image";
    case FileKind::Docx: return "Docx";
    case FileKind::Xlsx: return "Xlsx";
    case FileKind::Pptx: return "Pptx";
    case FileKind::Markdown: return "Markdown";
    case FileKind::Text: return "Text";
    case FileKind::Audio: return "Audio";
  }
  // Reached only by a value outside the listed enumerators, which gets an empty name.
  return "";
}

CoreError text_budget_exceeded() {
  // kMaxExtractedTextBytes is 32 << 20, so the text reads "more than 32 MiB of text".
  return CoreError::parse("the file yields more than " + std::to_string(kMaxExtractedTextBytes >> 20) +
                          " MiB of text, the limit for one file");
}

// With kMaxChunkBytes at 3 × 32 MiB this reads "more than 20000 chunks or 96 MiB of chunk text",
// and it is an Other error rather than Parse.
CoreError chunk_budget_exceeded() {
  return CoreError::other("the file yields more than " + std::to_string(kMaxChunksPerFile) + " chunks or " +
                          std::to_string(kMaxChunkBytes >> 20) + " MiB of chunk text, the limit for one file");
}

bool append_blank_line_blocks(std::string_view text, std::optional<std::uint32_t> page,
                              std::vector<ParsedBlock>& out, TextBudget* budget) {
  std::size_t start = 0;
  // The loop runs once even for empty text. For "a\n\n\n\nb" it cuts at 1 ("a"), then at 3 (an
  // empty piece, dropped), then keeps "b" from 5.
  while (start <= text.size()) {
    std::size_t cut = text.find("\n\n", start);
    std::size_t end = cut == std::string_view::npos ? text.size() : cut;
    std::string_view piece = kovo::unicode::trim_white_space(text.substr(start, end - start));
    if (!piece.empty()) {
      // The block that does not fit is not added and the earlier blocks stay in `out`; take() also
      // marks the budget exceeded.
      if (budget && !budget->take(piece.size())) return false;
      out.push_back({std::string(piece), {}, page, std::nullopt});
    }
    if (cut == std::string_view::npos) break;
    start = cut + 2;
  }
  return true;
}

}  // namespace orvane
