/*
 * Tests the annotation stage. It covers splitting paragraph text into segments, trimming one
 * leading space, classifying a single line and detecting a document's heading style. It also turns
 * parsed paragraphs into annotated lines and checks tables, page breaks, numbering, indents,
 * article marks and the branch-splitting switch. Most tests are tables of inputs and expected
 * results checked in a loop, with the input streamed into the failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx_chunker/annotate.h"
#include "fixtures.h"

namespace docx_chunker {
namespace {

using testing::para;
using testing::table_para;

// A segment that tests false stands for a page break. It is shown as "<PB>" so that expectations
// can be written as strings.
std::vector<std::string> render(const std::vector<Segment>& segments) {
  std::vector<std::string> out;
  for (const Segment& s : segments) out.push_back(s ? *s : "<PB>");
  return out;
}

// The cases fix how control characters behave. A single \v vanishes ("a\vb" gives "ab"), and two
// in a row split the text. \f becomes its own page-break segment, and empty text still yields one
// empty segment.
TEST(SplitSegments, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"a\vb", {"ab"}},           {"a\v\vb", {"a", "b"}},      {"a\fb", {"a", "<PB>", "b"}},
      {"\fa", {"<PB>", "a"}},     {"a\v\fb", {"a", "<PB>", "b"}}, {"", {""}},
      {"a\f", {"a", "<PB>"}},     {"a\v", {"a"}},                {"\v\v", {""}},
      {"\v\va", {"", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(render(split_segments(c.text)), c.expected) << c.text;
}

TEST(StripLeadingSpace, OneCharacterOnly) {
  // Only one character is removed: U+3000 goes and the ASCII space after it stays.
  EXPECT_EQ(strip_leading_space("\u3000 a"), " a");
  EXPECT_EQ(strip_leading_space("a"), "a");
  EXPECT_EQ(strip_leading_space(""), "");
}

// The two cases for "第10条の2（特例）" show the branch flag choosing between Article and BodyText.
// "【目的】（定義）" is body text because the bracket caption must end the line and the caption pattern
// does not start with 【.
TEST(ClassifyLine, Order) {
  struct Case {
    std::string text;
    bool branch;
    LineKind kind;
  } cases[] = {
      {"附則", false, LineKind::Appendix},         {"（目的）", false, LineKind::Caption},
      {"第2章 総則", false, LineKind::Chapter},    {"第1条（目的）", false, LineKind::Article},
      {"第3.2条（報告）", false, LineKind::Article}, {"第10条の2（特例）", true, LineKind::Article},
      {"第10条の2（特例）", false, LineKind::BodyText}, {"GC 1. Scope", false, LineKind::GeneralCondition},
      {"1. 定義", false, LineKind::NumberedHeading}, {"(1) 本文", false, LineKind::ParenNumber},
      {"① 本文", false, LineKind::CircledNumber},  {"(a) 本文", false, LineKind::ParenLetter},
      {"IN WITNESS WHEREOF", false, LineKind::ClosingStatement}, {"目 次", false, LineKind::TableOfContents},
      {"【目的】（定義）", false, LineKind::BodyText}, {"【定義】", false, LineKind::BracketCaption},
      {"甲\u3000東京都", false, LineKind::PartyLine}, {"令和６年４月１日", false, LineKind::EraDate},
      {"2024年4月1日", false, LineKind::WesternDate}, {"本文", false, LineKind::BodyText},
      {"", false, LineKind::Blank},                {" | ", false, LineKind::Blank},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_line(c.text, c.branch), c.kind) << c.text;
}

// Each expected value pairs the main style with an optional appendix record. When no heading lies
// between 附則 and 別紙, the expected record is index 3 with an empty style. When 附則 is followed by
// 第1条, the record is index 1 with the article style.
TEST(DetectHeadingStyle, Styles) {
  using T = HeadingTest;
  using L = LineKind;
  struct Case {
    std::vector<std::string> texts;
    HeadingStyle expected;
  } cases[] = {
      {{}, {}},
      {{"第1条", "本文"}, {{L::Article, T::Article}, std::nullopt}},
      {{"第1条", "第二\u3000総則"}, {{L::Article, T::Dai}, std::nullopt}},
      {{"1. 目的", "2. 定義"}, {{L::Article, T::Numbered}, std::nullopt}},
      {{"【目的】"}, {{L::BracketCaption, T::BracketCaption}, std::nullopt}},
      {{"第1条", "附則", "1. 施行", "2. 経過"}, {{L::Article, T::Article}, AppendixStyle{1, {L::Article, T::Numbered}}}},
      {{"第1条", "附則", "本文", "別紙", "本文"}, {{L::Article, T::Article}, AppendixStyle{3, {}}}},
      {{"第1条", "附則", "第1条", "別紙", "本文"}, {{L::Article, T::Article}, AppendixStyle{1, {L::Article, T::Article}}}},
      {{"附則", "【別表】"}, {{L::BracketCaption, T::BracketCaption}, AppendixStyle{0, {L::BracketCaption, T::BracketCaption}}}},
  };
  for (const Case& c : cases) {
    const HeadingStyle got = detect_heading_style(c.texts);
    EXPECT_EQ(got, c.expected) << (c.texts.empty() ? "" : c.texts[0]) << " / " << c.texts.size();
  }
}

TEST(Annotate, TablesPageBreaksAndIds) {
  // The three leading table paragraphs collapse into one TableBlock, and the trailing \r of "本文\r"
  // is removed. The three-line count means the final paragraph, which holds \x07, adds no line of
  // its own.
  std::vector<ooxml_parser::Paragraph> ps = {table_para(), table_para(), table_para(), para("本文\r", 1),
                                             table_para(), para("x\x07y")};
  Annotation a = annotate_paragraphs(ps, false);
  ASSERT_EQ(a.lines.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<TableBlock>(a.lines[0]));
  EXPECT_EQ(std::get<TextLine>(a.lines[1]).text, "本文");
  EXPECT_TRUE(std::holds_alternative<TableBlock>(a.lines[2]));

  // One paragraph is split by \f. The numbering text is prefixed to the first segment only, and
  // only that segment gets list level 0. Both segments keep para_id 9 on either side of the page
  // break.
  ooxml_parser::Paragraph broken = para("a\fb", 9);
  broken.numbering_text = "1.";
  broken.list_level_number = 0;
  a = annotate_paragraphs({broken}, false);
  ASSERT_EQ(a.lines.size(), 3u);
  const TextLine& first = std::get<TextLine>(a.lines[0]);
  const TextLine& second = std::get<TextLine>(a.lines[2]);
  EXPECT_EQ(first.text, "1.a");
  EXPECT_EQ(first.list_level, 0u);
  EXPECT_EQ(second.text, "b");
  EXPECT_FALSE(second.list_level.has_value());
  EXPECT_EQ(first.para_id, 9);
  EXPECT_EQ(second.para_id, 9);
  EXPECT_TRUE(std::holds_alternative<PageBreak>(a.lines[1]));
}

TEST(Annotate, EmptyAndNumbering) {
  EXPECT_TRUE(annotate_paragraphs({}, false).lines.empty());
  Annotation a = annotate_paragraphs({para("")}, false);
  ASSERT_EQ(a.lines.size(), 1u);
  EXPECT_EQ(std::get<TextLine>(a.lines[0]).kind, LineKind::Blank);

  // Numbering that ends in a space absorbs the paragraph's leading space; numbering without one
  // keeps it. Both results therefore carry exactly one space.
  ooxml_parser::Paragraph spaced = para(" （目的）");
  spaced.numbering_text = "第１条 ";
  ooxml_parser::Paragraph tight = para(" 本文");
  tight.numbering_text = "(1)";
  a = annotate_paragraphs({spaced, tight}, false);
  EXPECT_EQ(std::get<TextLine>(a.lines[0]).text, "第１条 （目的）");
  EXPECT_EQ(std::get<TextLine>(a.lines[1]).text, "(1) 本文");
}

TEST(Annotate, ArticleNormalisationAndMarks) {
  ooxml_parser::Paragraph indented = para("本文");
  // A start of 100 with a hanging indent of 30 is expected to give an indent of 70.
  indented.indent = ooxml_parser::ParagraphIndent{};
  indented.indent->start = 100;
  indented.indent->special = ooxml_parser::SpecialIndent{ooxml_parser::SpecialIndentKind::Hanging, 30, std::nullopt};
  Annotation a = annotate_paragraphs({para("第 3 条\u3000定義"), indented, para("第十二条 （目的）")}, false);
  ASSERT_EQ(a.lines.size(), 3u);
  EXPECT_EQ(std::get<TextLine>(a.lines[0]).text, "第3条\u3000定義");
  EXPECT_EQ(std::get<TextLine>(a.lines[1]).indent, 70);
  EXPECT_EQ(std::get<TextLine>(a.lines[2]).text, "第十二条 （目的）");
  // The marks are the 1-based positions of the article lines, here the first and the third. The
  // kanji-numbered line keeps its text unchanged.
  EXPECT_EQ(a.article_marks, (std::vector<uint64_t>{1, 3}));
}

TEST(Annotate, AppendixStyleTurnsNumberedLinesIntoArticles) {
  Annotation a = annotate_paragraphs({para("第1条"), para("1. 本文"), para("附則"), para("1. 施行"), para("2. 経過")}, false);
  std::vector<LineKind> kinds;
  for (const auto& l : a.lines) kinds.push_back(std::get<TextLine>(l).kind);
  EXPECT_EQ(kinds, (std::vector<LineKind>{LineKind::Article, LineKind::NumberedHeading, LineKind::Appendix,
                                          LineKind::Article, LineKind::Article}));
  // A document without article headings takes numbered headings as its articles.
  a = annotate_paragraphs({para("1. 目的"), para("本文"), para("2. 定義")}, false);
  EXPECT_EQ(a.article_marks, (std::vector<uint64_t>{1, 3}));
}

TEST(Annotate, BranchSplitting) {
  EXPECT_EQ(std::get<TextLine>(annotate_paragraphs({para("第10条の2")}, true).lines[0]).kind, LineKind::Article);
  EXPECT_EQ(std::get<TextLine>(annotate_paragraphs({para("第10条の2")}, false).lines[0]).kind, LineKind::BodyText);
}

}  // namespace
}  // namespace docx_chunker
