/*
 * Dispatches a source file to the parser of its kind, either by path or through a descriptor that
 * is already open. parse_classified takes the kind from the path's ending and runs a callable that
 * parse_file or parse_opened_file supplies. It turns any exception thrown on the way into a Parse
 * error, so a faulting parser comes back as an ordinary Result. The two switches cover the same
 * kinds: one hands parsers the path, the other hands them the open file.
 */
#include "orvane_ingest/dispatch.h"

#include <exception>
#include <variant>

#include "kovo_fs/regular_file.h"
#include "kovo_unicode/utf.h"
#include "orvane_parser_docx/docx.h"
#include "orvane_parser_pdf/pdf.h"
#include "orvane_parser_pptx/pptx.h"
#include "orvane_parsers/text_parsers.h"

namespace orvane {
namespace {

// Markdown is parsed whole, and its text is never longer than the file: a
// file beyond the text budget is refused before it is read.
Result<std::vector<ParsedBlock>> parse_markdown_bytes(std::variant<std::string, kovo::fs::OpenError> bytes) {
  // TooLarge means the read stopped at the byte cap and is reported as the text budget error.
  // Every other read failure is an Io error carrying its message.
  if (auto* error = std::get_if<kovo::fs::OpenError>(&bytes)) {
    if (error->kind == kovo::fs::OpenErrorKind::TooLarge) return text_budget_exceeded();
    return CoreError::io(error->message);
  }
  const std::string& text = std::get<std::string>(bytes);
  // Invalid UTF-8 is refused as Io before the markdown parser sees it.
  if (!kovo::unicode::is_valid_utf8(text)) return CoreError::io("stream did not contain valid UTF-8");
  return parse_markdown_within_budget(text);
}

CoreError audio_needs_setup(const std::string& path) {
  return CoreError::parse(
      "audio parsing requires explicit Transcriber setup; use orvane_parser_audio::parse_audio() directly for: " + path);
}

Result<std::vector<ParsedBlock>> parse_opened_blocks(const kovo::fs::File& file, const std::string& path,
                                                     FileKind kind) {
  switch (kind) {
    case FileKind::Pdf: return parse_pdf(file, path);
    // An image gives an empty block list here rather than an error.
    case FileKind::Image: return std::vector<ParsedBlock>{};
    case FileKind::Docx: return parse_docx(file);
    case FileKind::Xlsx: return parse_spreadsheet(file, path);
    case FileKind::Pptx: return parse_pptx(file);
    // The read is capped at kMaxExtractedTextBytes, so a larger file comes back as TooLarge
    // without being read whole.
    case FileKind::Markdown: return parse_markdown_bytes(kovo::fs::read_open_file(file, kMaxExtractedTextBytes));
    case FileKind::Text: return parse_plain_text(file);
    case FileKind::Audio: return audio_needs_setup(path);
  }
  // This line is reached only by a value outside the listed kinds, which yields no blocks.
  return std::vector<ParsedBlock>{};
}

// Classifies `path` and runs `parse` on its kind, turning a parser's fault
// into a Parse error.
template <class Parse>
Result<ParsedDocument> parse_classified(const std::string& path, Parse&& parse) {
  auto kind = file_kind_from_path(path);
  // An unknown ending fails before any parser runs or any byte is read.
  if (!kind) return CoreError::parse("unknown file type: " + path);
  try {
    auto blocks = parse(*kind);
    if (!blocks) return blocks.error();
    return ParsedDocument{std::move(blocks.value()), *kind};
  } catch (const std::exception& e) {
    return CoreError::parse(std::string("parse task join: task panicked: ") + e.what());
  } catch (...) {
    return CoreError::parse("parse task join: task panicked");
  }
}

}  // namespace

Result<std::vector<ParsedBlock>> parse_file_blocking(const std::string& path, FileKind kind) {
  switch (kind) {
    case FileKind::Pdf: return parse_pdf(path);
    case FileKind::Image: return std::vector<ParsedBlock>{};
    case FileKind::Docx: return parse_docx(path);
    case FileKind::Xlsx: return parse_spreadsheet(path);
    case FileKind::Pptx: return parse_pptx(path);
    case FileKind::Markdown: return parse_markdown_bytes(kovo::fs::read_regular_file(path, kMaxExtractedTextBytes));
    case FileKind::Text: return parse_plain_text_path(path);
    case FileKind::Audio: return audio_needs_setup(path);
  }
  return std::vector<ParsedBlock>{};
}

Result<ParsedDocument> parse_file(const std::string& path) {
  return parse_classified(path, [&](FileKind kind) { return parse_file_blocking(path, kind); });
}

Result<ParsedDocument> parse_opened_file(const kovo::fs::File& file, const std::string& path) {
  // The path is used only for the kind and for parsers that take it as a label. Every read goes
  // through file.
  return parse_classified(path, [&](FileKind kind) { return parse_opened_blocks(file, path, kind); });
}

}  // namespace orvane
