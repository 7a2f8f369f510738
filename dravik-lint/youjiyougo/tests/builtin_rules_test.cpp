#include <gtest/gtest.h>

#include <set>

#include "dravik_lint_core/lint_item.h"
#include "mecab_dict/mecab_dict.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"

namespace youjiyougo {
namespace {

using dravik_lint_core::LintItem;

TEST(BuiltinRules, CompileWithoutErrors) {
  for (std::string_view rules : {standard_rule_source(), keihyo_rule_source()}) {
    auto r = build_youjiyougo_dsl_linter(rules, base_definitions_source());
    ASSERT_TRUE(r.ok()) << r.error().display_text();
    EXPECT_FALSE(r.value()->rules().empty());
    EXPECT_TRUE(r.value()->has_preprocess());
  }
  EXPECT_NE(compute_source_hash(standard_rule_source(), base_definitions_source()),
            compute_source_hash(keihyo_rule_source(), base_definitions_source()));
}

TEST(BuiltinRules, StandardSourceStartsWithTheSentenceInitialPeriodSet) {
  EXPECT_TRUE(standard_rule_source().starts_with("set \"QsXv9104 文頭に句点「。」があります。\" {\n"));
  EXPECT_EQ(standard_rule_source().back(), '}');
  EXPECT_TRUE(base_definitions_source().starts_with("set \"基本的な品詞についての定義\" {\n"));
}

class RealSentences : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loaded_ = new mecab_dict::LoadedTokenizer(mecab_dict::load_mecab_tokenizer());
    auto s = build_youjiyougo_dsl_linter(standard_rule_source(), base_definitions_source());
    auto k = build_youjiyougo_dsl_linter(keihyo_rule_source(), base_definitions_source());
    if (s.ok()) standard_ = std::move(s).value().release();
    if (k.ok()) keihyo_ = std::move(k).value().release();
  }

  static std::vector<LintItem> lint(YoujiyougoDslLinter& linter, const std::string& text) {
    dravik_lint_core::TextLine line;
    line.text = text;
    auto tokens = loaded_->tokenizer->tokenize(text);
    EXPECT_TRUE(tokens.ok());
    line.tokens = tokens.value();
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = loaded_->tokenizer->type_name();
    auto status = linter.check_line(ctx, line);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().display_text());
    return std::any_cast<std::vector<LintItem>>(ctx.outputs.at("youjiyougo"));
  }

  // The rule identifiers ("QsXv1234") of the line's findings.
  static std::set<std::string> ids(YoujiyougoDslLinter& linter, const std::string& text) {
    std::set<std::string> out;
    for (const LintItem& item : lint(linter, text)) out.insert(item.message.substr(0, 8));
    return out;
  }

  static mecab_dict::LoadedTokenizer* loaded_;
  static YoujiyougoDslLinter* standard_;
  static YoujiyougoDslLinter* keihyo_;
};
mecab_dict::LoadedTokenizer* RealSentences::loaded_ = nullptr;
YoujiyougoDslLinter* RealSentences::standard_ = nullptr;
YoujiyougoDslLinter* RealSentences::keihyo_ = nullptr;

