/*
 * Tests the built-in rule sources: the standard one and the KEIHYO one, each compiled together
 * with the base definitions. The RealSentences fixture loads the MeCab tokenizer and builds both
 * linters once per suite. Every test then runs real sentences through them and compares rule
 * identifiers, whole messages with spans, or the absence of any finding. A last test compiles
 * truncated and randomly corrupted prefixes of the standard source, to show that building and
 * checking report errors instead of crashing.
 */
#include <gtest/gtest.h>

#include <set>

#include "dravik_lint_core/lint_item.h"
#include "mecab_dict/mecab_dict.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"

namespace youjiyougo {
namespace {

using dravik_lint_core::LintItem;

// Each source must build with the base definitions and yield at least one rule and a preprocess
// stage. The two sources must hash differently, because linters with equal source hashes share
// line-cache entries, as RuleSetsDoNotShareCacheEntries in dsl_linter_test shows.
TEST(BuiltinRules, CompileWithoutErrors) {
  for (std::string_view rules : {standard_rule_source(), keihyo_rule_source()}) {
    auto r = build_youjiyougo_dsl_linter(rules, base_definitions_source());
    // ASSERT stops this test before r.value() is touched on a failed build.
    ASSERT_TRUE(r.ok()) << r.error().display_text();
    EXPECT_FALSE(r.value()->rules().empty());
    EXPECT_TRUE(r.value()->has_preprocess());
  }
  // Both hashes take the same base definitions, so only the rule text can make them differ.
  EXPECT_NE(compute_source_hash(standard_rule_source(), base_definitions_source()),
            compute_source_hash(keihyo_rule_source(), base_definitions_source()));
}

// Pins the exact framing of the embedded texts: the standard source opens with the QsXv9104 set
// and ends on its closing brace with nothing after it, and the base definitions open with their
// own named set.
TEST(BuiltinRules, StandardSourceStartsWithTheSentenceInitialPeriodSet) {
  EXPECT_TRUE(standard_rule_source().starts_with("set \"QsXv9104 文頭に句点「。」があります。\" {\n"));
  EXPECT_EQ(standard_rule_source().back(), '}');
  EXPECT_TRUE(base_definitions_source().starts_with("set \"基本的な品詞についての定義\" {\n"));
}

class RealSentences : public ::testing::Test {
 protected:
  // Runs once before the first RealSentences test. The tokenizer and both linters are created with
  // new or released from their unique_ptrs and are never deleted, so they live for the whole
  // process and every test shares them. A failed build leaves its pointer null, which is why tests
  // assert on the pointers before using them.
  static void SetUpTestSuite() {
    loaded_ = new mecab_dict::LoadedTokenizer(mecab_dict::load_mecab_tokenizer());
    // false builds the linter kept as standard_, and true builds the one kept as keihyo_.
    auto s = build_builtin_youjiyougo_dsl_linter(false);
    auto k = build_builtin_youjiyougo_dsl_linter(true);
    if (s.ok()) standard_ = std::move(s).value().release();
    if (k.ok()) keihyo_ = std::move(k).value().release();
  }

  // Tokenizes the text with the loaded tokenizer into a TextLine, then checks it with a fresh
  // LintContext that names that tokenizer. The context keeps its default block and offset, so the
  // returned spans are character positions within the line. The findings are read back from
  // ctx.outputs.youjiyougo.
  static std::vector<LintItem> lint(YoujiyougoDslLinter& linter, const std::string& text) {
    dravik_lint_core::TextLine line;
    line.text = text;
    auto tokens = loaded_->tokenizer->tokenize(text);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(tokens.ok());
    line.tokens = tokens.value();
    dravik_lint_core::LintContext ctx;
    ctx.tokenizer_name = loaded_->tokenizer->type_name();
    auto status = linter.check_line(ctx, line);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().display_text());
    return ctx.outputs.youjiyougo.value();
  }

  // The rule identifiers ("QsXv1234") of the line's findings.
  static std::set<std::string> ids(YoujiyougoDslLinter& linter, const std::string& text) {
    std::set<std::string> out;
    // Every rule message starts with its 8-character ASCII identifier, for example "QsXv9104,
    // ...", so the first 8 bytes name the rule. The set also keeps only one entry when a rule
    // fires several times on the line.
    for (const LintItem& item : lint(linter, text)) out.insert(item.message.substr(0, 8));
    return out;
  }

