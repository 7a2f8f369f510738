// A scripted language model for tests: answers every request with the next
// reply of its script (the last one repeats), delivered in pieces of a few
// bytes, and records the requests it was given.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "orvane_rag/llm.h"

namespace orvane::testing {

class ScriptedLlm final : public Llm {
 public:
  explicit ScriptedLlm(std::vector<std::string> replies, bool fail = false)
      : replies_(std::move(replies)), fail_(fail) {}
  Status generate(const LlmRequest& request, std::shared_ptr<TextSink> sink) override {
    std::string reply;
    {
      std::lock_guard lock(mu_);
      requests.push_back(request);
      if (fail_) return CoreError::llm("backend down");
      if (!replies_.empty()) reply = replies_[std::min(next_++, replies_.size() - 1)];
    }
    // Split at line boundaries and in the middle, as a streaming model would.
    const std::size_t half = reply.find('\n');
    if (half == std::string::npos) {
      (*sink)(reply);
    } else {
      (*sink)(reply.substr(0, half));
      (*sink)(reply.substr(half));
    }
    return ok_status();
  }
  std::size_t calls() {
    std::lock_guard lock(mu_);
    return requests.size();
  }
  std::vector<LlmRequest> requests;

 private:
  std::mutex mu_;
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
  bool fail_;
};

}  // namespace orvane::testing
