// PerceptronTagger: greedy left-to-right averaged-perceptron part-of-speech
// tagger (Penn Treebank tags). A dictionary of words answers directly; every
// other word is tagged by summing the weights of fourteen context features.
//
// Ownership: owns its model. Thread safety: read-only after load; any number
// of threads may tag at once.
//
//   auto t = PerceptronTagger::load(classes_text, weights_json, tags_json);
//   if (!t.ok()) return t.error();           // names the document at fault
//   std::vector<std::string> tags = t.value().tag({"The", "cats", "."});
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace english_tokenizer {

class PerceptronTagger {
 public:
  class LoadResult;

  // classes: one tag per line (CR LF separated); weights: JSON object of
  // feature -> {tag: weight}; tags: JSON object of word -> tag. Malformed data
  // is an error value naming the document.
  static LoadResult load(std::string_view classes, std::string_view weights_json,
                         std::string_view tags_json);

  std::vector<std::string> tag(const std::vector<std::string>& words) const;

  const std::vector<std::string>& classes() const { return classes_; }
  std::size_t feature_count() const { return weights_.size(); }

 private:
  std::vector<std::string> classes_;
  std::unordered_map<std::string, std::vector<float>> weights_;
  std::unordered_map<std::string, std::string> tag_dictionary_;
};

class PerceptronTagger::LoadResult {
 public:
  LoadResult(PerceptronTagger t) : v_(std::move(t)) {}
  LoadResult(std::string error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  PerceptronTagger& value() { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<PerceptronTagger, std::string> v_;
};

// The word as it enters the context: "!HYPHEN", "!YEAR", "!DIGITS" or itself.
std::string normalize_word(std::string_view word);

// The fourteen feature texts of word i (prev and prev2 are the last two tags).
std::vector<std::string> word_features(std::size_t i, std::string_view word,
                                       const std::vector<std::string>& context,
                                       std::string_view prev, std::string_view prev2);

}  // namespace english_tokenizer
