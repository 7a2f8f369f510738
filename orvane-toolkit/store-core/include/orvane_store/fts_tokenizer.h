// Turns texts into full-text terms for the SQLite store, the same way on the
// write side (index_text) and the query side (tokenize).
//
// Runs of kana and kanji give overlapping two-character terms, runs of other
// letters and digits one lower-cased term each; everything else separates.
// NfkcTokenizer normalises to NFKC first; stores use it around a
// BigramTokenizer (make_store_tokenizer()).
//
// Thread safety: implementations are immutable; share them freely.
//
//   auto tok = orvane::make_store_tokenizer();
//   tok->tokenize("日本語");    // {"日本", "本語"}
//   tok->index_text("ABC日本");  // "abc 日本"
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class FtsTokenizer {
 public:
  virtual ~FtsTokenizer() = default;
  virtual std::vector<std::string> tokenize(std::string_view text) const = 0;
  // The terms of tokenize() joined with single blanks.
  std::string index_text(std::string_view text) const;
};

class BigramTokenizer final : public FtsTokenizer {
 public:
  std::vector<std::string> tokenize(std::string_view text) const override;
};

class NfkcTokenizer final : public FtsTokenizer {
 public:
  explicit NfkcTokenizer(std::shared_ptr<const FtsTokenizer> inner) : inner_(std::move(inner)) {}
  std::vector<std::string> tokenize(std::string_view text) const override;

 private:
  std::shared_ptr<const FtsTokenizer> inner_;
};

// An NfkcTokenizer over a BigramTokenizer.
std::shared_ptr<const FtsTokenizer> make_store_tokenizer();

}  // namespace orvane
