// Text generation as the toolkit sees it: one blocking call that streams the
// produced text piece by piece into a sink, then reports success or an error.
//
// Ownership: models are shared (std::shared_ptr<Llm>); sinks are shared,
// thread-safe callbacks that the model may call from its own thread.
//
//   auto sink = std::make_shared<orvane::TextSink>([&](std::string piece) { out += piece; });
//   orvane::Status done = llm->generate(request, sink);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/error.h"

namespace orvane {

struct LlmRequest {
  std::string system_prompt;
  std::vector<std::string> extra;  // never filled by this system
  std::string user_prompt;
  std::uint32_t max_tokens = 0;
  float temperature = 0;
};

using TextSink = std::function<void(std::string piece)>;

class Llm {
 public:
  virtual ~Llm() = default;
  virtual Status generate(const LlmRequest& request, std::shared_ptr<TextSink> sink) = 0;
};

// Runs `generate` with a sink that collects the pieces under a mutex; the
// whole text, or the model's error.
Result<std::string> generate_to_text(Llm& llm, const LlmRequest& request);

// The lines of a model's reply: split at line feeds, a carriage return at a
// line's end dropped, a last line without a line feed kept.
std::vector<std::string_view> reply_lines(std::string_view reply);

}  // namespace orvane
