// The checker over the real analyser and its IPADIC dictionary: what a user's
// sentence becomes after tokenization, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "law_name_lint/checker.h"
#include "mecab_dict/mecab_dict.h"

namespace law_name_lint {
namespace {

class WithAnalyserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("law_name_analyser_" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    mecab_dict::LoadedTokenizer t = mecab_dict::load_mecab_tokenizer_in(*dir_);
    ASSERT_TRUE(t.ok()) << t.failure;
    tokenizer_ = t.tokenizer.release();
    CheckerResult c = build_law_name_checker();
    ASSERT_TRUE(c.ok()) << c.error().message();
    checker_ = new LawNameChecker(std::move(c).value());
  }
  static void TearDownTestSuite() {
    delete checker_;
    delete tokenizer_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static std::vector<LawNameFinding> check(const std::string& line) {
    dravik_shared::TokenizeResult r = tokenizer_->tokenize(line);
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return {};
    return checker_->check_law_names(make_token_views(r.value()));
  }

  static std::filesystem::path* dir_;
  static vescor::MecabTokenizer* tokenizer_;
  static LawNameChecker* checker_;
};

std::filesystem::path* WithAnalyserTest::dir_ = nullptr;
vescor::MecabTokenizer* WithAnalyserTest::tokenizer_ = nullptr;
LawNameChecker* WithAnalyserTest::checker_ = nullptr;

struct Sentence {
  std::string text;
  std::vector<LawNameFinding> want;
};

TEST_F(WithAnalyserTest, SentencesEndToEnd) {
  const std::vector<Sentence> cases = {
      // The wrong character splits into a noun and a verb; the case-particle
      // compound に関する keeps the phrase together, and は ends it.
      {"本契約は個人情報の保穫に関する法律に従う。",
       {{"個人情報の保穫に関する法律", "個人情報の保護に関する法律", 4, 17}}},
      {"乙は労動基準法に定める手続をとる。", {{"労動基準法", "労働基準法", 2, 7}}},
      {"行政機関の保有する個人晴報の保穫に関すろ法律",
       {{"行政機関の保有する個人晴報の保穫に関すろ法律", "行政機関の保有する個人情報の保護に関する法律", 0, 22}}},
      {"甲は個人情報の保護に関する法律を遵守する。", {}},
      {"民法及び会社法の規定による。", {}},
      {"労働基準法第三十二条", {}},
  };
  for (const Sentence& c : cases) EXPECT_EQ(check(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace law_name_lint