TEST_F(RealSentences, FindWhatTheyShould) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  ASSERT_TRUE(standard_ && keihyo_);
  struct Case {
    std::string text;
    std::set<std::string> standard;
    std::set<std::string> keihyo;
  };
  const Case cases[] = {
      {"。本契約は、締結日から効力を生じる。", {"QsXv9104"}, {}},
      {"、甲は乙に対し通知する。", {"QsXv9102"}, {}},
      {"甲は乙に通知する。。", {"QsXv9101"}, {}},
      {"甲は、、乙に通知する。", {"QsXv9101"}, {}},
      {"甲は，乙に通知する。", {"QsXv9106"}, {}},
      {"本件は第１２条による。", {"QsXv9108"}, {}},
      {"直ちに通知すること！", {"QsXv9112"}, {}},
      {"ＡＢＣ株式会社と契約する。", {"QsXv9113"}, {}},
      {"甲は「本件業務を行う。", {"QsXv9202"}, {"QsXv9202"}},
      {"甲は（本件業務を行う。", {"QsXv9203"}, {"QsXv9203"}},
      {"甲は「」を記載する。", {"QsXv9201"}, {"QsXv9201"}},
      {"業務は一とつずつ処理する。", {"QsXv1205"}, {"QsXv1205"}},
      {"乙は必らず通知する。", {"QsXv1206"}, {"QsXv1206"}},
      {"期間が短かい場合は延長する。", {"QsXv1207"}, {"QsXv1207"}},
      {"甲は検査を行なう。", {"QsXv1209"}, {"QsXv1209"}},
      {"甲は検査を行なった。", {"QsXv1209"}, {"QsXv1209"}},
      {"契約が終る日とする。", {"QsXv1214"}, {"QsXv1214"}},
      {"全べての債務を弁済する。", {"QsXv1705"}, {"QsXv1705"}},
      {"乙は予め通知する。", {"QsXv2104"}, {"QsXv2104"}},
      {"但し、前項の場合はこの限りでない。", {"QsXv2110"}, {"QsXv2110"}},
      {"本社に於いて協議する。", {"QsXv2114", "QsXv9401"}, {"QsXv2114", "QsXv9401"}},
      {"甲は検査を行ないたい。", {"QsXv1209"}, {"QsXv1209"}},
      {"われわれは誠実に協議する。", {"QsXv2305"}, {"QsXv2305"}},
      {"申請書の取り扱いについて定める。", {"QsXv3310"}, {"QsXv3310"}},
      {"見積もりを提出する。", {"QsXv3317"}, {"QsXv3317"}},
      {"未曾有の災害に備える。", {"QsXv4101", "QsXv9401"}, {"QsXv4101", "QsXv9401"}},
      {"法令に基いて処理する。", {"QsXv4201"}, {"QsXv4201"}},
      {"提出の〆切は月末とする。", {"QsXv4301"}, {"QsXv4301"}},
      {"権利を抛棄する。", {"QsXv5201", "QsXv9401"}, {"QsXv5201", "QsXv9401"}},
      {"やむを得ない事由がある場合はこの限りでない。", {"QsXv6101"}, {"QsXv6101"}},
      {"なんらの責任も負わない。", {"QsXv6203"}, {"QsXv6203"}},
      {"権限を乱用してはならない。", {"QsXv6301"}, {"QsXv6301"}},
      {"部品の磨耗を点検する。", {"QsXv6502"}, {"QsXv6502"}},
      {"痴呆の症状がある者", {"QsXv7001", "QsXv9401"}, {"QsXv7001", "QsXv9401"}},
      {"この件は之を準用する。", {"QsXv9401"}, {"QsXv9401"}},
      {"ｶﾀｶﾅで記載する。", {"QsXv9109"}, {"QsXv9109"}},
      {"矢張り契約を解除する。", {"QsXv2105"}, {"QsXv2105"}},
      {"即ち、本件は無効である。", {"QsXv2106"}, {"QsXv2106"}},
      {"又、乙は報告する。", {"QsXv2106"}, {"QsXv2106"}},
      {"此の契約は有効とする。", {"QsXv2102", "QsXv9401"}, {"QsXv2102", "QsXv9401"}},
      {"乙は解除する事ができる。", {"QsXv2115"}, {"QsXv2115"}},
      {"申し込みを受け付ける。", {"QsXv3303"}, {"QsXv3303"}},
      {"打ち合わせを行う。", {"QsXv3320"}, {"QsXv3320"}},
      {"個人情報の漏洩を防止する。", {"QsXv4304", "QsXv9401"}, {"QsXv4304", "QsXv9401"}},
      {"車輌の点検を行う。", {"QsXv5201", "QsXv9401"}, {"QsXv5201", "QsXv9401"}},
      {"看護婦を配置する。", {"QsXv7001"}, {"QsXv7001"}},
      {"価格(税込)を表示する。", {"QsXv9114"}, {}},
      {"期間は3ヶ月とする。", {"QsXv9120"}, {}},
      {"期間は10～20日とする。", {"QsXv9116"}, {}},
      {"本件は終了した．", {"QsXv9117"}, {}},
      {"“秘密情報”を開示しない。", {"QsXv9124"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(*standard_, c.text), c.standard) << c.text;
    EXPECT_EQ(ids(*keihyo_, c.text), c.keihyo) << c.text;
  }
}

