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

#include "orvane_parsers/parsed.h"

namespace orvane {

// A PDF engine loaded at run time. page_texts returns one text per page, or
// an error message.
class PdfEngine {
 public:
  virtual ~PdfEngine() = default;
  virtual std::string_view name() const = 0;
  virtual Result<std::vector<std::string>> page_texts(const std::string& path) = 0;
};

// Installs the process-wide engine in place of the PDFium engine (nullptr:
// none, only the text extractor).
void set_pdf_engine(std::shared_ptr<PdfEngine> engine);

Result<std::vector<ParsedBlock>> parse_pdf(const std::string& path);
// Splits the extractor's text at form feeds into pages, then each page at
// blank lines.
std::vector<ParsedBlock> pdf_text_to_blocks(std::string_view text);
// The fallback extractor over the whole file's bytes: pages joined by form
// feeds, or Parse "pdf: ..." when the bytes are no readable PDF.
Result<std::string> extract_pdf_text(std::string_view bytes);

}  // namespace orvane
