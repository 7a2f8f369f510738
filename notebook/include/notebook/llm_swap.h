// The answer-generator slot of the notebook engine and the development stub.
//
// LlmSwap forwards every generation to the generator it holds at that moment;
// the slot's lock is held only while the generator's handle is copied, so a
// long answer never blocks set_llm() and set_llm() never waits for one.
//
//   auto slot = std::make_shared<notebook::LlmSwap>(notebook::development_stub());
//   slot->generate(request, sink);
#pragma once

#include <memory>
#include <shared_mutex>
#include <string_view>

#include "orvane_rag/llm.h"

namespace notebook {

inline constexpr std::string_view kLlmSlotEmptyText = "ローカル LLM が未設定です (モデルを選択してください)";

class LlmSwap final : public orvane::Llm {
 public:
  explicit LlmSwap(std::shared_ptr<orvane::Llm> initial = nullptr) : current_(std::move(initial)) {}
  void set_llm(std::shared_ptr<orvane::Llm> next);
  bool has_llm() const;
  orvane::Status generate(const orvane::LlmRequest& request, std::shared_ptr<orvane::TextSink> sink) override;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<orvane::Llm> current_;
};

// The generator of test and development mode: no model, a fixed answer
// naming how many sources retrieval found. One shared stateless instance.
std::shared_ptr<orvane::Llm> development_stub();

// The stub's whole answer for a prompt (before it is cut into pieces).
std::string development_stub_answer(std::string_view prompt);

}  // namespace notebook
