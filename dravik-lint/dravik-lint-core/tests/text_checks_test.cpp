#include "dravik_lint_core/text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace dravik_lint_core {
namespace {

// "word@start-end" of each finding, to compare a line's findings at a glance.
std::vector<std::string> found(std::string_view line) {
  std::vector<std::string> out;
  for (const LintItem& i : mechanical_text_findings(line)) {
    EXPECT_EQ(i.name, kTextCheckRuleName);
    EXPECT_EQ(i.message.substr(0, 8), "QsXv2101");
    out.push_back(i.word + "@" + std::to_string(i.span.start) + "-" + std::to_string(i.span.end));
  }
  return out;
}

struct LineCase {
  std::string_view line;
  std::vector<std::string> want;
};

TEST(StrayHalfWidthSpace, Cases) {
  const LineCase cases[] = {
      // between a word and its particle or punctuation
      {"当社 は、本規約を変更する。", {"当社 は@0-4"}},
      {"有料の特急又 は急行等とする。", {"特急又 は@3-8"}},
      {"甲は、乙に対し通知することが  できる。", {"することが  で@9-17"}},
      {"本契約を解除する場合 、通知する。", {"場合 、@8-12"}},
      {"内閣総理大臣並びに都道府県知事 は、公示する。", {"都道府県知事 は@9-17"}},
      {"独立行政法人国立病院機構 は、公示する。", {"法人国立病院機構 は@4-14"}},  // a few characters of the word
      {"カード を発行する。", {"カード を@0-5"}},
      {"甲 は乙 に通知する。", {"甲 は@0-3", "乙 に@3-6"}},
      // near misses: Latin letters, digits, headings, English, after a full stop
      {"Word 文書を作成する。", {}},
      {"A 社は、B 社に通知する。", {}},
      {"期間は 1 年とする。", {}},
      {"The Company は shall notify the other party in writing.", {}},
      {"This Agreement is governed by the laws of Japan.", {}},
      {"本規約を変更する。 次に、通知する。", {}},
      {"第6章 その他", {}},
      {"## 第十三条の二 この法律は、公布の日から施行する。", {}},
      {"一 この法律の規定による。", {}},
      {"附則 この法律は、施行する。", {}},
      {"第1章 総則", {}},
      {"代表取締役 山田太郎", {}},
      {"末尾に 訂正1 のような訂正の旨を含む", {}},
      {"当社　は、本規約を変更する。", {}},  // the full-width space is the rules' own
      {"当社 ", {}},
      {" は", {}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(found(c.line), c.want) << c.line;
}

TEST(StrayHalfWidthSpace, MessageQuotesTheWordAndItsParticle) {
  const auto items = mechanical_text_findings("当社 は、本規約を変更する。");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].message, "QsXv2101, 「当社 は」 語と助詞・句読点の間に余分な半角空白があります。");
  EXPECT_EQ(items[0].level, LintLevel::Warning);
  EXPECT_FALSE(items[0].replaceTo.has_value());
}

TEST(DoubledSentence, Cases) {
  const LineCase cases[] = {
      {"撤回することができない。撤回することができない。", {"撤回することができない。@12-24"}},
      {"甲は通知する。 甲は通知する。", {"甲は通知する。@8-15"}},
      {"甲は通知する。　甲は通知する。", {"甲は通知する。@8-15"}},
      {"甲は通知する。甲は通知する。甲は通知する。", {"甲は通知する。@7-14", "甲は通知する。@14-21"}},
      {"序。甲は通知する。甲は通知する。以上。", {"甲は通知する。@9-16"}},
      // near misses
      {"甲は通知する。甲は通知する場合がある。", {}},
      {"甲は通知する。乙は通知する。", {}},
      {"甲は通知する。甲は通知する", {}},  // the copy does not end
      {"はい。はい。", {}},               // too short to be a slip
      {"甲は通知する。乙も同じ。甲は通知する。", {}},
      {"。。。。。。", {}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(found(c.line), c.want) << c.line;
  const auto items = mechanical_text_findings("甲は通知する。甲は通知する。");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].message, "QsXv2101, 同じ文が続けて繰り返されています。");
}

TEST(MechanicalTextFindings, BothKindsInPositionOrderAndBadInput) {
  EXPECT_EQ(found("甲は通知する。甲は通知する。当社 は変更する。"),
            (std::vector<std::string>{"甲は通知する。@7-14", "当社 は@14-18"}));
  EXPECT_EQ(found(""), std::vector<std::string>{});
  // Invalid UTF-8 is read as replacement characters, never past the end.
  EXPECT_EQ(found(std::string("\xE5\xBD", 2) + " は。"), std::vector<std::string>{});
  // Many spaces and full stops stay one pass over the line.
  std::string long_line;
  for (int i = 0; i < 20000; ++i) long_line += "あ ";
  EXPECT_EQ(mechanical_text_findings(long_line).size(), 19999u);
}

}  // namespace
}  // namespace dravik_lint_core