TEST_F(RealSentences, CleanSentencesGiveNothing) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  const std::string clean[] = {
      "本契約は、締結日から効力を生じる。",
      "甲は、乙に対し、書面により通知しなければならない。",
      "前条の規定にかかわらず、次の各号のいずれかに該当する場合は、この限りでない。",
      "乙は、本件業務を行うに当たり、関係法令を遵守するものとする。",
      "甲は「秘密情報」を第三者に開示してはならない。",
      "委託料は、金100万円（消費税別）とする。",
      "第3条の2 この法律において「事業者」とは、次に掲げる者をいう。",
      "令和5年4月1日から施行する。",
      "ただし、やむを得ない事情がある場合は、この限りでない。",
      "乙は、あらかじめ甲の承諾を得なければならない。",
      "又は、書面により通知することができる。",
      "委託期間は3か月とし、申込みは書面による。",
      "甲及び乙は、本契約の内容を誠実に履行する。",
      "前項の場合において、乙は、その旨を甲に通知するものとする。",
  };
  for (const std::string& text : clean) {
    EXPECT_TRUE(lint(*standard_, text).empty()) << text << " " << (lint(*standard_, text).empty() ? "" : lint(*standard_, text)[0].message);
  }
}

TEST_F(RealSentences, MatchedTextFillsTheMessage) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  auto items = lint(*standard_, "期日迄に之を提出する。");
  bool found = false;
  for (const LintItem& item : items) {
    if (item.message == "QsXv9401,「之」は常用漢字外です。") {
      found = true;
      EXPECT_EQ(item.word, "之");
      EXPECT_EQ(item.span.start, 4u);
      EXPECT_EQ(item.span.end, 5u);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace youjiyougo

namespace youjiyougo {
namespace {

// Truncated and corrupted rule texts: compiling them reports errors or builds
// a linter, and a built linter evaluates a line, all without crashing.
TEST(BuiltinRules, CorruptedTextsNeverCrash) {
  const std::string source(standard_rule_source().substr(0, 6000));
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  dravik_lint_core::TextLine line;
  line.text = "。「甲」は（乙）に";
  for (const char* s : {"。", "「", "甲", "」", "は", "（", "乙", "）", "に"}) {
    dravik_shared::Token t;
    t.surface = dravik_shared::make_shared_text(s);
    t.index = line.tokens.size();
    line.tokens.push_back(t);
  }
  int built = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text = source.substr(0, next() % source.size());
    if (round % 3 == 0) {  // whole sets only: these compile
      text.resize(text.rfind("\n}") == std::string::npos ? 0 : text.rfind("\n}") + 2);
      if (text.find("共通定義") == std::string::npos) text.clear();
    }
    for (int k = 0; k < (round % 3 == 0 ? 0 : 3); ++k) {
      if (text.empty()) break;
      text[next() % text.size()] = "(){};:/%!*+?^$\"\\-=>&|.,[]"[next() % 26];
    }
    auto r = build_youjiyougo_dsl_linter(text, std::nullopt);
    if (!r.ok()) {
      EXPECT_EQ(r.error().text().rfind("rules のルール評価でエラー: ", 0), 0u);
      continue;
    }
    ++built;
    dravik_lint_core::LintContext ctx;
    (void)r.value()->check_line(ctx, line);
  }
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace youjiyougo
