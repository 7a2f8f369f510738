/*
 * Runs every PDFium call on one worker thread. page_texts and with_slot post a closure to a queue
 * and block on a future until the worker has run it. run() owns the Slot, which is created and
 * destroyed on that thread, and takes jobs in the order they were posted.
 */
#include "pdfium_engine.h"

#include "orvane_parser_pdf/pdfium.h"

namespace orvane {
namespace pdfium {

// thread_ is the last member, so the queue and flags exist before run() starts.
Engine::Engine(std::function<LibrarySearch()> search) : search_(std::move(search)), thread_([this] { run(); }) {}

Engine::~Engine() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Engine::run() {
  Slot slot(search_);
  while (true) {
    std::function<void(Slot&)> job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Returns only once the queue is empty, so jobs posted before stopping still run.
      if (jobs_.empty()) return;  // stopping, nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(slot);
  }
}

void Engine::post(std::function<void(Slot&)> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

Result<std::vector<std::string>> Engine::page_texts(const kovo::fs::File& file) {
  std::promise<Result<std::vector<std::string>>> promise;
  auto outcome = promise.get_future();
  // Captures locals by reference; the caller waits on outcome.get() until the job has set the
  // promise.
  post([&](Slot& slot) {
    try {
      auto pages = slot.page_texts(file);
      if (pages) promise.set_value(std::move(*pages));
      else promise.set_value(CoreError::other(pages.error()));
    } catch (const std::exception& e) {
      promise.set_value(CoreError::other(std::string("pdfium: ") + e.what()));
    }
  });
  return outcome.get();
}

void Engine::with_slot(const std::function<void(const Slot&)>& inspect) {
  std::promise<void> done;
  auto finished = done.get_future();
  post([&](Slot& slot) {
    inspect(slot);
    done.set_value();
  });
  finished.get();
}

}  // namespace pdfium

std::shared_ptr<PdfEngine> make_pdfium_engine() { return std::make_shared<pdfium::Engine>(); }

}  // namespace orvane
