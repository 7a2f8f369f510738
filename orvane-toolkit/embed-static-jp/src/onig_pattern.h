// Oniguruma patterns for the tokenizer's regex pre-tokenizers. Kept apart
// from ICU, whose UChar type clashes with Oniguruma's headers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane_core/error.h"

namespace orvane {

class OnigPattern {
 public:
  static Result<std::shared_ptr<OnigPattern>> compile(const std::string& pattern);
  ~OnigPattern();
  // Byte ranges of all non-empty matches, left to right.
  std::vector<std::pair<std::size_t, std::size_t>> matches(std::string_view s) const;

  void* re_ = nullptr;  // regex_t*
};

}  // namespace orvane
