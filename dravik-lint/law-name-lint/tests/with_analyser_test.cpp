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
      // Titles of the 2026 law list and the titles the same laws had before.
      {"甲は製造委託等に係る中小受託事業者に対する代金の支払の遅延等の防止に関する法律を遵守する。", {}},
      {"甲は下請代金支払遅延等防止法を遵守する。", {}},
      {"金融サービスの提供及び利用環境の整備等に関する法律第三条の規定による。", {}},
      {"金融商品の販売等に関する法律第三条の規定による。", {}},
      {"甲は中小受託取引適正化法を遵守する。", {}},
      {"甲は取適法を遵守する。", {}},
      {"甲は製造委託等に係る中小受託事業者に対する代金の支払の遅延等の防止に関する法律第四条の二の規定による。", {}},
      {"甲及び乙は、製造委託等に係る中小受託事業者に対する代金の支払の遅延等の防止に関する法律に基づき、", {}},
  };
  for (const Sentence& c : cases) EXPECT_EQ(check(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace law_name_lint
