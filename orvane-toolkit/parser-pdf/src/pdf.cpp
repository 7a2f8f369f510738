/*
 * Turns a PDF file into page-numbered text blocks. parse_pdf asks the installed PdfEngine for one
 * text per page. When no engine is present or the engine fails, it reads the file's bytes and
 * extracts text with poppler instead. extract_pdf_text joins poppler's pages with form feeds, and
 * pdf_text_to_blocks splits them back into numbered pages. The engine pointer and its installed
 * flag are process state guarded by one mutex; until set_pdf_engine is called, the first parse
 * creates a PDFium engine.
 */
#include "orvane_parser_pdf/pdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>
#include <variant>

#include "common/log/log.h"
#include "kovo_fs/regular_file.h"
#include "orvane_parser_pdf/pdfium.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_parser_pdf";
constexpr std::string_view kFallbackName = "poppler";

// Guards installed_engine and engine_installed, which are read and written together under it.
std::mutex engine_mu;
std::shared_ptr<PdfEngine> installed_engine;
bool engine_installed = false;  // false: the PDFium engine, made on first use

// Handed to poppler as its debug and error callback; it discards every message.
void silence_poppler(const std::string&, void*) {}

}  // namespace

// Installing a null engine still marks one as installed, so later parses skip the engine step and
// go straight to poppler.
void set_pdf_engine(std::shared_ptr<PdfEngine> engine) {
  std::lock_guard lock(engine_mu);
  installed_engine = std::move(engine);
  engine_installed = true;
}

// Each form feed starts a new page: a, form feed, b gives a as page 1 and b as page 2, and a
// trailing form feed gives an empty last page.
std::vector<ParsedBlock> pdf_text_to_blocks(std::string_view text) {
  std::vector<ParsedBlock> blocks;
  std::uint32_t page = 1;
  std::size_t start = 0;
  while (true) {
    std::size_t ff = text.find('\f', start);
    std::size_t end = ff == std::string_view::npos ? text.size() : ff;
    append_blank_line_blocks(text.substr(start, end - start), page, blocks);
    if (ff == std::string_view::npos) break;
    start = ff + 1;
    ++page;
  }
  return blocks;
}

Result<std::string> extract_pdf_text(std::string_view bytes) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { poppler::set_debug_error_function(silence_poppler, nullptr); });
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return CoreError::parse("pdf: not a readable PDF document");
  if (doc->is_locked()) return CoreError::parse("pdf: the document is encrypted");
  std::string text;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    // The separator is written even for a page that cannot be created, so page numbers stay
    // aligned with page indexes.
    if (i > 0) text.push_back('\f');
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    poppler::byte_array utf8 = page->text().to_utf8();
    // The extractor ends each page with its own form feed; only the page
    // separators written here may count pages.
    for (char c : utf8)
      if (c != '\f') text.push_back(c);
    // Checked after each page against the whole text so far, separators included.
    if (text.size() > kMaxExtractedTextBytes) return text_budget_exceeded();
  }
  return text;
}

Result<std::vector<ParsedBlock>> parse_pdf(const std::string& path) {
  auto opened = kovo::fs::open_regular_file(path);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&opened)) return CoreError::io(error->message);
  return parse_pdf(std::get<kovo::fs::File>(opened), path);
}

Result<std::vector<ParsedBlock>> parse_pdf(const kovo::fs::File& file, std::string_view name) {
  std::shared_ptr<PdfEngine> engine;
  {
    std::lock_guard lock(engine_mu);
    // Built lazily under the lock, so concurrent first parses create only one engine.
    if (!engine_installed) {
      installed_engine = make_pdfium_engine();
      engine_installed = true;
    }
    engine = installed_engine;
  }
  if (engine) {
    auto pages = engine->page_texts(file);
    if (pages) {
      std::vector<ParsedBlock> blocks;
      TextBudget budget;
      // Page numbers are 1-based indexes, and one budget spans all pages of the document.
      for (std::size_t i = 0; i < pages.value().size(); ++i)
        if (!append_blank_line_blocks(pages.value()[i], static_cast<std::uint32_t>(i + 1), blocks, &budget))
          return text_budget_exceeded();
      kovo::log::event(kovo::log::Level::Info, kLogTarget,
                       "pdf parsed via pdfium: " + std::to_string(blocks.size()) + " blocks (" + std::string(name) +
                           ")");
      return blocks;
    }
    kovo::log::event(kovo::log::Level::Warn, kLogTarget,
                     "pdfium parse failed (" + CoreError::parse(pages.error().message()).show() +
                         "); falling back to " + std::string(kFallbackName));
  }
  auto bytes = kovo::fs::read_open_file(file, kMaxPdfBytes);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&bytes)) return CoreError::io(error->message);
  auto text = extract_pdf_text(std::get<std::string>(bytes));
  if (!text) return text.error();
  return pdf_text_to_blocks(text.value());
}

}  // namespace orvane
