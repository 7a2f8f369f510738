// Optical character recognition hooks, the on-disk OCR page cache and the
// OCR stream that recognises the PDF pages without a text layer.
//
// This system ships no OCR engine and no rasterizer: hosts install them in
// the ingest configuration. The paths the ingest hands them name the file it
// opened and judged (/proc/self/fd/N): read them within this process. Thread safety: the cache functions hold no state;
// engines and rasterizers must be safe for concurrent use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/error.h"
#include "orvane_core/records.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

struct OcrBlock {
  std::string text;
  BBox bbox{};  // x0, y0, x1, y1; all zero: no box
  std::uint32_t page = 0;
  float confidence = 0;
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  virtual Result<std::vector<OcrBlock>> ocr_image(const std::string& image_path) = 0;
};

struct RenderedPage {
  std::uint32_t page = 0;
  std::filesystem::path image;
};

// The sending end of the bounded channel between rendering and recognition.
// send blocks while the channel is full.
class PageSender {
 public:
  virtual ~PageSender() = default;
  virtual void send(RenderedPage page) = 0;
};

class PdfRasterizer {
 public:
  virtual ~PdfRasterizer() = default;
  virtual Result<std::uint32_t> page_count(const std::string& pdf_path) = 0;
  // Renders the pages, sending each as soon as its image exists.
  virtual Status render_pages(const std::string& pdf_path, const std::vector<std::uint32_t>& pages,
                              PageSender& sender) = 0;
};

// --- Cache ------------------------------------------------------------------

// root/ocr/v1/<16 hex digits of the source key>, or nothing when the source
// file's metadata cannot be read. Creates nothing.
std::optional<std::filesystem::path> ocr_cache_source_dir(const std::filesystem::path& root,
                                                          const std::filesystem::path& source);
// A hit (possibly empty) or nothing; a corrupt page file logs a warning.
std::optional<std::vector<OcrBlock>> read_ocr_page_cache(const std::filesystem::path& dir, std::uint32_t page);
// Writes through page-N.json.tmp and a rename; failures are warnings.
void write_ocr_page_cache(const std::filesystem::path& dir, std::uint32_t page, const std::vector<OcrBlock>& blocks);
// ORVANE_OCR_PAGE_CONCURRENCY, else processors / 3 clamped to 2..4.
std::size_t ocr_page_concurrency();
std::size_t ocr_page_concurrency_for(const char* env_value, std::size_t processors);
std::string ocr_blocks_json(const std::vector<OcrBlock>& blocks);

// --- Stream -----------------------------------------------------------------

std::string join_ocr_texts(const std::vector<OcrBlock>& blocks);
std::optional<BBox> union_bbox(const std::vector<OcrBlock>& blocks);

Result<std::vector<ParsedBlock>> ocr_pdf_pages_streaming(OcrEngine& engine, PdfRasterizer& rasterizer,
                                                        const std::string& path, const std::vector<std::uint32_t>& pages,
                                                        const std::optional<std::filesystem::path>& cache);

}  // namespace orvane
