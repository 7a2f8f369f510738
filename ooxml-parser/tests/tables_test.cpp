/*
 * Checks how tables in the body become paragraph records. Each cell paragraph ends in "\r\x07",
 * each row adds a row-end record, and table_cell and table_cell_path carry table, column, span,
 * merge and nesting data. tc and tbl build cell and table markup, and parse_body parses the body.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::parse_body;
using ooxml_test::r;

std::string tc(const std::string& inner, const std::string& tcpr = "") {
  return "<w:tc>" + (tcpr.empty() ? std::string() : "<w:tcPr>" + tcpr + "</w:tcPr>") + inner + "</w:tc>";
}
// A negative grid_cols leaves out tblGrid entirely, which is used to check that grid_column_count
// is then 0.
std::string tbl(const std::string& rows, int grid_cols) {
  std::string grid = "<w:tblGrid>";
  for (int i = 0; i < grid_cols; ++i) grid += "<w:gridCol/>";
  grid += "</w:tblGrid>";
  return "<w:tbl>" + (grid_cols >= 0 ? grid : std::string()) + rows + "</w:tbl>";
}

TEST(Tables, OneRowTwoCellsGivesThreeParagraphs) {
  // The expected records are cell a, cell b, the row end, then paragraph z after the table.
  const OoxmlDocument doc = parse_body(tbl("<w:tr>" + tc(p(r("a"))) + tc(p(r("b"))) + "</w:tr>", 2) + p(r("z")));
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  EXPECT_EQ(doc.paragraphs[0].text, "a\r\x07");
  // "a\r\x07" spans positions 0 to 2: the letter and "\r" count, but the cell mark does not.
  EXPECT_EQ(doc.paragraphs[0].end, 2u);  // the cell mark takes no position
  EXPECT_TRUE(doc.paragraphs[0].with_in_table);
  const Paragraph& row_end = doc.paragraphs[2];
  EXPECT_EQ(row_end.text, "\r\x07");
  EXPECT_EQ(row_end.revision_applied_text, "");
  EXPECT_FALSE(row_end.with_in_table);
  // The row-end record occupies exactly one position, has empty revision-applied text and is not
  // marked with_in_table.
  EXPECT_EQ(row_end.end - row_end.start, 1u);
  ASSERT_TRUE(row_end.table_cell);
  EXPECT_EQ(*row_end.table_cell, (TableCell{0, 0, 0, 1, 2, std::nullopt, false, true}));
  EXPECT_EQ(doc.paragraphs[1].table_cell, (TableCell{0, 0, 1, 1, 2, std::nullopt, false, false}));
  // table_cell_path stays empty for a cell in a top-level table and is filled only when tables
  // nest.
  EXPECT_TRUE(doc.paragraphs[1].table_cell_path.empty());
  EXPECT_FALSE(doc.paragraphs[3].table_cell);
  EXPECT_FALSE(doc.paragraphs[3].with_in_table);
}

TEST(Tables, GridSpanGridBeforeAndVMerge) {
  struct Case { std::string tcpr; uint32_t span; std::optional<VMerge> vmerge; };
  // A gridSpan of 0, a non-numeric value, a negative value or 4294967296 all fall back to 1, while
  // "+3" gives 3. vMerge without a value, or with "Restart" in a different case, gives Continue;
  // only exact "restart" gives Restart.
  const Case cases[] = {
      {"<w:gridSpan w:val=\"0\"/>", 1, std::nullopt}, {"<w:gridSpan w:val=\"x\"/>", 1, std::nullopt},
      {"<w:gridSpan w:val=\"-2\"/>", 1, std::nullopt}, {"<w:gridSpan w:val=\"+3\"/>", 3, std::nullopt},
      {"<w:gridSpan w:val=\"4294967295\"/>", 4294967295u, std::nullopt},
      {"<w:gridSpan w:val=\"4294967296\"/>", 1, std::nullopt},
      {"<w:vMerge/>", 1, VMerge::Continue}, {"<w:vMerge w:val=\"Restart\"/>", 1, VMerge::Continue},
      {"<w:vMerge w:val=\"restart\"/>", 1, VMerge::Restart}};
  for (const auto& c : cases) {
    const OoxmlDocument doc = parse_body(tbl("<w:tr>" + tc(p(r("a")), c.tcpr) + "</w:tr>", -1));
    ASSERT_TRUE(doc.paragraphs[0].table_cell) << c.tcpr;
    EXPECT_EQ(doc.paragraphs[0].table_cell->grid_span, c.span) << c.tcpr;
    EXPECT_EQ(doc.paragraphs[0].table_cell->v_merge, c.vmerge) << c.tcpr;
    EXPECT_EQ(doc.paragraphs[0].table_cell->grid_column_count, 0u);
  }
  // gridBefore 2 puts the first cell at column 2. The second cell, at 3, spans three columns, so
  // the third cell lands at 3 + 3 = 6.
  const OoxmlDocument before = parse_body(tbl("<w:tr><w:trPr><w:gridBefore w:val=\"2\"/></w:trPr>" + tc(p(r("a"))) +
                                              tc(p(r("b")), "<w:gridSpan w:val=\"3\"/>") + tc(p(r("c"))) + "</w:tr>", 6));
  EXPECT_EQ(before.paragraphs[0].table_cell->grid_column, 2u);
  EXPECT_EQ(before.paragraphs[1].table_cell->grid_column, 3u);
  EXPECT_EQ(before.paragraphs[2].table_cell->grid_column, 6u);
}

TEST(Tables, NestedTablePathsAndIndexes) {
  const std::string inner = tbl("<w:tr>" + tc(p(r("n"))) + "</w:tr>", 1);
  const OoxmlDocument doc = parse_body(tbl("<w:tr>" + tc(p(r("a"))) + tc(inner + p(r("b"))) + "</w:tr>", 2) +
                                       tbl("<w:tr>" + tc(p(r("c"))) + "</w:tr>", 1));
  // a, n, b, outer row end, nested row end, c, second row end
  ASSERT_EQ(doc.paragraphs.size(), 7u);
  // n's table_cell carries the outer table's index and the outer cell's column 1 with the nesting
  // flag set, while the path holds one entry per level and numbers the nested table 1.
  const Paragraph& n = doc.paragraphs[1];
  EXPECT_EQ(n.text, "n\r\x07");
  ASSERT_TRUE(n.table_cell);
  EXPECT_EQ(n.table_cell->table_index, 0u);
  EXPECT_EQ(n.table_cell->grid_column, 1u);
  EXPECT_TRUE(n.table_cell->in_nested_table);
  ASSERT_EQ(n.table_cell_path.size(), 2u);
  EXPECT_FALSE(n.table_cell_path[0].in_nested_table);
  EXPECT_TRUE(n.table_cell_path[1].in_nested_table);
  EXPECT_EQ(n.table_cell_path[1].table_index, 1u);
  EXPECT_EQ(doc.paragraphs[2].text, "b\r\x07");
  EXPECT_TRUE(doc.paragraphs[3].table_cell->is_row_end);
  EXPECT_FALSE(doc.paragraphs[3].with_in_table);
  const Paragraph& nested_end = doc.paragraphs[4];
  EXPECT_EQ(nested_end.text, "\r\x07");
  // The nested row end sits inside an outer cell, so it is with_in_table, unlike the outer row
  // end.
  EXPECT_TRUE(nested_end.with_in_table);
  EXPECT_TRUE(nested_end.table_cell->is_row_end);
  EXPECT_EQ(nested_end.table_cell_path.size(), 2u);
  // The second top-level table gets index 1, the same number as the nested table's path entry.
  EXPECT_EQ(doc.paragraphs[5].table_cell->table_index, 1u);
}

TEST(Tables, CellDirection) {
  const OoxmlDocument doc = parse_body(
      "<w:tbl><w:tblPr><w:textDirection w:val=\"btLr\"/></w:tblPr><w:tr>" +
      tc(p(r("a")), "<w:textDirection w:val=\"tbRlV\"/>") + tc(p(r("b")), "<w:textDirection/>") +
      tc(p(r("c")), "<w:textDirection w:val=\"tbV\"/>") + "</w:tr></w:tbl>");
  // A cell's own direction wins. A textDirection without a value falls back to the table's btLr,
  // while "tbV" gives LrTb instead. The row end takes the table's direction.
  EXPECT_EQ(doc.paragraphs[0].text_direction, TextDirection::TbRlV);
  EXPECT_EQ(doc.paragraphs[1].text_direction, TextDirection::BtLr);
  EXPECT_EQ(doc.paragraphs[2].text_direction, TextDirection::LrTb);
  EXPECT_EQ(doc.paragraphs[3].text_direction, TextDirection::BtLr);  // row end
}

TEST(Tables, TextBoxTableInsideParagraph) {
  const std::string textbox = "<w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><w:txbxContent>" +
                              tbl("<w:tr>" + tc(p(r("X"))) + "</w:tr>", 1) +
                              "</w:txbxContent></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  // The text-box cell's record comes first. The host paragraph's text still includes the X, giving
  // "aXb\r".
  const OoxmlDocument doc = parse_body(p(r("a") + textbox + r("b")));
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  EXPECT_EQ(doc.paragraphs[0].text, "X\r\x07");
  // The row end met inside a paragraph is an empty record.
  EXPECT_EQ(doc.paragraphs[1].text, "");
  EXPECT_EQ(doc.paragraphs[1].end, doc.paragraphs[1].start);
  EXPECT_EQ(doc.paragraphs[2].text, "aXb\r");
}

TEST(Tables, RowsInsideAlternateContentStillEndRows) {
  const std::string alt = "<w:r><mc:AlternateContent><mc:Choice><w:txbxContent>" +
                          tbl("<w:tr>" + tc(p(r("q"))) + "</w:tr>", 1) +
                          "</w:txbxContent></mc:Choice></mc:AlternateContent></w:r>";
  // A table under mc:Choice gives neither a cell record nor host text, but its row still closes
  // with a "\r\x07" record after the host paragraph.
  const OoxmlDocument doc = parse_body(p(r("a") + alt));
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  EXPECT_EQ(doc.paragraphs[0].text, "a\r");
  EXPECT_EQ(doc.paragraphs[1].text, "\r\x07");
}

}  // namespace
}  // namespace ooxml_parser
