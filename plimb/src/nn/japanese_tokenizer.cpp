// Reading the Japanese tokenizer file and building the tokenizer.
#include "plimb/japanese_tokenizer.h"

#include <fstream>

#include "common/json/record.h"
#include "kovo_hash/sha256.h"
#include "try.h"

namespace kovo::plimb {

using json::field;
using json::Record;
using json::Tag;

// Maps each JSON key to the TagBigramRule member of the same name.
const Record<TagBigramRule>& json_record(Tag<TagBigramRule>) {
  static const Record<TagBigramRule> r("TagBigramRule", {
      field<&TagBigramRule::tag>("tag"),
      field<&TagBigramRule::next_tag>("next_tag"),
      field<&TagBigramRule::pos>("pos"),
      field<&TagBigramRule::next_pos>("next_pos"),
  });
  return r;
}

// The three tables are marked defaulted, so a configuration may leave them out; the other fields
// carry no such mark.
const Record<JapaneseTokenizerConfig>& json_record(Tag<JapaneseTokenizerConfig>) {
  static const Record<JapaneseTokenizerConfig> r("JapaneseTokenizerConfig", {
      field<&JapaneseTokenizerConfig::format_version>("format_version"),
      field<&JapaneseTokenizerConfig::language>("language"),
      field<&JapaneseTokenizerConfig::split_mode>("split_mode"),
      field<&JapaneseTokenizerConfig::config_path>("config_path"),
      field<&JapaneseTokenizerConfig::dictionary_path>("dictionary_path"),
      field<&JapaneseTokenizerConfig::sudachipy_version>("sudachipy_version"),
      field<&JapaneseTokenizerConfig::dictionary_version>("dictionary_version"),
      field<&JapaneseTokenizerConfig::dictionary_sha256>("dictionary_sha256"),
      field<&JapaneseTokenizerConfig::tag_map>("tag_map").defaulted(),
      field<&JapaneseTokenizerConfig::tag_orth_map>("tag_orth_map").defaulted(),
      field<&JapaneseTokenizerConfig::tag_bigram_map>("tag_bigram_map").defaulted(),
  });
  return r;
}

namespace {

using Error = JapaneseTokenizerError;
using Kind = JapaneseTokenizerError::Kind;

// Buffer size, 1 MiB, for streaming the dictionary through the hasher instead of reading it whole.
constexpr std::size_t kDigestChunk = 1'048'576;

Error make_error(Kind kind, std::string value = {}) {
  Error e;
  e.kind = kind;
  e.value = std::move(value);
  return e;
}

std::string path_text(const std::filesystem::path& p) { return p.string(); }

// Only ASCII letters are folded, so hex digests match in either case; all other bytes must be
// identical.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Each kind reads only the fields its producer fills: Alignment uses offset, UnsupportedFormat
// uses actual, DictionaryChecksum uses actual_digest and value, and the read errors use path and
// source. The trailing return covers values outside the listed enumerators.
std::string JapaneseTokenizerError::text() const {
  switch (kind) {
    case Kind::Json: return "Japanese tokenizer configuration is invalid JSON: " + json;
    case Kind::UnsupportedFormat:
      return "unsupported tokenizer format " + std::to_string(actual) + "; this runtime supports 1";
    case Kind::InvalidLanguage: return "Japanese tokenizer language must be \"ja\", got " + debug_quote(value);
    case Kind::InvalidSplitMode: return "invalid Sudachi split mode " + debug_quote(value);
    case Kind::UnsafePath: return "unsafe path in Japanese tokenizer bundle: " + debug_quote(value);
    case Kind::MissingFile: return "Japanese tokenizer bundle file does not exist: " + path_text(path);
    case Kind::ReadDictionary: return "could not read Sudachi dictionary " + path_text(path) + ": " + source;
    case Kind::DictionaryChecksum: return "Sudachi dictionary checksum is " + actual_digest + ", expected " + value;
    case Kind::ReadConfig:
      return "could not read Japanese tokenizer configuration " + path_text(path) + ": " + source;
    case Kind::SudachiInit: return "Sudachi initialization failed: " + value;
    case Kind::SudachiTokenize: return "Sudachi tokenization failed: " + value;
    case Kind::Alignment:
      return "Sudachi tokens cannot be aligned to input text at character offset " + std::to_string(offset);
    case Kind::MissingPos:
      return "Sudachi POS tag " + debug_quote(value) + " is absent from the exported spaCy mapping";
  }
  return {};
}

// On failure the parser's message, including its position, is kept in the json field.
Result<JapaneseTokenizerConfig, Error> read_japanese_tokenizer_config(std::string_view bytes) {
  json::Result<JapaneseTokenizerConfig> parsed = json::decode<JapaneseTokenizerConfig>(bytes);
  if (!parsed) {
    Error e = make_error(Kind::Json);
    e.json = parsed.error().message_with_position();
    return err(std::move(e));
  }
  return std::move(*parsed);
}

Result<std::filesystem::path, Error> resolve_bundle_path(const std::filesystem::path& bundle_dir,
                                                         std::string_view relative) {
  // Root, drive or share prefixes and parent parts could leave the bundle;
  // "." parts and plain names stay inside it.
  const bool leading_separator = !relative.empty() && (relative.front() == '/' || relative.front() == '\\');
  // Matches a letter followed by ':', such as "C:", whatever follows it.
  const bool drive = relative.size() >= 2 && relative[1] == ':' &&
                     ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'));
  bool parent = false;
  std::size_t start = 0;
  // Splits on both '/' and '\\'. Because the loop runs while start <= size, the part after the
  // last separator is checked too. For example, "dict/../x" and "a\\.." both set parent.
  while (start <= relative.size()) {
    std::size_t stop = relative.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = relative.size();
    if (relative.substr(start, stop - start) == "..") parent = true;
    start = stop + 1;
  }
  if (leading_separator || drive || parent) return err(make_error(Kind::UnsafePath, std::string(relative)));
  // An empty relative path names the bundle directory itself.
  if (relative.empty()) return bundle_dir;
  return bundle_dir / std::filesystem::path(std::string(relative));
}

Result<std::string, Error> file_sha256_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto read_error = [&](const char* what) {
    Error e = make_error(Kind::ReadDictionary);
    e.path = path;
    e.source = what;
    return e;
  };
  if (!in) return err(read_error("cannot open the file"));
  kovo::hash::Sha256Hasher hasher;
  std::vector<char> buffer(kDigestChunk);
  // The final short read sets eof, but its gcount bytes are still hashed before the loop ends.
  // Only bad() is reported as a read error.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (in.bad()) return err(read_error("read failed"));
  }
  return kovo::hash::to_hex(hasher.finish());
}

