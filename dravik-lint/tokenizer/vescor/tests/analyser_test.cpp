// The C++ interface: loaders with their error texts, a worker's tokens as
// views, and the word count beside them.
#include "vescor/analyser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_dictionaries.h"

namespace vescor {
namespace {

using testing::write_temp;

// The matrix source holds only its header, so every connection cost is zero.
SourcePaths write_sources(const std::string& name, const std::string& lexicon) {
  return SourcePaths{write_temp(name + ".csv", lexicon), write_temp(name + ".matrix.def", "6 6\n"),
                     write_temp(name + ".char.def", testing::CHAR_DEF), write_temp(name + ".unk.def", testing::UNK_DEF)};
}

// Builds a binary dictionary in the temp directory and returns its path. A failed build is
// recorded, but the path is still returned.
std::string compiled(const std::string& name, const std::string& lexicon) {
  const std::string out = (testing::temp_dir() / (name + ".dic")).string();
  const auto built = build_dictionary(write_sources(name, lexicon), out);
  EXPECT_TRUE(built.ok()) << built.error().text();
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

struct Seen {
  std::string surface;
  std::string feature;
  bool unknown;
  bool operator==(const Seen&) const = default;
};

// Turns spans into surface text, feature and unknown flag, so results from different loaders can
// be compared by value.
std::vector<Seen> seen(std::string_view text, std::span<const TokenSpan> tokens) {
  std::vector<Seen> out;
  for (const TokenSpan& t : tokens)
    out.push_back({std::string(text.substr(t.start, t.end - t.start)), std::string(t.feature), t.unknown()});
  return out;
}

// Loads one lexicon through all four loaders and expects the same tokens from each, with "abc"
// found as an unknown word.
TEST(AnalyserTest, EveryLoaderGivesTheSameTokens) {
  const std::string lexicon = "もも,0,0,10,名詞,一般\nの,0,0,10,助詞\n";
  const std::string path = compiled("loaders", lexicon);
  std::string image;
  ASSERT_EQ(read_file_fully(path, image), Err::Ok);
  std::vector<VescorResult<Dictionary>> loaded;
  loaded.push_back(Dictionary::load_file(path));
  loaded.push_back(Dictionary::copy(bytes_of(image)));
  // The borrowed dictionary reads image in place, so image is declared before loaded and outlives
  // it.
  loaded.push_back(Dictionary::borrow(bytes_of(image)));
  loaded.push_back(Dictionary::load_sources(write_sources("loaders", lexicon)));

  const std::string text = "もものabc";
  const std::vector<Seen> expected = {
      {"もも", "名詞,一般", false}, {"の", "助詞", false}, {"abc", "名詞,固有名詞,組織,*,*,*,*", true}};
  for (auto& dict : loaded) {
    ASSERT_TRUE(dict.ok()) << dict.error().text();
    Worker worker(*dict);
    const auto tokens = worker.tokenize(text);
    ASSERT_TRUE(tokens.ok()) << tokens.error().text();
    EXPECT_EQ(seen(text, *tokens), expected);
    // The returned span views the worker's own token storage rather than a copy.
    EXPECT_EQ(tokens->data(), worker.tokens().data());
    EXPECT_EQ(worker.count_words(text), 3u);
    EXPECT_EQ(worker.tokens().size(), 3u);  // counting leaves the tokens alone
  }
}

TEST(AnalyserTest, LoaderErrorsNameTheLoaderAndTheCause) {
  // Each case pairs a failed loader with its full error text: the prefix names the loader and the
  // suffix names the cause.
  const std::string short_image(31, 'V');
  // This text has one entry but no matrix line, which parse_text_dictionary refuses as
  // InvalidDictionary.
  const std::string bad_text = write_temp("analyser_bad.txt", "entry\ta\t0\t0\t1\n");
  const struct {
    VescorResult<Dictionary> result;
    std::string text;
  } cases[] = {
      {Dictionary::load_file("/nonexistent/x.dic"), "failed to load binary dictionary: FileNotFound"},
      {Dictionary::copy(bytes_of(short_image)), "failed to load binary dictionary bytes: InvalidDictionary"},
      {Dictionary::borrow(bytes_of(short_image).first(7)),
       "failed to load borrowed binary dictionary bytes: InvalidDictionary"},
      {Dictionary::load_sources({"/nonexistent/l", "m", "c", "u"}), "failed to load raw dictionary: FileNotFound"},
      {Dictionary::load_text(bad_text), "failed to load dictionary: InvalidDictionary"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.text;
    EXPECT_EQ(c.result.error().kind(), VescorError::Kind::Tokenization);
    EXPECT_EQ(c.result.error().text(), c.text);
  }
}

TEST(AnalyserTest, BuildErrorsNameTheFailedStep) {
  const SourcePaths good = write_sources("analyser_build", "a,0,0,1,F\n");
  // A directory that does not exist makes the write step fail after the sources were read.
  const auto unwritable = build_dictionary(good, "/nonexistent/dir/out.dic");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error().text(), "failed to write binary dictionary: FileNotFound");
  SourcePaths missing = good;
  // Only the unknown-word source is missing, and the error still names the raw load step.
  missing.unk_def = "/nonexistent/unk.def";
  const auto unreadable = build_dictionary(missing, (testing::temp_dir() / "never.dic").string());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().text(), "failed to load raw dictionary: FileNotFound");
}

// A failed analysis clears the worker's tokens, and the worker keeps analysing later texts
// normally, even after a move.
TEST(AnalyserTest, FailedAnalysisEmptiesTheTokensAndTheWorkerGoesOn) {
  auto dict = Dictionary::load_file(compiled("failing", "もも,0,0,10,名詞,一般\n"));
  ASSERT_TRUE(dict.ok());
  Worker worker(*dict);
  ASSERT_TRUE(worker.tokenize("もも").ok());
  // The trailing byte leaves the text truncated, so analysis fails.
  const auto truncated = worker.tokenize("もも\xE3");
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error().text(), "tokenize failed: InvalidDictionary");
  EXPECT_TRUE(worker.tokens().empty());
  EXPECT_EQ(worker.count_words("もも\xE3"), 0u);
  Worker moved = std::move(worker);
  const auto again = moved.tokenize("もも");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->size(), 1u);
  // Empty text succeeds and leaves no tokens.
  EXPECT_TRUE(moved.tokenize("").ok());
  EXPECT_TRUE(moved.tokens().empty());
}

