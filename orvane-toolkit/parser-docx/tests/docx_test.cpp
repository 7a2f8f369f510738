/*
 * Tests the Word paragraph walk on XML strings wrapped by body(), the package errors of parse_docx
 * on zip files written to temporary paths, and reference resolution. Expected block lists fix how
 * runs join, what is trimmed or skipped, and where a broken document stops.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "orvane_parser_docx/docx.h"
#include "orvane_parser_docx/xml_pull.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

using testing::block_texts;

// Wraps paragraphs in a declaration and a w-prefixed document and body, as in a real document
// part.
std::string body(const std::string& inner) {
  return "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body>" + inner + "</w:body></w:document>";
}

TEST(DocxParagraphs, RunsJoinAndWhiteSpaceTrims) {
  // Runs of one paragraph join without separators, and the empty w:tab adds nothing.
  EXPECT_EQ(block_texts(docx_paragraph_blocks(body("<w:p><w:r><w:t>甲は</w:t></w:r><w:r><w:tab/><w:t>乙に</w:t></w:r></w:p>"))),
            std::vector<std::string>{"甲は乙に"});
  // A paragraph whose text is only spaces, the full-width U+3000 included, gives no block;
  // full-width spaces between words are kept.
  EXPECT_TRUE(docx_paragraph_blocks(body("<w:p><w:r><w:t>　 \t</w:t></w:r></w:p>")).empty());
  EXPECT_EQ(block_texts(docx_paragraph_blocks(body("<w:p><w:r><w:t>　語　句　</w:t></w:r></w:p>"))),
            std::vector<std::string>{"語　句"});
  // Pieces are trimmed around references and &nbsp; and &#xD800; are dropped, so the result has no
  // spaces: A&B followed by 甲 twice.
  EXPECT_EQ(block_texts(docx_paragraph_blocks(body("<w:p><w:r><w:t>A &amp; B &#x7532;&#30002;&nbsp;&#xD800;</w:t></w:r></w:p>"))),
            std::vector<std::string>{"A&B甲甲"});
  // Deleted text and field instructions are not t elements, so only 残 remains.
  EXPECT_EQ(block_texts(docx_paragraph_blocks(body("<w:p><w:r><w:delText>消</w:delText><w:instrText>PAGE</w:instrText><w:t>残</w:t></w:r></w:p>"))),
            std::vector<std::string>{"残"});
}

TEST(DocxParagraphs, TablesAndBrokenXml) {
  std::string table = "<w:tbl>";
  for (const char* row : {"<w:tr><w:tc><w:p><w:r><w:t>左上</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>右上</w:t></w:r></w:p></w:tc></w:tr>",
                          "<w:tr><w:tc><w:p><w:r><w:t>左下</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>右下</w:t></w:r></w:p></w:tc></w:tr>"})
    table += row;
  table += "</w:tbl>";
  // Table cells come out as paragraphs in row order, left to right.
  EXPECT_EQ(block_texts(docx_paragraph_blocks(body(table))), (std::vector<std::string>{"左上", "右上", "左下", "右下"}));
  std::string broken = "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>一</w:t></w:r></w:p><w:p><w:r><w:t>二</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t>三</w:x>";
  // The mismatched </w:x> stops the reader inside the third paragraph, which never closes, so only
  // the first two are kept.
  EXPECT_EQ(block_texts(docx_paragraph_blocks(broken)), (std::vector<std::string>{"一", "二"}));
}

TEST(DocxParagraphs, TextBoxParagraphsShareTheOuterBuffer) {
  const std::string box = "<w:p><w:r><w:t>外A</w:t></w:r><w:r><w:txbxContent>"
                          "<w:p><w:r><w:t>内B</w:t></w:r></w:p><w:p><w:r><w:t>内C</w:t></w:r></w:p>"
                          "</w:txbxContent></w:r><w:r><w:t>外D</w:t></w:r></w:p>";
  // The text box's first inner paragraph closes with 外A still in the shared buffer, and 外D is lost
  // because the outer close finds the paragraph flag cleared.
  EXPECT_EQ(block_texts(docx_paragraph_blocks(body(box))), (std::vector<std::string>{"外A内B", "内C"}));
}

TEST(ParseDocx, PackageErrors) {
  auto good = testing::temp_file("good.docx");
  ASSERT_TRUE(testing::write_zip(good, {{"word/document.xml", body("<w:p><w:r><w:t>本文</w:t></w:r></w:p>")}}));
  EXPECT_EQ(block_texts(parse_docx(good.string()).value()), std::vector<std::string>{"本文"});
  auto capital = testing::temp_file("capital.docx");
  // The part name is case-sensitive: a package holding only Word/document.xml has no body part.
  ASSERT_TRUE(testing::write_zip(capital, {{"Word/document.xml", body("")}}));
  EXPECT_EQ(parse_docx(capital.string()).error().show(),
            "parse: docx: missing document.xml: specified file not found in archive");
  auto plain = testing::temp_file("plain.docx");
  { std::ofstream(plain) << "just text"; }
  // A file that is not a zip archive fails while the package is opened, with a zip parse error.
  EXPECT_EQ(parse_docx(plain.string()).error().show().rfind("parse: zip: ", 0), 0u);
  // A nonexistent path is an Io error, not a parse error.
  EXPECT_EQ(parse_docx(testing::temp_file("missing.docx").string()).error().kind(), CoreError::Kind::Io);
  auto latin1 = testing::temp_file("latin1.docx");
  // The lone high byte is not valid UTF-8, which is reported as an io error before any XML is
  // read.
  ASSERT_TRUE(testing::write_zip(latin1, {{"word/document.xml", "<w:p><w:t>\xE9</w:t></w:p>"}}));
  EXPECT_EQ(parse_docx(latin1.string()).error().show(), "io: stream did not contain valid UTF-8");
}

// Hex digits may follow an upper-case X; #x110000 is above the Unicode range, #99999999999
// overflows, and nbsp is none of the five predefined entities.
TEST(XmlReference, ResolvesThePredefinedEntitiesAndCharacterReferencesInRange) {
  EXPECT_EQ(resolve_xml_reference("quot"), "\"");
  EXPECT_EQ(resolve_xml_reference("#X7532"), "甲");
  EXPECT_EQ(resolve_xml_reference("#+30002"), "甲");
  EXPECT_FALSE(resolve_xml_reference("#x110000"));
  EXPECT_FALSE(resolve_xml_reference("#99999999999"));
  EXPECT_FALSE(resolve_xml_reference("nbsp"));
}

}  // namespace
}  // namespace orvane
