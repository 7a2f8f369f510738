#include <gtest/gtest.h>

#include <fstream>

#include "orvane_parsers/text_parsers.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

using Path = std::vector<std::string>;

std::string cell(const std::string& ref, const std::string& body) { return "<c r=\"" + ref + "\"" + body + "</c>"; }
std::string str(const std::string& ref, const std::string& text) {
  return cell(ref, " t=\"inlineStr\"><is><t>" + text + "</t></is>");
}
std::string num(const std::string& ref, const std::string& v) { return cell(ref, "><v>" + v + "</v>"); }

std::filesystem::path workbook(const std::string& name, const std::string& sheet_data) {
  auto path = testing::temp_file(name);
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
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
  for (int r = 2; r <= 46; ++r) rows += "<row r=\"" + std::to_string(r) + "\">" + num("A" + std::to_string(r), std::to_string(r)) + "</row>";
  auto blocks = parse_spreadsheet(workbook("groups.xlsx", rows).string()).value();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].heading_path[1], "rows 22");
  EXPECT_EQ(blocks[2].heading_path[1], "rows 42");
  EXPECT_EQ(blocks[2].text, "h\n42\n43\n44\n45\n46");
  auto header_only = parse_spreadsheet(workbook("header.xlsx", "<row r=\"1\">" + str("A1", "a") + str("B1", "b") + "</row>").string()).value();
  ASSERT_EQ(header_only.size(), 1u);
  EXPECT_EQ(header_only[0].text, "a | b");
  EXPECT_EQ(header_only[0].heading_path, Path{"名簿"});
}

TEST(Spreadsheet, CellRendering) {
  EXPECT_EQ(format_cell_number(42.0, true), "42");
  EXPECT_EQ(format_cell_number(-0.0, true), "0");
  EXPECT_EQ(format_cell_number(1e15, true), "1000000000000000");
  EXPECT_EQ(format_cell_number(0.1, true), "0.1");
  EXPECT_EQ(format_cell_number(1234.5678, true), "1234.5678");
  EXPECT_EQ(format_cell_number(45292.5, false), "45292.5");
  auto blocks = parse_spreadsheet(workbook("cells.xlsx", "<row r=\"1\">" + str("A1", "x") + str("B1", "y") + str("C1", "z") +
                                                             "</row><row r=\"2\">" + cell("A2", " t=\"e\"><v>#DIV/0!</v>") +
                                                             cell("B2", " t=\"b\"><v>1</v>") + num("C2", "1E+15") + "</row>")
                                        .string())
                    .value();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "x | y | z\n#ERR(Div0) | true | 1000000000000000");
}

TEST(Spreadsheet, ChartSheetsGiveNoBlocks) {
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
  auto failed = parse_spreadsheet(garbage.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show().rfind("parse: xlsx: ", 0), 0u);
  auto upper = testing::temp_file("GARBAGE.XLSX");
  { std::ofstream(upper) << "not a workbook"; }
  EXPECT_EQ(parse_spreadsheet(upper.string()).error().show(), "parse: xlsx: Cannot detect file format");
}

}  // namespace
}  // namespace orvane
