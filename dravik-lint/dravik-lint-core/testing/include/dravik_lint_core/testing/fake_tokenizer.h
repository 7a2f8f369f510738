// A tokenizer for tests: one token per blank-separated word, features
// ["W", "*", ...]. A text containing "FAIL" fails. Counts its calls.
#pragma once

#include <string>
#include <string_view>

#include "dravik_shared/tokenizer.h"

namespace dravik_lint_core::testing {

class FakeTokenizer : public dravik_shared::Tokenizer {
 public:
  // name_ only views the given name, so the name must outlive the tokenizer. calls may be null;
  // otherwise every tokenize call is counted, failing ones included.
  explicit FakeTokenizer(std::string_view name = "test::FakeTokenizer", int* calls = nullptr)
      : name_(name), calls_(calls) {}
  std::string_view type_name() const override { return name_; }
  dravik_shared::TokenizeResult tokenize(std::string_view text) override {
    if (calls_) ++*calls_;
    if (text.find("FAIL") != std::string_view::npos) {
      return dravik_shared::TokenizerError::tokenize_error("boom");
    }
    std::vector<dravik_shared::Token> out;
    // i walks bytes and chars counts code points, blanks included, so each token gets both its
    // byte range and its char offset. For "甲 b", b gets byte_start 4 and char_offset 2.
    std::size_t i = 0, chars = 0;
    // One features vector is shared by every token of a call.
    auto features = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"W", "*", "*", "*", "*", "*", "*", "*", "*"});
    while (i < text.size()) {
      if (text[i] == ' ') {
        ++i;
        ++chars;
        continue;
      }
      std::size_t j = i;
      std::size_t start_chars = chars;
      while (j < text.size() && text[j] != ' ') {
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per
        // code point.
        if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) ++chars;
        ++j;
      }
      dravik_shared::Token t;
      t.surface = dravik_shared::make_shared_text(text.substr(i, j - i));
      t.features = features;
      t.index = out.size();
      t.char_offset = start_chars;
      t.byte_start = i;
      t.byte_end = j;
      out.push_back(t);
      i = j;
    }
    return out;
  }

 private:
  std::string_view name_;
  int* calls_;
};

}  // namespace dravik_lint_core::testing