// A CountOnly dictionary, whether built from a compiled file or from sources, must count the same
// words as a full one but refuse tokenize.
TEST(AnalyserTest, CountOnlyDictionaryCountsButRefusesTokenizing) {
  // Large enough to be matched through the trie, whose records stripping keeps.
  std::string lexicon = "もも,0,0,10,名詞,一般\nの,0,0,10,助詞\n";
  // Adds entries 語0 through 語39.
  for (int i = 0; i < 40; ++i) lexicon += "語" + std::to_string(i) + ",0,0,10,名詞\n";
  const std::string path = compiled("count_only", lexicon);
  auto full = Dictionary::load_file(path);
  auto from_file = Dictionary::load_file(path, Dictionary::Use::CountOnly);
  auto from_sources = Dictionary::load_sources(write_sources("count_only", lexicon), Dictionary::Use::CountOnly);
  ASSERT_TRUE(full.ok() && from_file.ok() && from_sources.ok());
  // The count of three from the full dictionary is the value both CountOnly dictionaries must
  // match.
  const std::uint32_t words = Worker(*full).count_words("もものもも");
  EXPECT_EQ(words, 3u);
  for (Dictionary* d : {&*from_file, &*from_sources}) {
    Worker worker(*d);
    EXPECT_EQ(worker.count_words("もものもも"), words);
    const auto refused = worker.tokenize("もも");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "tokenize failed: InvalidDictionary");
  }
}

}  // namespace
}  // namespace vescor
