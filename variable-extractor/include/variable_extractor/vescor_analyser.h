// The Japanese analyser of the pipeline's tokenizer over the project's own
// engine (vescor) with the embedded IPADIC dictionary.
//
// What it gives differs from the analyser that published bundles are built
// for: IPADIC's segmentation (words are cut where IPADIC cuts them) and
// part-of-speech names ("名詞-一般"); a bundle whose POS tables hold none of
// the names only IPADIC has gets them translated into the bundle's tag set
// ("名詞-普通名詞-一般"), the nearest class where IPADIC's classes are finer
// or cut differently, not the other analyser's own choice for the word, with
// the conjugation fields (the "Inflection=" feature) left in IPADIC's terms.
// Further: one segmentation whatever the split mode, no normalized form (the
// surface stands in), and the bundle's own system dictionary is not read:
// the configuration file must be readable, and the dictionary file is loaded
// only when it is a vescor dictionary; otherwise the embedded IPADIC serves.
//
// Thread safety: load() and the dictionaries it returns may be used from any
// number of threads; each analysis has its own worker.
#pragma once

#include "plimb/japanese_tokenizer.h"

namespace variable_extractor {

class VescorAnalyser : public kovo::plimb::JapaneseAnalyser {
 public:
  kovo::plimb::Result<std::shared_ptr<const kovo::plimb::JapaneseDictionary>, LoadError> load(
      const std::filesystem::path& config_path, const std::filesystem::path& dictionary_path) const override;
};

}  // namespace variable_extractor
