/*
 * Tests how annotated lines are cut into chunks: a table of line sequences with their expected
 * chunk sizes, the split decision at single positions, and chunk_document run on parsed
 * paragraphs. The helpers derive article marks from the lines themselves and reduce each result of
 * split_into_chunks to its list of chunk sizes, so a case only lists lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx_chunker/chunk.h"
#include "fixtures.h"

namespace docx_chunker {
namespace {

using testing::line;
using testing::para;
using L = LineKind;

// Marks derived the way the annotation makes them.
std::vector<uint64_t> marks_of(const std::vector<AnnotatedLine>& lines) {
  // Marks are 1-based: {Caption, Article, BodyText, Article} gives {2, 4}. Page breaks and tables
  // take an index but never a mark.
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto* t = std::get_if<TextLine>(&lines[i]);
    if (t && t->kind == L::Article) out.push_back(i + 1);
  }
  return out;
}

// Chunk sizes: how many lines each chunk got.
std::vector<std::size_t> shape(const std::vector<AnnotatedLine>& lines, bool disable_tables = false) {
  std::vector<std::size_t> out;
  for (const auto& c : split_into_chunks(lines, marks_of(lines), disable_tables)) out.push_back(c.size());
  return out;
}

// A body line made a list item by its level and indent; the text matters only for the hyphen case.
TextLine listed(uint32_t level, int32_t indent, std::string text = "項目") {
  TextLine t = line(L::BodyText, std::move(text));
  t.list_level = level;
  t.indent = indent;
  return t;
}

TEST(Split, Sequences) {
  using V = std::vector<AnnotatedLine>;
  using S = std::vector<std::size_t>;
  // disable_tables defaults to false. Only "table kept" sets it, and there the table no longer
  // opens a chunk, so {1, 2, 1} becomes {1, 3}.
  struct Case {
    const char* name;
    V lines;
    S expected;
    bool disable_tables = false;
  } cases[] = {
      {"empty", {}, {}},
      {"blank only", {line(L::Blank, ""), line(L::Blank, "")}, {}},
      {"caption article", {line(L::Caption), line(L::Article), line(L::BodyText), line(L::Article), line(L::BodyText)},
       {3, 2}},
      {"article article", {line(L::Article), line(L::Article)}, {1, 1}},
      {"caption between", {line(L::Article), line(L::Caption), line(L::Article)}, {1, 2}},
      {"page break blank", {PageBreak{}, line(L::Blank, ""), line(L::Article)}, {1, 2}},
      {"table", {line(L::BodyText), TableBlock{}, line(L::BodyText), line(L::BodyText)}, {1, 2, 1}},
      {"table kept", {line(L::BodyText), TableBlock{}, line(L::BodyText), line(L::BodyText)}, {1, 3}, true},
      {"date after articles",
       {line(L::Article), line(L::BodyText), line(L::Blank, ""), line(L::EraDate)}, {3, 1}},
      {"date after closing",
       {line(L::Article), line(L::BodyText), line(L::ClosingStatement), line(L::Blank, ""), line(L::EraDate)},
       {2, 3}},
      {"first line closing does not count",
       {line(L::ClosingStatement), line(L::Blank, ""), line(L::PartyLine)}, {2, 1}},
      {"list item after blank", {line(L::BodyText), line(L::Blank, ""), listed(0, 49)}, {2, 1}},
      {"hyphen list item", {line(L::BodyText), line(L::Blank, ""), listed(0, 0, "1-2 項目")}, {3}},
      {"indented list item", {line(L::BodyText), line(L::Blank, ""), listed(0, 50)}, {3}},
      {"table of contents", {line(L::BodyText), line(L::TableOfContents)}, {1, 1}},
      {"bracket captions", {line(L::BracketCaption), line(L::BracketCaption), line(L::BodyText), line(L::BracketCaption)},
       {3, 1}},
      {"line feed break", {line(L::BodyText, "a\n"), line(L::PartyLine)}, {1, 1}},
  };
  // The name goes into each failure message. The caption joins the article after it ({3, 2}). A
  // list item after a blank splits at indent 49, but not at 50 or when its text reads 1-2.
  for (const Case& c : cases) EXPECT_EQ(shape(c.lines, c.disable_tables), c.expected) << c.name;
}

TEST(Split, ProtectedRangeFollowsMarks) {
  // Inside [first article, last article + 1] only the hard rules split.
  std::vector<AnnotatedLine> lines = {line(L::BodyText), line(L::Blank, ""), line(L::Article), line(L::Blank, ""),
                                      line(L::EraDate), line(L::Article), line(L::Blank, ""), line(L::PartyLine)};
  const auto marks = marks_of(lines);
  // Marks here are {3, 6}: position 4 (the date) lies inside the protected range and does not
  // split, while 7 (the party line) lies past it and does.
  EXPECT_FALSE(should_split_before(4, lines, marks, false, false));
  EXPECT_TRUE(should_split_before(7, lines, marks, false, false));
  EXPECT_TRUE(should_split_before(2, lines, marks, false, false));
  // With the fourth argument true, the split before 7 is not made.
  EXPECT_FALSE(should_split_before(7, lines, marks, true, false));
}

TEST(ChunkDocument, ParaIdsAndRawText) {
  ooxml_parser::OoxmlDocument doc;
  ooxml_parser::Paragraph cell = para("c");
  cell.with_in_table = true;
  doc.paragraphs = {para("（目的）"), para("第1条", 7), cell, para("本文", 8), para("本文2", 9), para("\f")};
  // Expected chunks: the caption with article 7, the table cell with body 8, body 9, and the
  // form-feed paragraph alone with no id.
  const auto chunks = chunk_document(doc, {});
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].para_id, 7);
  EXPECT_EQ(chunk_raw_text(chunks[0].lines), "（目的）\n第1条");
  // A table opens a chunk and keeps the line after it.
  EXPECT_EQ(chunks[1].para_id, 8);
  // The table contributes an empty piece, hence the leading line feed.
  EXPECT_EQ(chunk_raw_text(chunks[1].lines), "\n本文");
  EXPECT_EQ(chunks[2].para_id, 9);
  EXPECT_FALSE(chunks[3].para_id.has_value());
  EXPECT_EQ(chunk_raw_text(chunks[3].lines), "");

  EXPECT_TRUE(chunk_document(ooxml_parser::OoxmlDocument{}, {}).empty());
  EXPECT_EQ(chunk_raw_text({}), "");
  // Pieces join with line feeds and the table adds an empty one, giving two feeds between a and b.
  EXPECT_EQ(chunk_raw_text({line(L::BodyText, "a"), TableBlock{}, line(L::BodyText, "b")}), "a\n\nb");
}

TEST(ChunkDocument, BranchOption) {
  ooxml_parser::OoxmlDocument doc;
  doc.paragraphs = {para("第10条"), para("本文"), para("第10条の2"), para("本文")};
  EXPECT_EQ(chunk_document(doc, {}).size(), 1u);
  // By default 第10条の2 stays in the chunk of 第10条; with the second option field true it opens its
  // own chunk.
  EXPECT_EQ(chunk_document(doc, {false, true}).size(), 2u);
}

}  // namespace
}  // namespace docx_chunker
