// The MecabTokenizer wrapper: white space, offsets, shared texts and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "kovo_regex/regex.h"
#include "test_dictionaries.h"
#include "vescor/dictionary_cache.h"
#include "vescor/mecab_tokenizer.h"

namespace vescor {
namespace {

// The text is parsed, encoded to the binary image and written to the temp directory, and the path
// is returned. The flat 1x1 matrix lets the word costs alone pick the path.
std::string compiled_file(const std::string& name, const std::string& entries) {
  AnalyzerDictionary d;
  EXPECT_EQ(parse_text_dictionary(testing::flat_text_dictionary(entries), d), Err::Ok);
  std::string bytes;
  EXPECT_EQ(encode_binary_dictionary(d, bytes), Err::Ok);
  return testing::write_temp(name, bytes);
}

// A failed open or construction is recorded as a test failure, but the value is still taken.
std::unique_ptr<MecabTokenizer> tokenizer_over(const std::string& path) {
  auto dict = SharedDictionary::open(path);
  EXPECT_TRUE(dict.ok()) << dict.error().display_text();
  auto tok = MecabTokenizer::from_dictionary(dict.value());
  EXPECT_TRUE(tok.ok());
  return std::move(tok.value());
}

// The entries carry different feature counts: 日本語 has ten, 日本 two and の eleven. The last entry
// makes a three-byte full-width space a dictionary word.
const char* ENTRIES =
    "entry\t日本語\t0\t0\t1\t名詞\t一般\t*\t*\t*\t*\t日本語\tニホンゴ\tニホンゴ\n"
    "entry\t日本\t0\t0\t1\t名詞\t固有名詞\n"
    "entry\tの\t0\t0\t1\tA\tB\tC\tD\tE\tF\tG\tH\tI\tJ\tK\n"
    "entry\t\xE3\x80\x80\t0\t0\t1\tSPACE3000\n";

class MecabTokenizerTest : public ::testing::Test {
 protected:
  void SetUp() override { tok_ = tokenizer_over(compiled_file("wrapper.dic", ENTRIES)); }
  std::vector<dravik_shared::Token> run(std::string_view text) {
    auto r = tok_->tokenize(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display_text());
    return r.ok() ? r.value() : std::vector<dravik_shared::Token>{};
  }
  std::unique_ptr<MecabTokenizer> tok_;
};

TEST_F(MecabTokenizerTest, TypeName) {
  EXPECT_EQ(tok_->type_name(), "tokenizer_vescor::native::MecabTokenizer");
}

// 日本語 is matched across the space, and one token is emitted per space-separated run. Both tokens
// carry that entry's word and features. Offsets count the skipped space, so 語 starts at byte 7 and
// character 3.
TEST_F(MecabTokenizerTest, WordSplitByWhiteSpaceGivesOneTokenPerRun) {
  const auto t = run("日本 語");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].surface_text(), "日本");
  EXPECT_EQ(t[0].byte_start, 0u);
  EXPECT_EQ(t[0].byte_end, 6u);
  EXPECT_EQ(t[0].char_offset, 0u);
  EXPECT_EQ(t[0].index, 0u);
  EXPECT_EQ(t[1].surface_text(), "語");
  EXPECT_EQ(t[1].byte_start, 7u);
  EXPECT_EQ(t[1].byte_end, 10u);
  EXPECT_EQ(t[1].char_offset, 3u);
  EXPECT_EQ(t[1].index, 1u);
  EXPECT_EQ(t[0].features, t[1].features);
  EXPECT_EQ(t[0].word, t[1].word);
  EXPECT_EQ(t[0].feature(7), "ニホンゴ");
}

// Space, tab, CR, LF and form feed are dropped, but a vertical tab and the full-width space become
// tokens. In "の 日本語", the second token starts at byte 4 (3 for の plus 1) and character 2.
TEST_F(MecabTokenizerTest, OffsetsTable) {
  struct Case {
    const char* text;
    std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> want;  // surface, start, end, chars
  };
  const std::vector<Case> cases = {
      {" 日本", {{"日本", 1, 7, 1}}},
      {"日本\t\r\n ", {{"日本", 0, 6, 0}}},
      {"の 日本語", {{"の", 0, 3, 0}, {"日本語", 4, 13, 2}}},
      {"日\x0b本", {{"日", 0, 3, 0}, {"\x0b", 3, 4, 1}, {"本", 4, 7, 2}}},
      {"日本\xE3\x80\x80の", {{"日本", 0, 6, 0}, {"\xE3\x80\x80", 6, 9, 2}, {"の", 9, 12, 3}}},
      {"", {}},
      {" \t\n\x0c\r", {}},
  };
  for (const Case& c : cases) {
    const auto t = run(c.text);
    ASSERT_EQ(t.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto& [s, b, e, ch] = c.want[i];
      EXPECT_EQ(t[i].surface_text(), s) << c.text;
      EXPECT_EQ(t[i].byte_start, b) << c.text;
      EXPECT_EQ(t[i].byte_end, e) << c.text;
      EXPECT_EQ(t[i].char_offset, ch) << c.text;
      EXPECT_EQ(t[i].index, i);
    }
  }
}

// Feature lists are fitted to nine fields: 日本's two are padded with "*" and の's eleven are cut
// after I.
TEST_F(MecabTokenizerTest, FeatureListsHaveNineFields) {
  const auto t = run("日本の");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(*t[0].features, (std::vector<std::string>{"名詞", "固有名詞", "*", "*", "*", "*", "*", "*", "*"}));
  EXPECT_EQ(*t[1].features, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
}

// Tokens of one entry point to the same surface and feature objects, even across separate tokenize
// calls.
TEST_F(MecabTokenizerTest, LaterTokensOfOneEntryShareTexts) {
  const auto a = run("日本の日本");
  const auto b = run("日本");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].surface.get(), a[2].surface.get());
  EXPECT_EQ(a[0].features.get(), a[2].features.get());
  EXPECT_EQ(a[0].surface.get(), b[0].surface.get());
  EXPECT_EQ(a[0].flag, 0);
}

