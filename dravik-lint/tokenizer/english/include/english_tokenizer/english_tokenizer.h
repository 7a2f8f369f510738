// EnglishTokenizer: splits English text into runs of word characters and
// single punctuation characters (white space dropped), with the lower-case
// singular base form in feature 6 and, when a tagger is given, the
// part-of-speech tag in feature 0. Every other feature is "*".
//
// Ownership: owns its tagger (if any). Thread safety: tokenize() may run on
// many threads at once; the base-form cache is process-wide behind a lock.
//
//   auto tok = std::make_unique<EnglishTokenizer>(false, true);
//   dravik_shared::TokenizeResult r = tok->tokenize("Hello, world!");
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dravik_shared/tokenizer.h"
#include "english_tokenizer/perceptron_tagger.h"

namespace english_tokenizer {

inline constexpr std::size_t kBaseFormCacheCapacity = 4096;

class EnglishTokenizer : public dravik_shared::Tokenizer {
 public:
  // The program ships no tagger model, so tagging needs one handed in; with
  // pos_tagging on and no tagger, tokens carry no tag.
  EnglishTokenizer(bool pos_tagging, bool base_forms,
                   std::optional<PerceptronTagger> tagger = std::nullopt);

  std::string_view type_name() const override { return "english_tokenizer::EnglishTokenizer"; }
  dravik_shared::TokenizeResult tokenize(std::string_view text) override;

 private:
  std::optional<PerceptronTagger> tagger_;
  bool pos_tagging_;
  bool base_forms_;
};

// The base form of a lower-cased piece through the process-wide cache.
std::string base_form_cached(const std::string& lower_piece);

}  // namespace english_tokenizer