// In this base version every tag counts as the dictionary's own, so holds_own_tag is true whenever
// any table has an entry.
bool JapaneseDictionary::is_own_tag(std::string_view) const { return true; }

// The base version returns the raw fields unchanged.
std::vector<std::string> JapaneseDictionary::bundle_pos_fields(const Morpheme& morpheme) const {
  return morpheme.pos_fields;
}

namespace {

// Whether any key of the tokenizer's tables is a tag only its analyser has.
bool holds_own_tag(const JapaneseTokenizer& tokenizer) {
  const JapaneseDictionary& dictionary = *tokenizer.dictionary;
  for (const auto& entry : tokenizer.tag_map) {
    if (dictionary.is_own_tag(entry.first)) return true;
  }
  for (const auto& entry : tokenizer.tag_orth_map) {
    if (dictionary.is_own_tag(entry.first)) return true;
  }
  // A bigram key counts when either tag of its pair is an own tag.
  for (const auto& entry : tokenizer.bigrams) {
    if (dictionary.is_own_tag(entry.first.first) || dictionary.is_own_tag(entry.first.second)) return true;
  }
  return false;
}

}  // namespace

// Steps run in a fixed order, and the first failure is returned: parse, check format version and
// language, read the split mode, resolve both paths and check that they are regular files, verify
// the optional checksum, load the dictionary, then move the tables in.
Result<std::shared_ptr<const JapaneseTokenizer>, Error> build_japanese_tokenizer(
    const std::filesystem::path& bundle_dir, std::string_view bytes, const JapaneseAnalyser& analyser) {
  auto parsed = read_japanese_tokenizer_config(bytes);
  if (!parsed) return err(parsed.error());
  JapaneseTokenizerConfig& config = *parsed;
  if (config.format_version != 1) {
    Error e = make_error(Kind::UnsupportedFormat);
    e.actual = config.format_version;
    return err(std::move(e));
  }
  if (config.language != "ja") return err(make_error(Kind::InvalidLanguage, config.language));
  // A missing split_mode means A. Only A, B or C in either case is accepted.
  const std::string mode_text = config.split_mode.value_or("A");
  SplitMode mode = SplitMode::A;
  if (mode_text == "A" || mode_text == "a") {
    mode = SplitMode::A;
  } else if (mode_text == "B" || mode_text == "b") {
    mode = SplitMode::B;
  } else if (mode_text == "C" || mode_text == "c") {
    mode = SplitMode::C;
  } else {
    return err(make_error(Kind::InvalidSplitMode, mode_text));
  }
  auto config_path = resolve_bundle_path(bundle_dir, config.config_path);
  if (!config_path) return err(config_path.error());
  auto dictionary_path = resolve_bundle_path(bundle_dir, config.dictionary_path);
  if (!dictionary_path) return err(dictionary_path.error());
  // is_regular_file is given an error_code, so a failed status query reports MissingFile instead
  // of throwing.
  for (const std::filesystem::path& p : {*config_path, *dictionary_path}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) {
      Error e = make_error(Kind::MissingFile);
      e.path = p;
      return err(std::move(e));
    }
  }
  // The checksum is verified only when one is configured, and always before the analyser loads the
  // file.
  if (config.dictionary_sha256) {
    auto digest = file_sha256_hex(*dictionary_path);
    if (!digest) return err(digest.error());
    if (!equal_ignoring_ascii_case(*digest, *config.dictionary_sha256)) {
      Error e = make_error(Kind::DictionaryChecksum, *config.dictionary_sha256);
      e.actual_digest = *digest;
      return err(std::move(e));
    }
  }
  auto dictionary = analyser.load(*config_path, *dictionary_path);
  if (!dictionary) {
    const JapaneseAnalyser::LoadError& failure = dictionary.error();
    // Failures flagged as I/O are reported against the configuration path; every other load
    // failure becomes SudachiInit.
    if (failure.io) {
      Error e = make_error(Kind::ReadConfig);
      e.path = *config_path;
      e.source = failure.text;
      return err(std::move(e));
    }
    return err(make_error(Kind::SudachiInit, failure.text));
  }
  auto tokenizer = std::make_shared<JapaneseTokenizer>();
  tokenizer->dictionary = std::move(*dictionary);
  tokenizer->tag_map = std::move(config.tag_map);
  tokenizer->tag_orth_map = std::move(config.tag_orth_map);
  // The later rule for one pair wins.
  for (TagBigramRule& rule : config.tag_bigram_map) {
    // The tag strings are moved into the key; pos and next_pos are copied as a pair.
    tokenizer->bigrams[{std::move(rule.tag), std::move(rule.next_tag)}] = {rule.pos, rule.next_pos};
  }
  tokenizer->split_mode = mode;
  // bundle_tags is on only when no table key is an own tag. tokenize_japanese then translates each
  // morpheme's fields with bundle_pos_fields before it looks up tags.
  tokenizer->bundle_tags = !holds_own_tag(*tokenizer);
  return std::shared_ptr<const JapaneseTokenizer>(std::move(tokenizer));
}

}  // namespace kovo::plimb
