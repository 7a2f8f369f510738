/*
 * Builds small XLSX packages with write_zip, or reads prepared workbooks from a test data
 * directory, and checks the blocks parse_spreadsheet returns. A block holds the header row
 * followed by up to twenty data rows, and its heading path is the sheet name plus the first data
 * row number. The tests also cover number and cell rendering, chart sheets, row order and
 * duplicate cells, and the text and chunk budgets on sparse ranges. Finally they cover which
 * broken parts fail the whole workbook and which missing sheet part is only skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "orvane_parsers/text_parsers.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

using Path = std::vector<std::string>;

// `body` must supply the rest of the opening tag: for example, cell("A1", "><v>1</v>") gives <c
// r="A1"><v>1</v></c>.
std::string cell(const std::string& ref, const std::string& body) { return "<c r=\"" + ref + "\"" + body + "</c>"; }
// Inline string cell, so no shared strings lookup is needed.
std::string str(const std::string& ref, const std::string& text) {
  return cell(ref, " t=\"inlineStr\"><is><t>" + text + "</t></is>");
}
// No t attribute, so the value is a number.
std::string num(const std::string& ref, const std::string& v) { return cell(ref, "><v>" + v + "</v>"); }

// KOVO_TESTDATA_DIR overrides the base directory; without it, "testdata" is resolved against the
// working directory.
std::filesystem::path testdata_workbook(const std::string& name) {
  const char* dir = std::getenv("KOVO_TESTDATA_DIR");
  return std::filesystem::path(dir ? dir : "testdata") / "workbooks" / name;
}

// Every package has one sheet, 名簿 (rId1 → worksheets/sheet1.xml). Its shared strings are index 0 =
// 名前 and index 1 = 年齢, the second split over two runs.
std::filesystem::path workbook(const std::string& name, const std::string& sheet_data) {
  auto path = testing::temp_file(name);
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  // EXPECT rather than ASSERT, because this function returns a path; a failed write is reported
  // and the path is still returned.
  EXPECT_TRUE(testing::write_zip(
      path, {{"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"名簿\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"x\"/></Relationships>"},
             {"xl/sharedStrings.xml", "<sst " + ns + "><si><t>名前</t></si><si><r><t>年</t></r><r><t>齢</t></r></si></sst>"},
             {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + sheet_data + "</sheetData></worksheet>"}}));
  return path;
}

TEST(Spreadsheet, RowsUnderTheHeaderWithBlankRowsLeftOut) {
  auto path = workbook("rows.xlsx",
                       "<row r=\"1\">" + cell("A1", " t=\"s\"><v>0</v>") + cell("B1", " t=\"s\"><v>1</v>") + "</row>" +
                           "<row r=\"2\">" + str("A2", "山田") + num("B2", "30") + "</row>" +
                           "<row r=\"4\">" + str("A4", "佐藤") + num("B4", "25.5") + "</row>");
  auto blocks = parse_spreadsheet(path.string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 1u);
  EXPECT_EQ(blocks.value()[0].text, "名前 | 年齢\n山田 | 30\n佐藤 | 25.5");
  EXPECT_EQ(blocks.value()[0].heading_path, (Path{"名簿", "rows 2"}));
}

TEST(Spreadsheet, GroupsOfTwentyAndHeaderOnlySheets) {
  std::string rows = "<row r=\"1\">" + str("A1", "h") + "</row>";
  // Rows 2–46 are 45 data rows, grouped 2–21, 22–41 and 42–46, so there are three blocks and the
  // last holds the header plus five rows.
  for (int r = 2; r <= 46; ++r) rows += "<row r=\"" + std::to_string(r) + "\">" + num("A" + std::to_string(r), std::to_string(r)) + "</row>";
  auto blocks = parse_spreadsheet(workbook("groups.xlsx", rows).string()).value();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].heading_path[1], "rows 22");
  EXPECT_EQ(blocks[2].heading_path[1], "rows 42");
  EXPECT_EQ(blocks[2].text, "h\n42\n43\n44\n45\n46");
  // A sheet with only a header gives one block whose path is the sheet name alone.
  auto header_only = parse_spreadsheet(workbook("header.xlsx", "<row r=\"1\">" + str("A1", "a") + str("B1", "b") + "</row>").string()).value();
  ASSERT_EQ(header_only.size(), 1u);
  EXPECT_EQ(header_only[0].text, "a | b");
  EXPECT_EQ(header_only[0].heading_path, Path{"名簿"});
}

TEST(Spreadsheet, CellRendering) {
  // Whole values print without a decimal point, negative zero prints as "0", and 1e15 is written
  // out in full.
  EXPECT_EQ(format_cell_number(42.0, true), "42");
  EXPECT_EQ(format_cell_number(-0.0, true), "0");
  EXPECT_EQ(format_cell_number(1e15, true), "1000000000000000");
  EXPECT_EQ(format_cell_number(0.1, true), "0.1");
  EXPECT_EQ(format_cell_number(1234.5678, true), "1234.5678");
  EXPECT_EQ(format_cell_number(45292.5, false), "45292.5");
  // An error cell renders as #ERR(Div0), boolean 1 as "true", and "1E+15" in full digits.
  auto blocks = parse_spreadsheet(workbook("cells.xlsx", "<row r=\"1\">" + str("A1", "x") + str("B1", "y") + str("C1", "z") +
                                                             "</row><row r=\"2\">" + cell("A2", " t=\"e\"><v>#DIV/0!</v>") +
                                                             cell("B2", " t=\"b\"><v>1</v>") + num("C2", "1E+15") + "</row>")
                                        .string())
                    .value();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "x | y | z\n#ERR(Div0) | true | 1000000000000000");
}

TEST(Spreadsheet, ChartSheetsGiveNoBlocks) {
  // The relationship targets are one relative path and one absolute path, and both resolve. The
  // chart sheet yields no block and no error.
  auto path = testing::temp_file("chart.xlsx");
  ASSERT_TRUE(testing::write_zip(
      path, {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"グラフ\" sheetId=\"1\" r:id=\"rId1\"/>"
                                 "<sheet name=\"表\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Target=\"chartsheets/sheet1.xml\"/>"
              "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet1.xml\"/></Relationships>"},
             {"xl/chartsheets/sheet1.xml", "<chartsheet/>"},
             {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\">" + str("A1", "only") + "</row></sheetData></worksheet>"}}));
  auto blocks = parse_spreadsheet(path.string()).value();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].heading_path, Path{"表"});
}

TEST(Spreadsheet, BrokenWorkbooksAreParseErrors) {
  auto garbage = testing::temp_file("garbage.xlsx");
  { std::ofstream(garbage) << "not a workbook"; }
  // The file is not a ZIP package, so only the message prefix is checked.
  auto failed = parse_spreadsheet(garbage.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show().rfind("parse: xlsx: ", 0), 0u);
  // An upper-case ending is still read as xlsx and gives this exact message.
  auto upper = testing::temp_file("GARBAGE.XLSX");
  { std::ofstream(upper) << "not a workbook"; }
  EXPECT_EQ(parse_spreadsheet(upper.string()).error().show(), "parse: xlsx: Cannot detect file format");
}

TEST(Spreadsheet, RowsOutOfOrderAndCellsGivenTwice) {
  // Row 3 comes first and B3 appears twice. The output follows row number, the later B3 wins, and
  // row 2, holding only a space, is left out.
  auto blocks = parse_spreadsheet(workbook("order.xlsx", "<row r=\"3\">" + str("A3", "c") + str("B3", "old") + str("B3", "new") +
                                                             "</row><row r=\"1\">" + str("B1", "h2") + str("A1", "h1") +
                                                             "</row><row r=\"2\">" + str("A2", " ") + "</row>")
                                        .string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 1u);
  EXPECT_EQ(blocks.value()[0].text, "h1 | h2\nc | new");
}

// The used range is rendered from the cells themselves: a range far wider
// or longer than its cells is held to the budgets of the file instead of
// being dropped without a word.
TEST(Spreadsheet, SparseRangesMeetTheBudgetsOfTheFile) {
  struct Case {
    const char* name;
    std::string rows;
    std::string error;
  };
  const Case cases[] = {
      // A header 16,384 columns wide, repeated by every block of 20 rows
      // down to row 14,000: about 34 MiB of text from three cells.
      {"wide.xlsx", "<row r=\"1\">" + str("A1", "x") + str("XFD1", "y") + "</row><row r=\"14000\">" + str("A14000", "z") + "</row>",
       text_budget_exceeded().show()},
      // Two cells a million rows apart: fifty thousand blocks of one header.
      {"long.xlsx", "<row r=\"1\">" + str("A1", "x") + "</row><row r=\"1048576\">" + str("A1048576", "z") + "</row>",
       chunk_budget_exceeded().show()},
  };
  for (const Case& c : cases) {
    auto blocks = parse_spreadsheet(workbook(c.name, c.rows).string());
    // The streamed block count is evaluated only when the assertion fails, which is when `blocks`
    // holds a value.
    ASSERT_FALSE(blocks) << c.name << ": " << blocks.value().size() << " blocks";
    EXPECT_EQ(blocks.error().show(), c.error) << c.name;
  }
  // The same spread within the budgets gives its rows.
  auto tall = parse_spreadsheet(workbook("tall.xlsx", "<row r=\"1\">" + str("A1", "x") + str("E1", "y") +
                                                          "</row><row r=\"5000\">" + str("C5000", "z") + "</row>")
                                    .string());
  ASSERT_TRUE(tall) << tall.error().show();
  ASSERT_EQ(tall.value().size(), 250u);
  // The first block has no filled data row, so it holds only the header, yet it is still emitted.
  EXPECT_EQ(tall.value()[0].text, "x |  |  |  | y");
  EXPECT_EQ(tall.value()[249].text, "x |  |  |  | y\n |  | z |  |");
  EXPECT_EQ(tall.value()[249].heading_path, (Path{"名簿", "rows 4982"}));
}

// 2.2 million numeric cells in 70 KB, on rows one apart: every row is read
// and rendered, none is dropped for the size of its range.
TEST(Spreadsheet, AWorkbookOfMillionsOfCellsGivesItsRows) {
  // 110 blocks, the last starting at 2 + 109 × 20 = 2182. Its nine line feeds mean a header of
  // 2000 cells followed by nine data rows.
  auto blocks = parse_spreadsheet(testdata_workbook("cells.xlsx").string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 110u);
  std::string line = "1";
  for (int i = 1; i < 2000; ++i) line += " | 1";
  const std::string& last = blocks.value().back().text;
  EXPECT_EQ(last.substr(0, line.size() + 1), line + "\n");
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 9);
  EXPECT_EQ(blocks.value().back().heading_path, (Path{"数値", "rows 2182"}));
}

// A part that is there but does not parse fails its workbook with the
// reader's reason; only a sheet whose part is missing is passed over.
TEST(Spreadsheet, APartThatDoesNotParseFailsTheWorkbook) {
  // The truncated sheet's error carries the part name and the XML reader's position, word for
  // word.
  auto cut = parse_spreadsheet(testdata_workbook("cut-sheet.xlsx").string());
  ASSERT_FALSE(cut) << cut.value().size() << " blocks";
  EXPECT_EQ(cut.error().show(),
            "parse: xlsx: xl/worksheets/sheet1.xml: XML error: no element found at line 1, column 1664");

  const std::string sheet = "<worksheet><sheetData><row r=\"1\">" + str("A1", "a") + "</row></sheetData></worksheet>";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parts;
    std::string error;
  };
  const std::string book = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"s\" r:id=\"rId1\"/></sheets></workbook>";
  // Each case truncates one part; the error names that part and gives the reader's reason.
  const Case cases[] = {
      {"strings.xlsx",
       {{"xl/workbook.xml", book}, {"xl/sharedStrings.xml", "<sst><si><t>a</t></si>"}, {"xl/worksheets/sheet1.xml", sheet}},
       "parse: xlsx: xl/sharedStrings.xml: XML error: no element found at line 1, column 23"},
      {"rels.xlsx",
       {{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship"}, {"xl/worksheets/sheet1.xml", sheet}},
       "parse: xlsx: xl/_rels/workbook.xml.rels: XML error: unclosed token at line 1, column 16"},
      {"book.xlsx", {{"xl/workbook.xml", "<workbook><sheets>"}, {"xl/worksheets/sheet1.xml", sheet}},
       "parse: xlsx: xl/workbook.xml: XML error: no element found at line 1, column 19"},
  };
  for (const Case& c : cases) {
    auto path = testing::temp_file(c.name);
    // ASSERT inside the loop ends the whole test on the first case that cannot be written.
    ASSERT_TRUE(testing::write_zip(path, c.parts));
    auto failed = parse_spreadsheet(path.string());
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().show(), c.error);
  }
  auto missing = testing::temp_file("missing.xlsx");
  // There is no relationships part. "here" (rId2) is read from sheet2.xml, while the part for
  // "gone" (rId1) is absent and that sheet is skipped without an error.
  ASSERT_TRUE(testing::write_zip(missing, {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"gone\" r:id=\"rId1\"/>"
                                                                 "<sheet name=\"here\" r:id=\"rId2\"/></sheets></workbook>"},
                                           {"xl/worksheets/sheet2.xml", sheet}}));
  auto blocks = parse_spreadsheet(missing.string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 1u);
  EXPECT_EQ(blocks.value()[0].heading_path, Path{"here"});
}

}  // namespace
}  // namespace orvane
