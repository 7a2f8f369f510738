// The PDFium engine: one thread that owns a Slot and runs the parses handed
// to it in order. Destroying the engine ends the thread, which closes the
// cached document and ends the binding.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "orvane_parser_pdf/pdf.h"
#include "pdfium_slot.h"

namespace orvane::pdfium {

class Engine final : public PdfEngine {
 public:
  explicit Engine(std::function<LibrarySearch()> search = default_library_search);
  ~Engine() override;

  std::string_view name() const override { return "pdfium"; }
  Result<std::vector<std::string>> page_texts(const kovo::fs::File& file) override;

  // Runs `inspect` on the engine's thread, for tests that look at the slot.
  void with_slot(const std::function<void(const Slot&)>& inspect);

 private:
  void run();
  void post(std::function<void(Slot&)> job);

  std::function<LibrarySearch()> search_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void(Slot&)>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane::pdfium
