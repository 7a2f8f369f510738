// The word checks over the real analyser and IPADIC: lines as a user writes
// them, tokenized for real.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "mecab_dict/mecab_dict.h"
#include "word_lint/oversight_linter.h"
#include "word_lint/unamiously_linter.h"

namespace word_lint {
namespace {

// Shares one tokenizer across the suite: SetUpTestSuite loads it into a temporary directory,
// line() tokenizes text with it, counts() runs a linter over such lines, and TearDownTestSuite
// frees the tokenizer and removes the directory.
class WordAnalyserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("word_lint_analyser_" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    mecab_dict::LoadedTokenizer t = mecab_dict::load_mecab_tokenizer_in(*dir_);
    ASSERT_TRUE(t.ok()) << t.failure;
    // release() hands ownership to the static raw pointer, which TearDownTestSuite deletes.
    tokenizer_ = t.tokenizer.release();
  }
  static void TearDownTestSuite() {
    delete tokenizer_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  static dravik_lint_core::TextLine line(const std::string& text) {
    dravik_lint_core::TextLine l;
    l.text = text;
    auto r = tokenizer_->tokenize(text);
    EXPECT_TRUE(r.ok());
    // When tokenizing fails, the line keeps its text with no tokens, and the EXPECT above marks
    // the test failed.
    if (r.ok()) l.tokens = r.value();
    return l;
  }
  static dravik_lint_core::testing::VariantCounts counts(dravik_lint_core::Linter& l,
                                                         dravik_lint_core::testing::VariantMember member,
                                                         const std::vector<std::string>& lines) {
    // All lines go into a single block, in the given order.
    dravik_lint_core::testing::Blocks blocks(1);
    for (const std::string& s : lines) blocks[0].push_back(line(s));
    auto r = dravik_lint_core::testing::run_linter(l, blocks);
    EXPECT_FALSE(r.error.has_value());
    return dravik_lint_core::testing::variant_counts(r, member);
  }

  static std::filesystem::path* dir_;
  static vescor::MecabTokenizer* tokenizer_;
};

std::filesystem::path* WordAnalyserTest::dir_ = nullptr;
vescor::MecabTokenizer* WordAnalyserTest::tokenizer_ = nullptr;

TEST_F(WordAnalyserTest, OversightOverRealTokens) {
  auto built = new_oversight_linter(false);
  ASSERT_TRUE(built.ok());
  auto got = counts(*built.value(), &dravik_lint_core::LintOutputs::oversight,
                    {"甲は、あらかじめ乙に通知する。", "乙は予め甲の承諾を得る。", "代金は1,000円とする。"});
  // "あらかじめ" in the first line and "予め" in the second each count once under the key that pairs
  // them.
  EXPECT_EQ(got["あらかじめ/予め"], (std::map<std::string, std::uint64_t>{{"あらかじめ", 1}, {"予め", 1}}));
  // The lines contain 、 but no ，, and no entry is expected for that pair.
  EXPECT_FALSE(got.contains("、/，"));
}

TEST_F(WordAnalyserTest, UnamiouslyOverRealTokens) {
  auto built = new_unamiously_linter({});
  ASSERT_TRUE(built.ok());
  auto got = counts(*built.value(), &dravik_lint_core::LintOutputs::unamiously,
                    {"甲及び乙は協議する。", "甲および乙は協議する。"});
  // Checked first because operator[] on a missing key would insert an empty map.
  ASSERT_TRUE(got.contains("オヨビ"));
  EXPECT_EQ(got["オヨビ"], (std::map<std::string, std::uint64_t>{{"及び", 1}, {"および", 1}}));
}

}  // namespace
}  // namespace word_lint
