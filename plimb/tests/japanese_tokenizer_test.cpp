/*
 * Drives build_japanese_tokenizer and tokenize_japanese through a scripted analyser whose
 * dictionary splits text at blanks. Each test makes a temporary bundle directory holding the two
 * files the config names. A test then builds a tokenizer from a JSON config string and tokenizes
 * short texts. The cases check the order of config checks and how blank morphemes become
 * whitespace flags or gap tokens. They also cover how tag_map and tag_bigram_map set
 * part-of-speech ids.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kovo_hash/sha256.h"
#include "plimb/japanese_tokenizer.h"

namespace kovo::plimb {
namespace {

namespace fs = std::filesystem;

// Splits the text at blanks and at "|" marks the test writes into its word
// list; every word gets the tag of its first character's class.
class ScriptedDictionary : public JapaneseDictionary {
 public:
  Result<std::vector<Morpheme>, std::string> analyse(std::string_view text, SplitMode) const override {
    // The length cap lets the tokenizing test see an analyser error surface as SudachiTokenize:
    // 49'150 bytes fails.
    if (text.size() > 49'149) return err(std::string("Input is too long"));
    std::vector<Morpheme> out;
    std::size_t i = 0;
    while (i < text.size()) {
      Morpheme m;
      m.begin = i;
      // Each space is its own "空白" morpheme, so a run of blanks reaches the tokenizer as several
      // morphemes it must merge.
      if (text[i] == ' ') {
        m.end = i + 1;
        m.pos_fields = {"空白", "*", "*", "*", "*", "*"};
      } else {
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        m.end = j;
        // The tag is T1 when the word starts with 'X', else T2. The fifth field and the reading
        // feed the morph string, where '=' and '|' become '_'.
        m.pos_fields = {std::string(text.substr(i, 1)) == "X" ? "T1" : "T2", "*", "*", "*", "活用", "*"};
        m.reading_form = "R1=R2|R3";
      }
      m.dictionary_surface = std::string(text.substr(m.begin, m.end - m.begin));
      out.push_back(std::move(m));
      i = m.end;
    }
    return out;
  }
};

class ScriptedAnalyser : public JapaneseAnalyser {
 public:
  Result<std::shared_ptr<const JapaneseDictionary>, LoadError> load(const fs::path&, const fs::path&) const override {
    // Ignores both paths, so any file checks seen in the tests come from the build itself.
    return std::shared_ptr<const JapaneseDictionary>(std::make_shared<ScriptedDictionary>());
  }
};

// mkdtemp fills in the XXXXXX suffix. The dictionary file's content "dictionary" is the text whose
// SHA-256 the checksum cases compare. The whole directory is removed on destruction.
class Bundle {
 public:
  Bundle() {
    std::string templ = (fs::temp_directory_path() / "plimb-ja-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
    std::ofstream(dir_ / "sudachi.json") << "{}";
    std::ofstream(dir_ / "system.dic") << "dictionary";
  }
  ~Bundle() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Builds a valid format-1 config. extra is spliced before the closing brace, so it can add keys or
// repeat one. Tag ids 103 and 100 are the fixed symbol ids for SPACE and VERB.
std::string config(const std::string& extra = "", const std::string& lang = "ja") {
  return R"({"format_version":1,"language":")" + lang +
         R"(","config_path":"sudachi.json","dictionary_path":"system.dic","tag_map":{"空白":103,"T1":92,"T2":100})" +
         extra + "}";
}

TEST(JapaneseTokenizer, BuildChecksInOrder) {
  Bundle bundle;
  ScriptedAnalyser analyser;
  const std::string digest = kovo::hash::to_hex(kovo::hash::sha256("dictionary"));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each entry may carry several faults, but only the first check reports. Format version goes
  // before language, language before split mode, and paths before existence. An empty config_path
  // resolves to the bundle directory itself, which fails the file check. The trailing space in the
  // checksum makes it mismatch, and the message shows the computed digest first.
  const std::pair<std::string, std::string> failing[] = {
      {R"({"format_version":2,"language":"JA","config_path":"a","dictionary_path":"b","split_mode":"AB"})",
       "unsupported tokenizer format 2; this runtime supports 1"},
      {config("", "JA"), "Japanese tokenizer language must be \"ja\", got \"JA\""},
      {config(R"(,"split_mode":"AB")"), "invalid Sudachi split mode \"AB\""},
      {R"({"format_version":1,"language":"ja","config_path":"../conf.json","dictionary_path":"x"})",
       "unsafe path in Japanese tokenizer bundle: \"../conf.json\""},
      {R"({"format_version":1,"language":"ja","config_path":"C:conf.json","dictionary_path":"x"})",
       "unsafe path in Japanese tokenizer bundle: \"C:conf.json\""},
      {R"({"format_version":1,"language":"ja","config_path":"","dictionary_path":"x"})",
       "Japanese tokenizer bundle file does not exist: " + bundle.dir().string()},
      {config(R"(,"dictionary_sha256":")" + digest + R"( ")"),
       "Sudachi dictionary checksum is " + digest + ", expected " + digest + " "},
  };
  for (const auto& [file, text] : failing) {
    auto built = build_japanese_tokenizer(bundle.dir(), file, analyser);
    ASSERT_FALSE(built.ok()) << file;
    EXPECT_EQ(built.error().text(), text);
  }
  // An uppercase hex digest is accepted, so the comparison ignores case.
  EXPECT_TRUE(build_japanese_tokenizer(bundle.dir(), config(R"(,"dictionary_sha256":")" + upper + "\""), analyser).ok());
  // A lowercase split mode is accepted and unknown keys are ignored.
  EXPECT_TRUE(build_japanese_tokenizer(bundle.dir(), config(R"(,"split_mode":"b","unknown":[1])"), analyser).ok());
  // A repeated "language" key is rejected as a JSON error.
  EXPECT_EQ(build_japanese_tokenizer(bundle.dir(), config(R"(,"language":"ja")"), analyser).error().kind,
            JapaneseTokenizerError::Kind::Json);
  auto resolved = resolve_bundle_path(bundle.dir(), "./conf.json");
  ASSERT_TRUE(resolved.ok());
}

TEST(JapaneseTokenizer, BlanksBecomeFlagsOrGapTokens) {
  Bundle bundle;
  ScriptedAnalyser analyser;
  auto built = build_japanese_tokenizer(bundle.dir(), config(), analyser);
  ASSERT_TRUE(built.ok()) << built.error().text();
  const JapaneseTokenizer& tokenizer = **built;

  // A single blank becomes the whitespace flag of "A", so "B" keeps its own offset 2. pos 100
  // comes from T2 in tag_map.
  auto one = tokenize_japanese(tokenizer, "A B");
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 2u);
  EXPECT_TRUE((*one)[0].whitespace);
  EXPECT_EQ((*one)[1].idx, 2u);
  EXPECT_EQ((*one)[0].pos, 100u);
  EXPECT_EQ((*one)[0].morph, symbol_id("Inflection=活用|Reading=R1_R2_R3"));

  // The first of two blanks goes to "A"'s flag and the second becomes a gap token. Its morph 456
  // is the fixed id of "_".
  auto two = tokenize_japanese(tokenizer, "A  B");
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->size(), 3u);
  EXPECT_EQ((*two)[1].text, " ");
  EXPECT_EQ((*two)[1].idx, 2u);
  EXPECT_EQ((*two)[1].tag, symbol_id("空白"));
  EXPECT_EQ((*two)[1].morph, 456u);
  EXPECT_EQ((*two)[2].idx, 3u);

  // A text of only blanks collapses into one token holding all three. Empty text gives no tokens.
  auto blanks = tokenize_japanese(tokenizer, "   ");
  ASSERT_TRUE(blanks.ok());
  ASSERT_EQ(blanks->size(), 1u);
  EXPECT_EQ((*blanks)[0].text, "   ");
  EXPECT_TRUE(tokenize_japanese(tokenizer, "")->empty());
  EXPECT_EQ(tokenize_japanese(tokenizer, std::string(49'150, 'a')).error().kind,
            JapaneseTokenizerError::Kind::SudachiTokenize);
}

TEST(JapaneseTokenizer, BigramRulesAndMissingTags) {
  Bundle bundle;
  ScriptedAnalyser analyser;
  // Two rules name the same tag pair. "X" keeps its tag_map value 92, and the next token's 100 is
  // checked below.
  auto built = build_japanese_tokenizer(
      bundle.dir(),
      config(R"(,"tag_bigram_map":[{"tag":"T1","next_tag":"空白","next_pos":7},{"tag":"T1","next_tag":"空白","next_pos":100}])"),
      analyser);
  ASSERT_TRUE(built.ok());
  auto doc = tokenize_japanese(**built, "X B");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)[0].pos, 92u);
  EXPECT_EQ((*doc)[1].pos, 100u);  // the later rule for the pair, without a lookup

  // A tag_map without "空白" still builds. The missing tag only fails once a gap token needs it.
  auto no_space = build_japanese_tokenizer(
      bundle.dir(),
      R"({"format_version":1,"language":"ja","config_path":"sudachi.json","dictionary_path":"system.dic","tag_map":{"T2":100}})",
      analyser);
  ASSERT_TRUE(no_space.ok());
  EXPECT_EQ(tokenize_japanese(**no_space, "A  B").error().text(),
            "Sudachi POS tag \"空白\" is absent from the exported spaCy mapping");
}

}  // namespace
}  // namespace kovo::plimb