  // Static so that the objects built in SetUpTestSuite stay alive across all tests of the fixture.
  static mecab_dict::LoadedTokenizer* loaded_;
  static YoujiyougoDslLinter* standard_;
  static YoujiyougoDslLinter* keihyo_;
};
// Out-of-class definitions of the static members, starting as null until SetUpTestSuite fills
// them.
mecab_dict::LoadedTokenizer* RealSentences::loaded_ = nullptr;
YoujiyougoDslLinter* RealSentences::standard_ = nullptr;
YoujiyougoDslLinter* RealSentences::keihyo_ = nullptr;

// Each sentence lists the exact set of rule identifiers expected from each linter. An empty keihyo
// set marks a rule the KEIHYO source lacks. Whole sets are compared, so an extra finding fails as
// surely as a missing one. For example, "本社に於いて協議する。" must give exactly QsXv2114 and QsXv9401 from
// both linters.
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
      {"前項の但書の規定を適用する。", {"QsXv6101"}, {"QsXv6101"}},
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
  // Streaming c.text names the sentence that failed, since the table runs inside one test.
  for (const Case& c : cases) {
    EXPECT_EQ(ids(*standard_, c.text), c.standard) << c.text;
    EXPECT_EQ(ids(*keihyo_, c.text), c.keihyo) << c.text;
  }
}

// Well-formed statutory and contract sentences must give no finding at all from the standard
// linter.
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
    // On failure the line is linted again just to show the first finding's message next to the
    // sentence.
    EXPECT_TRUE(lint(*standard_, text).empty()) << text << " " << (lint(*standard_, text).empty() ? "" : lint(*standard_, text)[0].message);
  }
}

