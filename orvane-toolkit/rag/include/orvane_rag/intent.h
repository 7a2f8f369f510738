// What kind of question was asked: a summary (optionally of one topic), a
// pinpoint lookup, a comparison of named sources, or small talk.
//
// Cheap rules settle the obvious cases; otherwise the language model answers
// in three labelled lines. LlmIntentClassifier never fails: every problem
// gives Lookup. Results are cached per exact query text (FIFO eviction).
//
//   orvane::LlmIntentClassifier classifier(llm, 256);
//   orvane::Intent intent = classifier.classify("第5条について").value();  // Lookup
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "orvane_rag/llm.h"

namespace orvane {

struct IntentSummary {
  std::optional<std::string> topic;
  bool operator==(const IntentSummary&) const = default;
};
struct IntentLookup {
  bool operator==(const IntentLookup&) const = default;
};
struct IntentCompare {
  std::vector<std::string> sources;
  bool operator==(const IntentCompare&) const = default;
};
struct IntentSmalltalk {
  bool operator==(const IntentSmalltalk&) const = default;
};
using Intent = std::variant<IntentSummary, IntentLookup, IntentCompare, IntentSmalltalk>;

class IntentClassifier {
 public:
  virtual ~IntentClassifier() = default;
  virtual Result<Intent> classify(std::string_view query) = 0;
};

extern const std::string_view kIntentSystemPrompt;

std::optional<Intent> heuristic_intent(std::string_view query);
Intent classify_with_llm(Llm& llm, std::string_view query);
Intent parse_intent_reply(std::string_view reply);
std::optional<std::string> normalize_intent_field(std::string_view value);

class LlmIntentClassifier final : public IntentClassifier {
 public:
  LlmIntentClassifier(std::shared_ptr<Llm> llm, std::size_t capacity) : llm_(std::move(llm)), capacity_(capacity) {}
  Result<Intent> classify(std::string_view query) override;

 private:
  std::shared_ptr<Llm> llm_;
  std::mutex mu_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, Intent> cache_;
  std::size_t capacity_;
};

}  // namespace orvane
