/*
 * OCRs the PDF pages that lack a text layer. Pages found in the OCR cache are taken from it, and
 * the rest are streamed: one thread rasterizes pages into a bounded Channel while a pool of
 * workers pulls them, runs the engine, writes each result to the cache and collects one
 * ParsedBlock per page. The file also holds the helpers that merge a page's OCR blocks into one
 * text and one bounding box. Results come back sorted by page number.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "orvane_ingest/ocr.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_ingest";
// Upper bound on recognition workers however large the concurrency setting; the channel capacity
// is capped at twice this.
constexpr std::size_t kMaxRecognitionThreads = 64;

// True for a code point in one of four fixed ranges; used only to decide whether two blocks are
// glued without a newline.
bool is_japanese(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xFF66 && c <= 0xFF9F);
}

bool is_sentence_closing(char32_t c) {
  return c == U'!' || c == U')' || c == U'.' || c == U'?' || c == U'。' || c == U'」' || c == U'』' || c == U'！' ||
         c == U'）' || c == U'？';
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last code point. It
// needs a non-empty string, and join_ocr_texts checks this before each call.
char32_t last_char(std::string_view s) {
  std::size_t back = s.size() - 1;
  while (back > 0 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
  return kovo::unicode::decode_utf8(s, back);
}

ParsedBlock page_block(std::uint32_t page, const std::vector<OcrBlock>& blocks) {
  // One block per page, headed "Page N", carrying the joined text and the union of the boxes.
  return {join_ocr_texts(blocks), {"Page " + std::to_string(page)}, page, union_bbox(blocks)};
}

// Bounded channel between the rasterizer and the recognitions.
class Channel final : public PageSender {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  // Blocks while the queue is full, so the rasterizer waits for recognition and at most capacity
  // rendered pages are held at once.
  void send(RenderedPage page) override {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(page));
    not_empty_.notify_one();
  }
  // After close, receive still drains what is queued and then returns nullopt, which ends each
  // worker's loop.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
  }
  std::optional<RenderedPage> receive() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !items_.empty() || closed_; });
    // Empty at this point means closed and drained.
    if (items_.empty()) return std::nullopt;
    RenderedPage page = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return page;
  }

 private:
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<RenderedPage> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace

// Blocks are joined with newlines, except that a block starting with an is_japanese character runs
// on directly after one that ends in such a character without closing a sentence. For example
// "これは" then "ペン" gives "これはペン", but "終わり。" then "次" keeps the newline. An empty block adds just a
// newline.
std::string join_ocr_texts(const std::vector<OcrBlock>& blocks) {
  std::string out;
  std::string_view previous;
  for (const auto& b : blocks) {
    // While out is still empty, leading empty blocks add nothing and the first text goes in
    // without a newline.
    if (out.empty()) {
      out += b.text;
    } else if (b.text.empty()) {
      out.push_back('\n');
    } else {
      std::size_t pos = 0;
      const char32_t next = kovo::unicode::decode_utf8(b.text, pos);
      const bool joined = !previous.empty() && is_japanese(last_char(previous)) &&
                          !is_sentence_closing(last_char(previous)) && is_japanese(next);
      if (!joined) out.push_back('\n');
      out += b.text;
    }
    // previous is the raw last block, so after an empty block the next one always starts on a new
    // line.
    previous = b.text;
  }
  return out;
}

// All-zero boxes count as absent, and a NaN coordinate loses to any number. Indices 0 and 1 take
// the minimum and 2 and 3 the maximum: [10,20,30,40] and [5,25,35,38] give [5,20,35,40]. The
// result is nullopt when no block has a box.
std::optional<BBox> union_bbox(const std::vector<OcrBlock>& blocks) {
  std::optional<BBox> box;
  auto smaller = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
  auto larger = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
  for (const auto& b : blocks) {
    const auto& v = b.bbox;
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f) continue;
    if (!box) {
      box = v;
      continue;
    }
    (*box)[0] = smaller((*box)[0], v[0]);
    (*box)[1] = smaller((*box)[1], v[1]);
    (*box)[2] = larger((*box)[2], v[2]);
    (*box)[3] = larger((*box)[3], v[3]);
  }
  return box;
}

Result<std::vector<ParsedBlock>> ocr_pdf_pages_streaming(OcrEngine& engine, PdfRasterizer& rasterizer,
                                                        const std::string& path, const std::vector<std::uint32_t>& pages,
                                                        const std::optional<std::filesystem::path>& cache) {
  std::vector<ParsedBlock> result;
  if (pages.empty()) return result;
  auto sort_by_page = [](std::vector<ParsedBlock>& blocks) {
    std::stable_sort(blocks.begin(), blocks.end(), [](const ParsedBlock& a, const ParsedBlock& b) { return a.page < b.page; });
  };
  std::vector<std::uint32_t> todo;
  std::size_t hits = 0;
  if (cache) {
    for (std::uint32_t page : pages) {
      if (auto cached = read_ocr_page_cache(*cache, page)) {
        ++hits;
        if (!cached->empty()) result.push_back(page_block(page, *cached));
      } else {
        todo.push_back(page);
      }
    }
    kovo::log::event(kovo::log::Level::Info, kLogTarget,
                     "ocr_pdf_pages_streaming: cache hit " + std::to_string(hits) + " / " + std::to_string(pages.size()) +
                         " pages");
    if (todo.empty()) {
      sort_by_page(result);
      return result;
    }
  } else {
    todo = pages;
  }
  const std::size_t c = ocr_page_concurrency();
  kovo::log::event(kovo::log::Level::Info, kLogTarget,
                   "ocr_pdf_pages_streaming: cpus=" + std::to_string(std::thread::hardware_concurrency()) +
                       " concurrency=" + std::to_string(c) + " ocr_pages=" + std::to_string(todo.size()) +
                       " (cache_hits=" + std::to_string(hits) + ")");
  // Room for two pages per worker, at least 2 and at most 128.
  Channel channel(std::clamp<std::size_t>(2 * c, 2, 2 * kMaxRecognitionThreads));
  const auto started = std::chrono::steady_clock::now();
  // Written only by the render thread and read after join, so it needs no lock.
  std::optional<CoreError> render_error;
  std::thread render([&] {
    Status rendered = rasterizer.render_pages(path, todo, channel);
    if (!rendered) render_error = rendered.error();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    kovo::log::event(kovo::log::Level::Info, kLogTarget,
                     std::string("ocr_stream: rasterize phase done in ") + elapsed + "s (" + (rendered ? "ok" : "err") + ")");
    // Closed whether rendering succeeded or not; the workers end only once the channel is closed
    // and drained.
    channel.close();
  });
  std::mutex done_mu;
  std::vector<ParsedBlock> recognised;
  std::vector<std::thread> workers;
  // The setting has no upper bound; threads beyond the pages or the cap
  // would only wait.
  const std::size_t threads = std::min({c, todo.size(), kMaxRecognitionThreads});
  for (std::size_t w = 0; w < threads; ++w) {
    workers.emplace_back([&] {
      while (auto item = channel.receive()) {
        auto blocks = engine.ocr_image(kovo::unicode::sanitize_utf8(item->image.string()));
        // A failed page is logged and dropped without a cache entry, so it is tried again next
        // run, and the call as a whole still succeeds.
        if (!blocks) {
          kovo::log::event(kovo::log::Level::Warn, kLogTarget,
                           "ocr failed for pdf page " + std::to_string(item->page) + " of " + path + ": " +
                               blocks.error().show());
          continue;
        }
        // Empty results are cached too, marking the page as known blank.
        if (cache) write_ocr_page_cache(*cache, item->page, blocks.value());
        if (blocks.value().empty()) continue;
        // Only the shared vector needs the lock; OCR and cache writes run in parallel.
        std::lock_guard lock(done_mu);
        recognised.push_back(page_block(item->page, blocks.value()));
      }
    });
  }
  render.join();
  for (auto& w : workers) w.join();
  // A rasterize failure discards both cached and new results for this call, though pages already
  // OCRed stay in the cache.
  if (render_error) return *render_error;
  for (auto& b : recognised) result.push_back(std::move(b));
  // Cache hits come first and workers finish out of order, so the merged list is sorted by page.
  sort_by_page(result);
  return result;
}

}  // namespace orvane
