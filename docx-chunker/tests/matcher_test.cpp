/*
 * Tests the line matcher. It checks that every pattern compiles and has text, and that each is_*
 * predicate accepts and rejects sample lines. It also checks single patterns at line ends, with
 * unusual white space and with mixed case, and that article labels normalise.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "docx_chunker/matcher.h"

namespace docx_chunker {
namespace {

// Pairs a predicate with lines it must accept (yes) and lines it must reject (no). The name labels
// any failure.
struct PredicateCase {
  const char* name;
  std::function<bool(std::string_view)> test;
  std::vector<std::string> yes;
  std::vector<std::string> no;
};

TEST(Matcher, EveryPatternCompiles) {
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    // A compile failure aborts; reaching the end means all 33 are usable.
    pattern_matches(static_cast<Pattern>(i), "x");
    // Each index below kPatternCount must also have a non-empty pattern text.
    EXPECT_FALSE(pattern_text(static_cast<Pattern>(i)).empty());
  }
}

// In the paren-letter cases, the back-reference allows the same letter up to three times, so
// "(iii)" passes and "(ab)" fails. "Schedule 10" fails the appendix test because the annex
// pattern's ASCII digit class runs from 1 to 9 only.
TEST(Matcher, Predicates) {
  const std::vector<PredicateCase> cases = {
      {"article", is_article_heading, {"第１条（目的）", "|第1条", "第十二条", "第 3 条\u3000定義", "第1条"},
       {"第1条の2", "第10条ノ2", "第1.2条（報告）", "第一条ノ二"}},
      {"branch", is_article_branch_heading, {"第1条の2", "第一条ノ二", "第十条の二", "第10条の2（特例）"},
       {"第10条ノ2", "第1.2条（報告）"}},
      {"dai", is_dai_heading, {"第 3 条\u3000定義", "第二", "第1（目的）", "第２", "第一\u3000総則"},
       {"第1.2条（報告）", "第2章"}},
      {"chapter", is_chapter_heading, {"第2章", "第二節 総則", "第2章\u3000総則"}, {"第二", "第1（目的）", "第２"}},
      {"numbered", is_numbered_heading,
       {"1. 定義", "２、目的", "一、目的", "GC 12. Insurance", "ARTICLE IV", "article 7", "Section 3"},
       {"1.1 定義", "Article 1.2"}},
      {"caption", is_caption_line, {"（目的）", "（目的）（定義）", "（目的） "},
       {"(1)", "（a）", "(1) 本文", "【目的】（定義）", "【別紙】"}},
      {"bracket caption", is_bracket_caption, {"【別紙】", "\u3000【目的】 "}, {"【目的】（定義）"}},
      {"appendix", is_appendix_heading,
       {"附\u3000則", "附則", "付則(抄)", "附則（平成30年法律第1号）", "付則 抄", "別紙２", "（様式1）", "EXHIBIT B",
        "----", "ーーー", "Schedule 11", "EXHIBIT 1A", "Exhibit", "ANNEX", "附則抄"},
       {"（様式第1号）", "別表第一", "附則a", "Exhibit B attached hereto", "Schedule 10", "EXHIBIT A1", "annex 1",
        "附則を"}},
      {"table of contents", is_table_of_contents, {"目\u3000次", "目次"}, {"目次一覧"}},
      {"era date", is_era_date_line, {"令和\u3000年\u3000月\u3000日", "平成元年○月●日", "令和６年４月１日"},
       {"2024年4月1日", "令和６年４月１日締結"}},
      {"western date", is_western_date_line, {"2024年4月1日", "2024/4/1日"}, {"2024年4月1日締結", "令和６年４月１日"}},
      {"blank", is_blank_line, {"", "   ", "|", "\u3000|\u3000", "\t\u00A0"}, {"a", "\u200B"}},
      {"paren letter", is_paren_letter, {"(a)", "（ｂ）", "(aa)", "(iii)", "(A)"}, {"(ab)", "(aab)"}},
      {"party", is_party_line, {"甲\u3000東京都", "甲 株式会社", "|甲|"}, {"甲は", "乙\u3000東京都"}},
      {"hyphen number", is_hyphen_number, {"1-2 本文", "　1-2"}, {"１－２ 本文", "1－2"}},
      {"paren number", is_paren_number, {"(1)", "（２） 本文"}, {"(a)"}},
      {"circled number", is_circled_number, {"① 本文", "㉑", "㊿"}, {"⓪ 本文"}},
      {"closing", is_closing_statement,
       {"本契約の成立を証するため、本書２通を作成し、甲乙記名押印の上、各１通を保有する。", "In Witness Whereof, the parties"},
       {"本契約の成立を証する。本書２通を作成し各１通を保有する。"}},
  };
  for (const PredicateCase& c : cases) {
    for (const std::string& line : c.yes) EXPECT_TRUE(c.test(line)) << c.name << ": " << line;
    for (const std::string& line : c.no) EXPECT_FALSE(c.test(line)) << c.name << ": " << line;
  }
}

// The 20000-letter ParenLetter line has no closing bracket, so it must come back false.
TEST(Matcher, PatternSemantics) {
  struct Case {
    Pattern pattern;
    std::string text;
    bool matches;
  } cases[] = {
      {Pattern::ArticleDotted, "第1.2条（報告）", true},
      {Pattern::ArticleDotted, "第3．2条", true},
      // "$" is the very end only, not before a final line feed.
      {Pattern::BlankLine, " \n", true},
      {Pattern::DashLine, "---\n", true},
      {Pattern::BracketCaption, "【別紙】\nx", false},
      // "." stops at a line feed.
      {Pattern::CaptionLine, "（目\n的）", false},
      // \s is the White_Space property: U+0085 and U+3000 in, U+200B out.
      {Pattern::ArticleArabic, "\u0085第1条", true},
      {Pattern::ArticleArabic, "\u200B第1条", false},
      {Pattern::KanjiNumberHeading, "一\u200B目的", true},
      {Pattern::EnglishArticle, "aRtIcLe 5", true},
      {Pattern::ArabicNumberHeading, "1|定義", true},
      {Pattern::ParenLetter, "(" + std::string(20000, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.text;
}

// The second case shows a leading bar and U+3000 before 第 being dropped, while the full-width
// digits are kept.
TEST(Matcher, NormalizeArticleLabel) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"第 3 条\u3000定義", "第3条\u3000定義"},
      {"|\u3000第\u3000１２\u3000条（目的）", "第１２条（目的）"},
      {"第十二条", "第十二条"},
      {"本文", "本文"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_article_label(c.in), c.out);
}

}  // namespace
}  // namespace docx_chunker
