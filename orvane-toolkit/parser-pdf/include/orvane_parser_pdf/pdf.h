// Page text of PDF files.
//
// A native PDF engine (PdfEngine; PDFium unless another is installed, see
// pdfium.h) delivers the text page by page; whenever there is none or it
// fails, the pure text extractor (poppler) reads the whole file. Page texts
// are cut into blocks at blank lines, each block carrying its 1-based page
// number.
//
// Thread safety: parse_pdf may run on any number of threads; the installed
// engine must be safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovo_fs/regular_file.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

// A PDF engine loaded at run time. page_texts returns one text per page of
// the open file (read from its first byte), or an error message; the file
// stays open for the caller.
class PdfEngine {
 public:
  virtual ~PdfEngine() = default;
  virtual std::string_view name() const = 0;
  virtual Result<std::vector<std::string>> page_texts(const kovo::fs::File& file) = 0;
};

// Installs the process-wide engine in place of the PDFium engine (nullptr:
// none, only the text extractor).
void set_pdf_engine(std::shared_ptr<PdfEngine> engine);

Result<std::vector<ParsedBlock>> parse_pdf(const std::string& path);
// The same over a file already open; `name` only labels the log lines.
Result<std::vector<ParsedBlock>> parse_pdf(const kovo::fs::File& file, std::string_view name);
// Splits the extractor's text at form feeds into pages, then each page at
// blank lines.
std::vector<ParsedBlock> pdf_text_to_blocks(std::string_view text);
// The fallback extractor over the whole file's bytes: pages joined by form
// feeds, or Parse "pdf: ..." when the bytes are no readable PDF.
Result<std::string> extract_pdf_text(std::string_view bytes);

}  // namespace orvane
