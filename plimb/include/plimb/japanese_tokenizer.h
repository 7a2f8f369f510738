// The Japanese tokenizer of a pipeline bundle: a JSON tokenizer file names a
// configuration file and a system dictionary of the Japanese analyser, a split
// mode and three tables that turn the analyser's part-of-speech tags into the
// pipeline's POS ids.
//
// The analyser itself sits behind JapaneseAnalyser, so the tokenizer does not
// depend on one engine:
//
//   auto built = build_japanese_tokenizer(bundle_dir, file_bytes, analyser);
//   if (!built) log(built.error().text());
//   auto tokens = tokenize_japanese(*built.value(), "東京都に住む");
//
// A built tokenizer is immutable; any number of threads may tokenise with it
// at once (each call makes its own analysis state; the dictionary is shared
// through a reference-counted handle).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/error.h"
#include "plimb/doc.h"
#include "plimb/pipeline.h"
#include "plimb/result.h"

namespace kovo::plimb {

enum class SplitMode : uint8_t { A, B, C };

// One morpheme as the analyser reports it.
struct Morpheme {
  std::size_t begin = 0;  // byte range in the analysed text
  std::size_t end = 0;
  std::vector<std::string> pos_fields;  // the grammar's fields for its POS id
  std::string dictionary_form;
  std::string normalized_form;
  std::string reading_form;
  std::string dictionary_surface;  // the word's surface form in the dictionary
};

// A loaded dictionary that several analyses may share.
class JapaneseDictionary {
 public:
  virtual ~JapaneseDictionary() = default;
  // The best segmentation of `text` in `mode`, or the analyser's error text.
  virtual Result<std::vector<Morpheme>, std::string> analyse(std::string_view text, SplitMode mode) const = 0;

  // Bundles key their POS tables by the tag set of the analyser they were
  // exported with. An analyser with a tag set of its own tells here which
  // tags only it has, and gives a morpheme's fields in the bundles' tag set;
  // a bundle whose tables hold none of the tags only it has then gets the
  // translated fields. The defaults are those of an analyser that gives the
  // bundles' tags itself.
  virtual bool is_own_tag(std::string_view tag) const;
  virtual std::vector<std::string> bundle_pos_fields(const Morpheme& morpheme) const;
};

// The analyser engine: reads its configuration file and loads the system
// dictionary named by the bundle (which replaces the configuration's own).
class JapaneseAnalyser {
 public:
  struct LoadError {
    bool io = false;  // the configuration file could not be read
    std::string text;
  };
  virtual ~JapaneseAnalyser() = default;
  virtual Result<std::shared_ptr<const JapaneseDictionary>, LoadError> load(
      const std::filesystem::path& config_path, const std::filesystem::path& dictionary_path) const = 0;
};

struct TagBigramRule {
  std::string tag;
  std::string next_tag;
  std::optional<uint64_t> pos;
  std::optional<uint64_t> next_pos;
};

struct JapaneseTokenizerConfig {
  uint32_t format_version = 0;
  std::string language;
  std::optional<std::string> split_mode;
  std::string config_path;
  std::string dictionary_path;
  std::optional<std::string> sudachipy_version;
  std::optional<std::string> dictionary_version;
  std::optional<std::string> dictionary_sha256;
  std::map<std::string, uint64_t> tag_map;
  std::map<std::string, std::map<std::string, uint64_t>> tag_orth_map;
  std::vector<TagBigramRule> tag_bigram_map;
};

struct JapaneseTokenizerError {
  enum class Kind {
    Json,
    UnsupportedFormat,
    InvalidLanguage,
    InvalidSplitMode,
    UnsafePath,
    MissingFile,
    ReadDictionary,
    DictionaryChecksum,
    ReadConfig,
    SudachiInit,
    SudachiTokenize,
    Alignment,
    MissingPos,
  };
  Kind kind = Kind::Json;
  std::string json;        // Json: the reader's message
  uint32_t actual = 0;     // UnsupportedFormat
  std::string value;       // language, split mode, unsafe path, tag, analyser text, expected digest
  std::string actual_digest;
  std::filesystem::path path;
  std::string source;      // the I/O error text
  uint64_t offset = 0;     // Alignment
  std::string text() const;
};

struct JapaneseTokenizer {
  std::shared_ptr<const JapaneseDictionary> dictionary;
  std::map<std::string, uint64_t> tag_map;
  std::map<std::string, std::map<std::string, uint64_t>> tag_orth_map;
  std::map<std::pair<std::string, std::string>, std::pair<std::optional<uint64_t>, std::optional<uint64_t>>> bigrams;
  SplitMode split_mode = SplitMode::A;
  // The tables hold none of the tags only the analyser has: tokens take the
  // tags of JapaneseDictionary::bundle_pos_fields.
  bool bundle_tags = false;
};

Result<JapaneseTokenizerConfig, JapaneseTokenizerError> read_japanese_tokenizer_config(std::string_view bytes);
Result<std::shared_ptr<const JapaneseTokenizer>, JapaneseTokenizerError> build_japanese_tokenizer(
    const std::filesystem::path& bundle_dir, std::string_view bytes, const JapaneseAnalyser& analyser);
Result<std::filesystem::path, JapaneseTokenizerError> resolve_bundle_path(const std::filesystem::path& bundle_dir,
                                                                         std::string_view relative);
Result<std::string, JapaneseTokenizerError> file_sha256_hex(const std::filesystem::path& path);

Result<Doc, JapaneseTokenizerError> tokenize_japanese(const JapaneseTokenizer& tokenizer, std::string_view text);
Result<std::pair<uint64_t, std::optional<uint64_t>>, JapaneseTokenizerError> resolve_pos(
    const JapaneseTokenizer& tokenizer, std::string_view orth, std::string_view tag,
    std::optional<std::string_view> next_tag);
bool is_white_space_text(std::string_view text);

// The builder for TokenizerBackends::japanese over `analyser` (which must
// outlive every tokenizer built).
std::function<Result<std::shared_ptr<const PipelineTokenizer>, std::string>(const std::filesystem::path&,
                                                                            std::string_view)>
japanese_tokenizer_backend(std::shared_ptr<const JapaneseAnalyser> analyser);

}  // namespace kovo::plimb