// "x" has no entry, so the text format's UNK unknown entry is used and padded to nine fields.
TEST_F(MecabTokenizerTest, UnknownWordsAreFlagged) {
  const auto t = run("x");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].flag, 1);
  EXPECT_LT(t[0].word, 0x80000000u);
  EXPECT_EQ(*t[0].features, (std::vector<std::string>{"UNK", "*", "*", "*", "*", "*", "*", "*", "*"}));
}

// The trailing 0xE3 begins a three-byte sequence that never completes, so analysis fails with the
// error text below.
TEST_F(MecabTokenizerTest, FailedAnalysisLeavesTheTokenizerUsable) {
  auto r = tok_->tokenize("日本\xE3");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), dravik_shared::TokenizerError::Kind::TokenizeError);
  EXPECT_EQ(r.error().payload(), "tokenization failed: tokenize failed: InvalidDictionary");
  EXPECT_EQ(run("日本").size(), 1u);
}

// A cancelled request's stop flag ends the split of one long line part-way;
// the tokenizer then serves the next text as usual.
TEST_F(MecabTokenizerTest, ASetStopFlagEndsTheSplitOfALongLine) {
  std::string line;
  for (int i = 0; i < 5000; ++i) line += "日本語の";
  // The flag is already set, so the long line is stopped as soon as the flag is first looked at.
  std::atomic<bool> stop{true};
  {
    const kovo::regex::StopScope scope(&stop);
    auto r = tok_->tokenize(line);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().payload(), "tokenization failed: tokenize failed: Stopped");
    // Shorter than one look at the flag: finished before anyone asks.
    EXPECT_EQ(tok_->tokenize("日本").ok(), true);
  }
  // With the scope gone, the line runs to the end: 5000 copies of 日本語の give 2 tokens each, 10000
  // in all.
  EXPECT_EQ(run(line).size(), 10000u);
}

// A missing file is an Io error whose display text starts with "io error: ". A file whose first
// bytes look like a header but whose body is not an image fails as a Tokenization error.
TEST(SharedDictionaryTest, OpenErrors) {
  auto missing = SharedDictionary::open("/nonexistent/x.dic");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), VescorError::Kind::Io);
  EXPECT_EQ(missing.error().display_text().rfind("io error: ", 0), 0u);
  const std::string junk = testing::write_temp("junk.dic", "VSCDIC02 but not really a dictionary");
  auto bad = SharedDictionary::open(junk);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().debug_text(),
            "Tokenization(\"failed to load borrowed binary dictionary bytes: InvalidDictionary\")");
}

// Only vescor-ipadic.dic is written, yet opening system.dic.zst in the same directory succeeds.
TEST(SharedDictionaryTest, SystemDicZstNameStandsForTheCompiledFile) {
  compiled_file("vescor-ipadic.dic", ENTRIES);
  auto d = SharedDictionary::open((testing::temp_dir() / "system.dic.zst").string());
  ASSERT_TRUE(d.ok()) << d.error().display_text();
}

TEST(SharedDictionaryTest, LastTokenizerReleasesTheDictionary) {
  auto d = SharedDictionary::open(compiled_file("rel.dic", ENTRIES));
  ASSERT_TRUE(d.ok());
  auto a = MecabTokenizer::from_dictionary(d.value());
  auto b = MecabTokenizer::from_dictionary(d.value());
  // The count of 3 is d plus one reference held by each tokenizer. Resetting a drops it to 2, and
  // b keeps working.
  EXPECT_EQ(d.value().use_count(), 3);
  a.value().reset();
  EXPECT_EQ(d.value().use_count(), 2);
  EXPECT_TRUE(b.value()->tokenize("日本").ok());
}

// A non-empty LOCALAPPDATA wins, then a non-empty XDG_CACHE_HOME, then HOME/.cache.
// Kovo/dict-cache is appended in every case.
TEST(DictionaryCacheDirTest, EnvironmentPrecedence) {
  struct Case {
    const char* local;
    const char* xdg;
    std::string want;
  };
  const std::string home = std::getenv("HOME");
  const Case cases[] = {
      {"/l", "/x", "/l/Kovo/dict-cache"},
      {"", "/x", "/x/Kovo/dict-cache"},
      {nullptr, "/x", "/x/Kovo/dict-cache"},
      {nullptr, "", home + "/.cache/Kovo/dict-cache"},
      {nullptr, nullptr, home + "/.cache/Kovo/dict-cache"},
  };
  const char* saved_l = std::getenv("LOCALAPPDATA");
  const char* saved_x = std::getenv("XDG_CACHE_HOME");
  // The values are copied because a later setenv may overwrite what getenv returned. They are
  // restored at the end so that later tests see the original environment.
  const std::string keep_l = saved_l ? saved_l : "", keep_x = saved_x ? saved_x : "";
  for (const Case& c : cases) {
    if (c.local) ::setenv("LOCALAPPDATA", c.local, 1);
    else ::unsetenv("LOCALAPPDATA");
    if (c.xdg) ::setenv("XDG_CACHE_HOME", c.xdg, 1);
    else ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(dictionary_cache_dir().string(), c.want);
  }
  if (saved_l) ::setenv("LOCALAPPDATA", keep_l.c_str(), 1);
  else ::unsetenv("LOCALAPPDATA");
  if (saved_x) ::setenv("XDG_CACHE_HOME", keep_x.c_str(), 1);
  else ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace vescor
