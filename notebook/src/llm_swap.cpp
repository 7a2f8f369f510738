#include "notebook/llm_swap.h"

#include <mutex>
#include <utility>

namespace notebook {

void LlmSwap::set_llm(std::shared_ptr<orvane::Llm> next) {
  std::shared_ptr<orvane::Llm> previous;
  {
    std::unique_lock lock(mu_);
    previous = std::exchange(current_, std::move(next));
  }
  // The previous generator is released outside the lock: its destructor may
  // be slow and must not hold up readers.
}

bool LlmSwap::has_llm() const {
  std::shared_lock lock(mu_);
  return current_ != nullptr;
}

orvane::Status LlmSwap::generate(const orvane::LlmRequest& request, std::shared_ptr<orvane::TextSink> sink) {
  std::shared_ptr<orvane::Llm> llm;
  {
    std::shared_lock lock(mu_);
    llm = current_;
  }
  if (!llm) return orvane::CoreError::llm(std::string(kLlmSlotEmptyText));
  return llm->generate(request, std::move(sink));
}

}  // namespace notebook