// One finding per case, with its whole message, the matched text and its
// character span; the notation rules (QsXv91xx but the half-width kana of
// QsXv9109) are not in the KEIHYO source, every other rule is in both.
TEST_F(RealSentences, ReportTheRuleMessageAndSpan) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  ASSERT_TRUE(standard_ && keihyo_);
  // start and end are character positions, with end exclusive. In "荷物を落した。" the word 落し covers
  // characters 3 and 4, so its span is 3 to 5. The word is the matched text, which can differ from
  // the dictionary form quoted in the message (落す).
  struct Case {
    std::string text;
    std::string message;
    std::string word;
    std::size_t start, end;
  };
  const Case cases[] = {
      // okurigana
      {"珍らしい事例である。", "QsXv1207, 「珍らしい」⇒「珍しい」 活用語尾以外の部分に送り仮名を付けません。", "珍らしい", 0, 4},
      {"荷物を落した。", "QsXv1214, 「落す」⇒「落とす」 公用文では本則どおりに送り仮名を付けます。", "落し", 3, 5},
      {"子が生れる。", "QsXv1214, 「生れる」⇒「生まれる」 公用文では本則どおりに送り仮名を付けます。", "生れる", 2, 5},
      {"危険を伴なう。", "QsXv1209, 「伴なう」⇒「伴う」 活用語尾から送ります。", "伴なう", 3, 6},
      {"要件を満す。", "QsXv1214, 「満す」⇒「満たす」 公用文では本則どおりに送り仮名を付けます。", "満す", 3, 5},
      {"会員として申込んだ。", "QsXv1212, 「申込む」⇒「申し込む」 複合語の動詞は、送り仮名を省かずに書きます。", "申込ん", 5, 8},
      {"代金を受取った。", "QsXv1212, 「受取る」⇒「受け取る」 複合語の動詞は、送り仮名を省かずに書きます。", "受取っ", 3, 6},
      {"他社に影響を及す。", "QsXv1214, 「及す」⇒「及ぼす」 公用文では本則どおりに送り仮名を付けます。", "及す", 6, 8},
      {"悲なしい出来事である。", "QsXv1207, 「悲なしい」⇒「悲しい」 活用語尾以外の部分に送り仮名を付けません。", "悲なしい", 0, 4},
      {"金銭を預った。", "QsXv4201, 「預る」⇒「預かる」 このように送り仮名を付けます。出典文献名：昭和五十六年　文部省公用文送り仮名用例集", "預っ", 3, 5},
      // words written in kana
      {"先ず書面で通知する。", "QsXv2105, 「先ず」⇒「まず」 この副詞は、常用漢字表にない漢字や読みを含むため仮名で書きます。", "先ず", 0, 2},
      {"次の様に定める。", "QsXv2115, 「様」⇒「よう」 形式名詞は、原則として仮名で書きます。", "様", 2, 3},
      {"書面で提出して下さい。", "QsXv2114, 「て下さい」⇒「てください」 補助動詞は、原則として仮名で書きます。", "て下さい", 6, 10},
      {"改めてご連絡致します。", "QsXv2114, 「ご連絡致し」 「お（ご）…致す」の「致す」は補助動詞のため仮名で書きます。", "ご連絡致し", 3, 8},
      {"速やかに対応出来る。", "QsXv2102, 「出来る」⇒「できる」 仮名で書きます。", "出来る", 6, 9},
      {"子供達を保護する。", "QsXv2115, 「達」⇒「たち」 接尾語は、原則として仮名で書きます。", "達", 2, 3},
      {"甲が行為をした時は、通知する。", "QsXv2115, 「た時は」 条件を表す「とき」は仮名で書きます。", "た時は", 6, 9},
      {"甲に通知する物とする。", "QsXv2115, 「する物とする」 「ものとする」の「もの」は仮名で書きます。", "する物とする", 4, 10},
      {"この為に必要な措置を講ずる。", "QsXv2115, 「為」⇒「ため」 形式名詞は仮名で書きます。", "為に", 2, 4},
      // usage
      {"資料を見れる。", "QsXv2101, 「見れる」⇒「見られる」 いわゆる「ら抜き言葉」です。", "見れる", 3, 6},
      {"会議に来れない者がいる。", "QsXv2101, 「来れる」⇒「来られる」 いわゆる「ら抜き言葉」です。", "来れ", 3, 5},
      {"現在確認してる。", "QsXv2101, 「てる」⇒「ている」 いわゆる「い抜き言葉」です。", "てる", 5, 7},
      {"先生がおっしゃられる。", "QsXv2101, 「おっしゃられる」⇒「おっしゃる」 二重敬語です。", "おっしゃられる", 3, 10},
      {"まず最初に確認する。", "QsXv2101, 「まず最初に」⇒「最初に」 重複表現です。", "まず最初に", 0, 5},
      {"違和感を感じた。", "QsXv2101, 「違和感を感じ」⇒「違和感を覚え」 重複表現です。", "違和感を感じ", 0, 6},
      {"契約をを締結する。", "QsXv2101, 「をを」⇒「を」 助詞が重複しています。", "をを", 2, 4},
      {"本件のの規定による。", "QsXv2101, 「のの」⇒「の」 助詞が重複しています。", "のの", 2, 4},
      {"書類等などを提出する。", "QsXv2101, 「等など」⇒「など」 重複表現です。", "等など", 2, 5},
      {"的を得た意見である。", "QsXv2101, 「的を得」⇒「的を射」 慣用句の誤用です。", "的を得", 0, 3},
      // doubled words and phrases
      {"書面でで通知する。", "QsXv2101, 「でで」⇒「で」 助詞が重複しています。", "でで", 2, 4},
      {"本件についてについて協議する。", "QsXv2101, 「についてについて」⇒「について」 語句が重複しています。", "についてについて", 2, 10},
      {"この場合においてにおいて、通知する。", "QsXv2101, 「においてにおいて」⇒「において」 語句が重複しています。", "においてにおいて", 4, 12},
      {"甲又は又は乙が行う。", "QsXv2101, 「又は又は」⇒「又は」 語句が重複しています。", "又は又は", 1, 5},
      {"撤回することことができない。", "QsXv2101, 「こと」が重複しています。", "ことことができない", 4, 13},
      {"急速を要する場合場合は、この限りでない。", "QsXv2101, 「場合」が重複しています。", "場合場合", 6, 10},
      {"資格としてとして登録する。", "QsXv2101, 「としてとして」⇒「として」 語句が重複しています。", "資格としてとして", 0, 8},
      {"その発言は意味深重である。", "QsXv2101, 「意味深重」⇒「意味深長」 誤字です。", "意味深重で", 5, 10},
      {"始めまして、担当の者です。", "QsXv2101, 「始めまして」⇒「初めまして」 誤変換です。", "始めまして", 0, 5},
      {"口座の残高紹介を行う。", "QsXv2101, 「残高紹介」⇒「残高照会」 誤変換です。", "残高紹介", 3, 7},
      // stray spaces and markup
      {"当社　は、本規約を変更する。", "QsXv2101, 「当社　は」 語と助詞・句読点の間に余分な空白があります。", "当社　は", 0, 4},
      {"本規約を変更する。　", "QsXv2101, 文末に余分な空白があります。", "。　", 8, 10},
      {"当社 は、本規約を変更する。", "QsXv2101, 「当社 は」 語と助詞・句読点の間に余分な半角空白があります。", "当社 は", 0, 4},
      {"甲は通知する。甲は通知する。", "QsXv2101, 同じ文が続けて繰り返されています。", "甲は通知する。", 7, 14},
      {"* 当社は、本規約を変更する。", "QsXv2101, 行頭に記法の記号が残っています。", "*当社", 0, 3},
      {"当社は、**本規約**を変更する。", "QsXv2101, 「**」 記法の記号が残っています。", "**", 4, 6},
      // half-width brackets without their partner
      {"本規約に従うものとします)。", "QsXv9203, 閉じ括弧”)”に対応する開き括弧”(”がありません。", "本規約に従うものとします)。", 0, 14},
      {"民事訴訟法(平成八年法律第百九号の規定による。", "QsXv9203, 開き括弧”(”に対応する閉じ括弧”)”がありません。", "(平成八年法律第百九号の規定による。", 5, 23},
      // wrong kanji in fixed expressions, conversion slips
      {"本制度を多いに活用する。", "QsXv2101, 「多いに」⇒「大いに」 誤字です。", "多いに活用", 4, 9},
      {"調査の結果、以外な事実が判明した。", "QsXv2101, 「以外な」⇒「意外な」 誤字です。", "以外な", 6, 9},
      {"会員意外の者は利用できない。", "QsXv2101, 「意外の」⇒「以外の」 誤字です。", "意外の者", 2, 6},
      {"仕組みを確率する。", "QsXv2101, 「確率する」⇒「確立する」 誤字です。", "確率する", 4, 8},
      {"再発する確立が高い。", "QsXv2101, 「確立」⇒「確率」 起こる見込みの度合いは「確率」です。", "確立が高い", 4, 9},
      {"経営責任を追求した。", "QsXv2101, 「責任を追求」⇒「責任を追及」 責任や原因を問いただすのは「追及」です。", "責任を追求", 2, 7},
      {"申込みの意志表示をする。", "QsXv2101, 「意志表示」⇒「意思表示」 法令では「意思表示」と書きます。", "意志表示", 4, 8},
      {"指定する金融期間に振り込む。", "QsXv2101, 「期間」⇒「機関」 誤変換です。", "金融期間", 4, 8},
      {"従業員を健康保健に加入させる。", "QsXv2101, 「保健」⇒「保険」 誤変換です。", "健康保健", 4, 8},
      {"毎月二十五日に賃金を至急する。", "QsXv2101, 「至急する」⇒「支給する」 誤変換です。", "至急する", 10, 14},
      {"処分に不服がある者は、意義を申し立てることができる。", "QsXv2101, 「意義」⇒「異議」 不服を申し立てるのは「異議」です。", "意義を申し立てる", 11, 19},
      {"責任転化は許されない。", "QsXv2101, 「責任転化」⇒「責任転嫁」 誤字です。", "責任転化", 0, 4},
      // words written in kanji
      {"乙はすでに通知した。", "QsXv2307, 「すでに」⇒「既に」 この副詞は、原則として漢字で書きます。", "すでに", 2, 5},
      {"わが国の制度である。", "QsXv2308, 「わが国」⇒「我が国」 この連体詞は、原則として漢字で書きます。", "わが国", 0, 3},
      {"甲および乙は協議する。", "QsXv2309, 「および」⇒「及び」 法令では、この接続詞は漢字で書きます。", "および", 1, 4},
      {"検査をおこなう。", "QsXv2311, 「おこなう」⇒「行う」 この語は、原則として漢字で書きます。", "おこなう", 3, 7},
      {"ひとつの基準とする。", "QsXv2312, 「ひとつ」⇒「一つ」 数を表す語は、原則として漢字で書きます。", "ひとつ", 0, 3},
      // compound nouns
      {"本件の引き受けを行う。", "QsXv3303, 「引き受け」⇒「引受け」 複合語の名詞は、慣用に従い送り仮名を省きます。", "引き受け", 3, 7},
      {"本件の申し出を受ける。", "QsXv3303, 「申し出」⇒「申出」 複合語の名詞は、慣用に従い送り仮名を省きます。", "申し出", 3, 6},
      {"期間満了による雇い止めを行う。", "QsXv3303, 「雇い止め」⇒「雇止め」 複合語の名詞は、慣用に従い送り仮名を省きます。", "雇い止め", 7, 11},
      {"敷き金を預ける。", "QsXv3310, 「敷き金」⇒「敷金」 複合語の名詞は、慣用に従い送り仮名を省きます。", "敷き金", 0, 3},
      {"事業を営なむ。", "QsXv1209, 「営なむ」⇒「営む」 活用語尾から送ります。", "営なむ", 3, 6},
      {"速かに通知する。", "QsXv4201, 「速か」⇒「速やか」 このように送り仮名を付けます。出典文献名：昭和五十六年　文部省公用文送り仮名用例集", "速か", 0, 2},
      {"売り主は目的物を引き渡す。", "QsXv3310, 「売り主」⇒「売主」 複合語の名詞は、慣用に従い送り仮名を省きます。", "売り主", 0, 3},
      {"契約書の日付けを確認する。", "QsXv3310, 「日付け」⇒「日付」 複合語の名詞は、慣用に従い送り仮名を省きます。", "日付け", 4, 7},
      {"本件の植え付けを行う。", "QsXv3303, 「植え付け」⇒「植付け」 複合語の名詞は、慣用に従い送り仮名を省きます。", "植え付け", 3, 7},
      {"積み立ての方法を定める。", "QsXv3303, 「積み立て」⇒「積立て」 複合語の名詞は、慣用に従い送り仮名を省きます。", "積み立て", 0, 4},
      {"売掛け金を回収する。", "QsXv3310, 「売掛け金」⇒「売掛金」 複合語の名詞は、慣用に従い送り仮名を省きます。", "売掛け金", 0, 4},
      {"振込み手数料を負担する。", "QsXv3310, 「振込み手数料」⇒「振込手数料」 複合語の名詞は、慣用に従い送り仮名を省きます。", "振込み手数料", 0, 6},
      {"立入り検査を行う。", "QsXv3310, 「立入り検査」⇒「立入検査」 複合語の名詞は、慣用に従い送り仮名を省きます。", "立入り検査", 0, 5},
      {"支払い督促を申し立てる。", "QsXv3310, 「支払い督促」⇒「支払督促」 複合語の名詞は、慣用に従い送り仮名を省きます。", "支払い督促", 0, 5},
      {"取り消し権者が取り消す。", "QsXv3310, 「取り消し権者」⇒「取消権者」 複合語の名詞は、慣用に従い送り仮名を省きます。", "取り消し権者", 0, 6},
      {"データの読み込みを行う。", "QsXv3303, 「読み込み」⇒「読込み」 複合語の名詞は、慣用に従い送り仮名を省きます。", "読み込み", 4, 8},
      {"受け取り利息を計上する。", "QsXv3310, 「受け取り利息」⇒「受取利息」 複合語の名詞は、慣用に従い送り仮名を省きます。", "受け取り利息", 0, 6},
      {"差押さえの手続をとる。", "QsXv3316, 「差押さえ」⇒「差押え」 複合語の名詞は、慣用に従い送り仮名を省きます。", "差押さえ", 0, 4},
      // characters outside the table, same-sound substitutions, statutory usage
      {"啓蒙活動を行う。", "QsXv4101, 「啓蒙」⇒「啓発」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "啓蒙", 0, 2},
      {"工事のため迂回する。", "QsXv4101, 「迂回」⇒「回り道、遠回り」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "迂回", 5, 7},
      {"騒擾の罪に問われる。", "QsXv4101, 「騒擾」⇒「騒乱」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "騒擾", 0, 2},
      {"在庫は忽ち売り切れた。", "QsXv4101, 「忽ち」⇒「たちまち」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "忽ち", 3, 5},
      {"景気に翳りが見える。", "QsXv4101, 「翳り」⇒「陰り」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "翳り", 3, 5},
      {"士気の昂揚を図る。", "QsXv5201, 「昂揚」⇒「高揚」 常用漢字表にない漢字を同音の漢字で書きかえます。", "昂揚", 3, 5},
      {"經濟の動向を注視する。", "QsXv5201, 「經濟」⇒「経済」 旧字体は用いず、常用漢字表の字体で書きます。", "經濟", 0, 2},
      {"改竄を防止する。", "QsXv4304, 「改竄」⇒「改ざん」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "改竄", 0, 2},
      {"長期に亘る交渉", "QsXv4306, 「亘る」⇒「わたる」 常用漢字表にない漢字のため、仮名で書きます。", "亘る", 3, 5},
      {"會社の權利", "QsXv5201, 「權利」⇒「権利」 旧字体は用いず、常用漢字表の字体で書きます。", "權利", 3, 5},
      {"粉塵の飛散を防止する。", "QsXv4304, 「粉塵」⇒「粉じん」 常用漢字表にない漢字のため、標準的な書き方に改めます。", "粉塵", 0, 2},
      {"意見を纏めた。", "QsXv4306, 「纏める」⇒「まとめる」 常用漢字表にない漢字のため、仮名で書きます。", "纏め", 3, 5},
      {"訊問を行う。", "QsXv5201, 「訊問」⇒「尋問」 常用漢字表にない漢字を同音の漢字で書きかえます。", "訊問", 0, 2},
      {"前項の規定に拘わらず適用する。", "QsXv6301, 「拘わらず」⇒「かかわらず」 「法令における当用漢字の音訓使用及び送り仮名の付け方」に関する質疑応答の改め例です。出典文献名：法令審査事務提要（内閣法制局）", "拘わらず", 6, 10},
      {"過失に因り損害を与えた。", "QsXv6301, 「因る」⇒「よる」 「法令における当用漢字の音訓使用及び送り仮名の付け方」に関する質疑応答の改め例です。出典文献名：法令審査事務提要（内閣法制局）", "因り", 3, 5},
      {"前項の但し書きによる。", "QsXv6101, 「但し書き」⇒「ただし書」 法令では「ただし書」と書きます。出典文献名：法令審査事務提要（内閣法制局）", "但し書き", 3, 7},
      {"本邦に於ける活動", "QsXv4306, 「於ける」⇒「おける」 常用漢字表にない漢字のため、仮名で書きます。", "於ける", 3, 6},
      {"書面若しくは口頭で通知する。", "QsXv6101, 「若しくは」⇒「又は」 選択が一段階のときは「又は」を用い、「若しくは」は「又は」の中の小さな選択に用います。出典文献名：法令審査事務提要（内閣法制局）", "書面若しくは口頭で通知する。", 0, 14},
      {"役員並びに従業員に適用する。", "QsXv6101, 「並びに」⇒「及び」 併合が一段階のときは「及び」を用い、「並びに」は「及び」で結んだ語句をさらに大きく結ぶときに用います。出典文献名：法令審査事務提要（内閣法制局）", "役員並びに従業員に適用する。", 0, 14},
      {"らい病の患者", "QsXv7001, 「らい病」⇒「ハンセン病」 法令に基づいた書き方に改めます。", "らい病", 0, 3},
      // notation
      {"甲は〈、乙〉と述べた。", "QsXv9102, 文頭に読点「、」があります。", "〈、", 2, 4},
      {"　、甲は通知する。", "QsXv9102, 文頭に読点「、」があります。", "　、", 0, 2},
      {"二〇二三年に施行する。", "QsXv9108, 「二〇」 横書きでは、漢数字の位取りを用いず算用数字で書きます。", "二〇", 0, 2},
      {"利率は3．5％とする。", "QsXv9108, 「3．5％」 小数点には半角のピリオドを用います。", "3．5％", 3, 7},
      {"ｶﾞｽ料金を払う｡", "QsXv9109, 「｡」⇒「。」 半角の句点は使いません。", "｡", 8, 9},
      {"ｶﾞｽ料金を払う｡", "QsXv9109, 「ﾞ」 半角の濁点は使わず、濁音は全角の仮名で書きます。", "ﾞ", 1, 2},
      {"｢甲｣は･", "QsXv9109, 「｣」⇒「」」 半角の鉤括弧は使いません。", "｣", 2, 3},
  };
  // A line may yield several findings. The case passes if any one of them matches message, word
  // and both span ends together, so other findings on the same line are allowed. This is why
  // "ｶﾞｽ料金を払う｡" appears twice, once for each of its two findings.
  auto has = [](const std::vector<LintItem>& items, const Case& c) {
    for (const LintItem& i : items) {
      if (i.message == c.message && i.word == c.word && i.span.start == c.start && i.span.end == c.end) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(has(lint(*standard_, c.text), c)) << c.text << " / " << c.message;
    // A message counts as notation when it starts with QsXv91, except QsXv9109. KEIHYO must report
    // the case exactly when it is not notation, so EXPECT_EQ also fails if KEIHYO reports a
    // notation finding. For example, the QsXv9108 case for "二〇二三年" must be absent from KEIHYO. The
    // QsXv9203 cases start with QsXv92, so they must appear in both linters.
    const bool notation = c.message.starts_with("QsXv91") && !c.message.starts_with("QsXv9109");
    EXPECT_EQ(has(lint(*keihyo_, c.text), c), !notation) << c.text << " / " << c.message;
  }
}

// Near misses of the rules above: the verb form of a compound noun, a point
// in time written 時, 物 inside a word, a two-level 又は/若しくは and
// 及び/並びに, the noun 預合い, half-width digit separators, the katakana
// okurigana of older statutes, a 若しくは inside a quoted fragment of a reading
// provision, the accepted spellings 日付, 役割, 及ぼす and 受け取る, and the
// 条件付き of the Civil Code and 引渡し期限 of the Civil Execution Act, which
// statutes write with their okurigana.
TEST_F(RealSentences, NearMissesGiveNothing) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  const std::string clean[] = {
      "甲は、契約を取り消し、又は変更することができる。",
      "乙は、業務を引き受け、誠実に遂行する。",
      "相続開始の時から起算する。",
      "事実を知った時から進行する。",
      "貨物を保険の目的物とする契約",
      "書面又は口頭若しくは電磁的方法で通知する。",
      "役員及び従業員並びにその家族に適用する。",
      "株式の払込みを仮装するため預合いを行う。",
      "申出は書面による。",
      "金1,000円を支払う。",
      "子供たちを保護する。",
      "既に通知した。",
      "次のように定める。",
      "書面で提出してください。",
      "関係者の同意が得られる。",
      "又は書面による。",
      "売主は目的物を引き渡す。",
      "両者の意見が一致する。",
      "的を射た意見である。",
      "届出をしたものの、受理されなかった。",
      "母は書類を提出した。",
      "金銭の払込みをすべきときは、払込みの取扱いの場所に払い込む。",
      "預り金を返還する。",
      "同項中「者若しくは物」とあるのは、「者」と読み替える。",
      "支払保証ニ依リ変更スル",
      "契約書の日付を確認する。",
      "担当者の役割を定める。",
      "他社に影響を及ぼす。",
      "代金を受け取った。",
      "甲は、権利を譲り受け、乙に通知する。",
      "資金を借り入れ、これを返済する。",
      "停止条件付きの債権を評価する。",
      "売掛金を回収する。",
      "申込書を提出する。",
      "債権の差押えを申し立てる。",
      "振込手数料を負担する。",
      "立入検査を行う。",
      "差押債権者が申し立てる。",
      "取消権者が取り消す。",
      "データを読み込み、処理する。",
      "社宅を借り上げ、貸与する。",
      "受取利息を計上する。",
      "資金を積み増し、運用する。",
      "事業を立ち上げ、運営する。",
      "予算を組み換え、執行する。",
      "景気に陰りが見える。",
      "次項に規定する引渡し期限を定める。",
      // statutory and rule-book wording next to the mechanical checks
      "やむを得ない事由がある場合は、この限りでない。",
      "数が多いに越したことはない。",
      "人が多いにもかかわらず、実施する。",
      "それ以外なら認める。",
      "会員以外の者は利用できない。",
      "意外な結果となった。",
      "制度を確立する。",
      "発生する確率が高い。",
      "第1条　目的",
      "　本規則は、従業員に適用する。",
      "研究期間を定める。",
      "保健所に届け出る。",
      "民事訴訟法（平成八年法律第百九号）の規定による。",
      "不要とする。",
      "事故の責任を負う。",
      "＊印の項目は必須とする。",
      "ことに重要である。",
      "その他の事項",
      "作業を始めまして、完了した。",
      "会社として対応する。",
      "情報を収集する。",
      "比較対象とする。",
  };
  // Unlike CleanSentencesGiveNothing, both linters must stay silent here.
  for (const std::string& text : clean) {
    for (YoujiyougoDslLinter* linter : {standard_, keihyo_}) {
      const auto items = lint(*linter, text);
      EXPECT_TRUE(items.empty()) << text << " " << (items.empty() ? "" : items[0].message);
    }
  }
}

// Half-width brackets that pair up, or a numbering "1)", are told to be
// written full-width (QsXv9114) and never reported as unbalanced; a half-width
// bracket closing a full-width one is reported once, by the full-width check.
TEST_F(RealSentences, PairedHalfWidthBracketsAreNotUnbalanced) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  struct Case {
    std::string text;
    std::set<std::string> ids;
  };
  const Case cases[] = {
      {"(1) 氏名及び住所", {"QsXv9114"}},
      {"第二条(定義)", {"QsXv9114"}},
      {"1) 氏名", {"QsXv9114"}},
      {"価格(税込)を表示する(別表による)。", {"QsXv9114"}},
      {"第20条（病気休職)", {"QsXv9114", "QsXv9203"}},
  };
  // The identifier set must match exactly, so the half-width pairs must give QsXv9114 and nothing
  // else.
  for (const Case& c : cases) {
    EXPECT_EQ(ids(*standard_, c.text), c.ids) << c.text;
    // Each QsXv9203 finding adds 1 through the bool-to-size_t conversion. The limit of one means
    // "第20条（病気休職)" is reported as unbalanced once, not once per bracket check.
    std::size_t unbalanced = 0;
    for (const LintItem& item : lint(*standard_, c.text)) unbalanced += item.message.starts_with("QsXv9203");
    EXPECT_LE(unbalanced, 1u) << c.text;
  }
}

TEST_F(RealSentences, MatchedTextFillsTheMessage) {
  ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  // The characters are 期0 日1 迄2 に3 之4, so 之 spans 4 to 5. The message must carry the matched 之 in
  // place of the rule's placeholder.
  auto items = lint(*standard_, "期日迄に之を提出する。");
  bool found = false;
  for (const LintItem& item : items) {
    // Exact text comparison, so only the QsXv9401 finding for 之 is inspected; any other finding on
    // the line is ignored.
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
  // Only the first 6000 bytes of the standard source are used, which keeps every round's compile
  // small. The cut may fall inside a multi-byte character.
  const std::string source(standard_rule_source().substr(0, 6000));
  // A fixed seed for a xorshift generator (shifts 13, 7 and 17), so the 300 rounds give the same
  // texts on every run.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // The line is built by hand with one surface-only token per piece and sequential indices, so
  // this test does not need the tokenizer fixture.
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
    // A random prefix whose length is from 0 up to one less than the source size.
    std::string text = source.substr(0, next() % source.size());
    // Every third round cuts the prefix back to just after its last line-initial closing brace, so
    // only whole sets remain. The result is dropped to empty unless it still contains 共通定義. These
    // rounds are left uncorrupted.
    if (round % 3 == 0) {  // whole sets only: these compile
      text.resize(text.rfind("\n}") == std::string::npos ? 0 : text.rfind("\n}") + 2);
      if (text.find("共通定義") == std::string::npos) text.clear();
    }
    // The other rounds overwrite three random bytes with characters from the punctuation table,
    // which usually breaks the syntax.
    for (int k = 0; k < (round % 3 == 0 ? 0 : 3); ++k) {
      if (text.empty()) break;
      text[next() % text.size()] = "(){};:/%!*+?^$\"\\-=>&|.,[]"[next() % 26];
    }
    // No base definitions are passed, so undefined names are a common failure here.
    auto r = build_youjiyougo_dsl_linter(text, std::nullopt);
    if (!r.ok()) {
      // rfind(prefix, 0) == 0 tests starts-with: every compile failure, however garbled the input,
      // must carry the rules-stage prefix.
      EXPECT_EQ(r.error().text().rfind("rules のルール評価でエラー: ", 0), 0u);
      continue;
    }
    ++built;
    dravik_lint_core::LintContext ctx;
    (void)r.value()->check_line(ctx, line);
  }
  // At least one round must have built, so the evaluation path was actually exercised.
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace youjiyougo
