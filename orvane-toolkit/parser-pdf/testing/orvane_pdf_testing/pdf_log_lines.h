// Test support: the log lines of the PDF parser ("orvane_parser_pdf"), as
// "<level> <message>", collected while installed as the event observer.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/log/log.h"

namespace orvane::testing {

class PdfLogLines : public kovo::log::EventObserver {
 public:
  void on_event(const kovo::log::EventView& e) override {
    if (e.target != "orvane_parser_pdf") return;
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(kovo::log::level_text(e.level)) + " " + std::string(e.message));
  }
  // The lines so far; the collection starts again empty.
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace orvane::testing
