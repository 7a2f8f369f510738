/*
 * Adapts the vescor morphological analyser to the kovo::plimb JapaneseDictionary interface using
 * IPADIC features. load checks that the config file opens and uses the given dictionary when it
 * begins with the vescor magic bytes. Otherwise it uses the embedded dictionary that mecab_dict
 * writes out, then wraps the loaded dictionary in a VescorDictionary. analyse tokenises with a
 * fresh vescor::Worker over that shared dictionary and turns each token's CSV feature string into
 * a Morpheme.
 */
#include "variable_extractor/vescor_analyser.h"

#include <fstream>
#include <sstream>

#include "ipadic_tags.h"
#include "mecab_dict/mecab_dict.h"
#include "vescor/analyser.h"

namespace variable_extractor {

namespace {

using kovo::plimb::Morpheme;
using kovo::plimb::Result;
using kovo::plimb::SplitMode;

constexpr std::string_view kVescorMagic = "VSCDIC02";
// The input bound of the analyser the bundles are built for; longer texts fail
// the same way here.
constexpr std::size_t kMaxAnalysedBytes = 49'149;

// Splits on every comma, with no quoting. An empty string yields one empty field, "a,,b" yields
// three, and a trailing comma yields a final empty field, which the start <= size loop keeps.
std::vector<std::string> split_csv(std::string_view feature) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= feature.size()) {
    std::size_t comma = feature.find(',', start);
    if (comma == std::string_view::npos) comma = feature.size();
    fields.emplace_back(feature.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

class VescorDictionary : public kovo::plimb::JapaneseDictionary {
 public:
  explicit VescorDictionary(vescor::Dictionary dictionary) : dictionary_(std::move(dictionary)) {}

  bool is_own_tag(std::string_view tag) const override { return is_ipadic_only_tag(tag); }

  std::vector<std::string> bundle_pos_fields(const Morpheme& morpheme) const override {
    return bundle_pos_fields_of_ipadic(morpheme.pos_fields);
  }

  Result<std::vector<Morpheme>, std::string> analyse(std::string_view text, SplitMode) const override {
    // A text over the bound fails before any tokenising, with an error naming both sizes.
    if (text.size() > kMaxAnalysedBytes) {
      return kovo::plimb::err("Input is too long, it can't be more than " + std::to_string(kMaxAnalysedBytes) +
                              " bytes, was " + std::to_string(text.size()));
    }
    // A Worker is created for each call; only the dictionary is kept between calls.
    vescor::Worker worker(dictionary_);
    const auto tokens = worker.tokenize(text);
    if (!tokens) return kovo::plimb::err(tokens.error().text());
    std::vector<Morpheme> out;
    out.reserve(tokens->size());
    for (const vescor::TokenSpan& token : *tokens) {
      Morpheme m;
      m.begin = token.start;
      m.end = token.end;
      // IPADIC: four POS fields, conjugation type and form, base form,
      // reading, pronunciation.
      std::vector<std::string> fields = split_csv(token.feature);
      // The surface is copied only when the token span lies inside the text.
      if (m.end <= text.size() && m.begin <= m.end) m.dictionary_surface = std::string(text.substr(m.begin, m.end - m.begin));
      // Index 6 is the base form and index 7 the reading. A "*" marks an absent value and leaves
      // the optional unset.
      if (fields.size() > 6 && fields[6] != "*") m.dictionary_form = fields[6];
      if (fields.size() > 7 && fields[7] != "*") m.reading_form = fields[7];
      // Only the first six fields, the POS and conjugation fields, remain as pos_fields.
      fields.resize(std::min<std::size_t>(fields.size(), 6));
      m.pos_fields = std::move(fields);
      out.push_back(std::move(m));
    }
    return out;
  }

 private:
  vescor::Dictionary dictionary_;
};

// A file shorter than the magic, or one that does not open, fails the read and counts as not a
// vescor dictionary.
bool is_vescor_dictionary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic(kVescorMagic.size(), '\0');
  in.read(magic.data(), static_cast<std::streamsize>(magic.size()));
  return in && magic == kVescorMagic;
}

}  // namespace

Result<std::shared_ptr<const kovo::plimb::JapaneseDictionary>, VescorAnalyser::LoadError> VescorAnalyser::load(
    const std::filesystem::path& config_path, const std::filesystem::path& dictionary_path) const {
  // The config file is only checked for opening. Among load's failures, only this one sets the
  // LoadError flag to true.
  if (!std::ifstream(config_path, std::ios::binary)) {
    return kovo::plimb::err(LoadError{true, "cannot open the file"});
  }
  std::filesystem::path dictionary = dictionary_path;
  // A dictionary path without the magic, including one that does not open, falls back to the
  // embedded dictionary.
  if (!is_vescor_dictionary(dictionary)) {
    auto embedded = mecab_dict::materialize_mecab_dictionary();
    if (!embedded.ok()) return kovo::plimb::err(LoadError{false, embedded.error().display_text()});
    dictionary = embedded.value();
  }
  // Load errors from either dictionary source are returned with the flag false.
  auto loaded = vescor::Dictionary::load_file(dictionary.string());
  if (!loaded) return kovo::plimb::err(LoadError{false, loaded.error().text()});
  return std::shared_ptr<const kovo::plimb::JapaneseDictionary>(
      std::make_shared<VescorDictionary>(std::move(loaded).value()));
}

}  // namespace variable_extractor
