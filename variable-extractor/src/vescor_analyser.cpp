#include "variable_extractor/vescor_analyser.h"

#include <fstream>
#include <sstream>

#include "mecab_dict/mecab_dict.h"
#include "vescor/vescor.h"

namespace variable_extractor {

namespace {

using kovo::plimb::Morpheme;
using kovo::plimb::Result;
using kovo::plimb::SplitMode;

constexpr std::string_view kVescorMagic = "VSCDIC02";
// The input bound of the analyser the bundles are built for; longer texts fail
// the same way here.
constexpr std::size_t kMaxAnalysedBytes = 49'149;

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
  explicit VescorDictionary(VescorDictionaryHandle* handle) : handle_(handle) {}
  ~VescorDictionary() override { vescor_free_dictionary(handle_); }
  VescorDictionary(const VescorDictionary&) = delete;
  VescorDictionary& operator=(const VescorDictionary&) = delete;

  Result<std::vector<Morpheme>, std::string> analyse(std::string_view text, SplitMode) const override {
    if (text.size() > kMaxAnalysedBytes) {
      return kovo::plimb::err("Input is too long, it can't be more than " + std::to_string(kMaxAnalysedBytes) +
                              " bytes, was " + std::to_string(text.size()));
    }
    VescorWorkerHandle* worker = vescor_new_worker(handle_);
    if (worker == nullptr) return kovo::plimb::err(std::string(vescor_last_error()));
    std::vector<Morpheme> out;
    if (vescor_tokenize(worker, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != 0) {
      std::string failure = vescor_last_error();
      vescor_free_worker(worker);
      return kovo::plimb::err(std::move(failure));
    }
    const uint64_t count = vescor_token_count(worker);
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      Morpheme m;
      m.begin = vescor_token_start(worker, i);
      m.end = vescor_token_end(worker, i);
      const std::string_view feature(reinterpret_cast<const char*>(vescor_feature(worker, i)),
                                     vescor_feature_len(worker, i));
      // IPADIC: four POS fields, conjugation type and form, base form,
      // reading, pronunciation.
      std::vector<std::string> fields = split_csv(feature);
      if (m.end <= text.size() && m.begin <= m.end) m.dictionary_surface = std::string(text.substr(m.begin, m.end - m.begin));
      if (fields.size() > 6 && fields[6] != "*") m.dictionary_form = fields[6];
      if (fields.size() > 7 && fields[7] != "*") m.reading_form = fields[7];
      fields.resize(std::min<std::size_t>(fields.size(), 6));
      m.pos_fields = std::move(fields);
      out.push_back(std::move(m));
    }
    vescor_free_worker(worker);
    return out;
  }

 private:
  VescorDictionaryHandle* handle_;
};

bool is_vescor_dictionary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic(kVescorMagic.size(), '\0');
  in.read(magic.data(), static_cast<std::streamsize>(magic.size()));
  return in && magic == kVescorMagic;
}

}  // namespace

Result<std::shared_ptr<const kovo::plimb::JapaneseDictionary>, VescorAnalyser::LoadError> VescorAnalyser::load(
    const std::filesystem::path& config_path, const std::filesystem::path& dictionary_path) const {
  if (!std::ifstream(config_path, std::ios::binary)) {
    return kovo::plimb::err(LoadError{true, "cannot open the file"});
  }
  std::filesystem::path dictionary = dictionary_path;
  if (!is_vescor_dictionary(dictionary)) {
    auto embedded = mecab_dict::materialize_mecab_dictionary();
    if (!embedded.ok()) return kovo::plimb::err(LoadError{false, embedded.error().display_text()});
    dictionary = embedded.value();
  }
  VescorDictionaryHandle* handle = vescor_load_dictionary_file(dictionary.string().c_str());
  if (handle == nullptr) return kovo::plimb::err(LoadError{false, std::string(vescor_last_error())});
  return std::shared_ptr<const kovo::plimb::JapaneseDictionary>(std::make_shared<VescorDictionary>(handle));
}

}  // namespace variable_extractor
