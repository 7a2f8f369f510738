// Hostile input: every case ends in an error text or a bounded result.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::PackageBuilder;
using ooxml_test::r;
using ooxml_test::TempDir;

// Two hundred thousand unclosed w:sdt elements, passed as bare document XML, must hit the depth
// limit and yield its error text rather than exhaust the stack.
TEST(Hostile, DeepElementNestingIsAnXmlError) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<w:sdt>";
  auto parsed = parse_ooxml_package(ooxml_test::document_xml(p(deep)), {});
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error.find("nested deeper than"), std::string::npos) << parsed.error;
}

TEST(Hostile, DeeplyNestedTablesAndTextBoxesAreWalkedWithoutRecursion) {
  // As deep as the reader allows: each level is tbl/tr/tc (3 elements).
  std::string body = p(r("core"));
  // Each level wraps the body in one more table, so the core paragraph comes first with one cell
  // path entry per level, and each level adds one paragraph, 71 in all.
  const int levels = 70;
  for (int i = 0; i < levels; ++i) body = "<w:tbl><w:tr><w:tc>" + body + "</w:tc></w:tr></w:tbl>";
  const OoxmlDocument doc = ooxml_test::parse_body(body);
  ASSERT_EQ(doc.paragraphs.size(), static_cast<size_t>(levels) + 1);
  EXPECT_EQ(doc.paragraphs[0].table_cell_path.size(), static_cast<size_t>(levels));

  std::string boxes = r("core");
  // Twenty text boxes nest through drawing, table and paragraph; only a non-empty result is
  // required.
  for (int i = 0; i < 20; ++i) {
    boxes = "<w:r><w:drawing><w:txbxContent><w:tbl><w:tr><w:tc>" + p(boxes) +
            "</w:tc></w:tr></w:tbl></w:txbxContent></w:drawing></w:r>";
  }
  const OoxmlDocument nested = ooxml_test::parse_body(p(boxes));
  EXPECT_FALSE(nested.paragraphs.empty());
}

TEST(Hostile, HugeCountingValuesStayBounded) {
  const OoxmlDocument doc = ooxml_test::parse_body(
      "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid><w:tr><w:trPr><w:gridBefore w:val=\"4294967295\"/></w:trPr>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"4294967295\"/></w:tcPr>" + p(r("a")) + "</w:tc>"
      "<w:tc>" + p(r("b")) + "</w:tc></w:tr></w:tbl>");
  // A gridBefore of 4294967295 puts the first cell at that column; adding its span of 4294967295
  // wraps modulo 2^32 to 4294967294 for the second cell.
  EXPECT_EQ(doc.paragraphs[0].table_cell->grid_column, 4294967295u);
  EXPECT_EQ(doc.paragraphs[1].table_cell->grid_column, 4294967294u);  // wraps like 32-bit arithmetic

  const std::string numbering =
      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4294967295\"/>"
      "<w:numFmt w:val=\"chicago\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "</w:numbering>";
  auto parsed = parse_ooxml_package(
      PackageBuilder()
          .body(p("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" + r("x")))
          .part("/word/numbering.xml", numbering)
          .flat_opc(),
      {});
  ASSERT_TRUE(parsed.ok());
  // A start value at the 32-bit maximum in the chicago format must still give numbering text
  // shorter than 32 bytes.
  EXPECT_LT(parsed.document->paragraphs[0].numbering_text.size(), 32u);
}

// Rewrites the declared uncompressed size of every entry of a ZIP file.
void declare_size(const std::filesystem::path& path, uint32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Overwrites the 4-byte uncompressed-size field at every occurrence of a signature: offset 22 in
  // local file headers and 24 in central directory headers, as the ZIP format lays them out.
  auto patch = [&](const char* signature, size_t field_offset) {
    for (size_t at = bytes.find(signature, 0, 4); at != std::string::npos; at = bytes.find(signature, at + 4, 4)) {
      std::memcpy(&bytes[at + field_offset], &size, 4);  // little-endian host
    }
  };
  patch("PK\x03\x04", 22);
  patch("PK\x01\x02", 24);
  // The edited bytes replace the whole file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Hostile, ZipEntryDeclaringGigabytesIsRefused) {
  TempDir dir;
  const auto path = dir.path() / "big.docx";
  PackageBuilder().body(p(r("x"))).write_docx(path);
  // 0xC0000000 bytes is 3 GiB; the parser must refuse such an entry with an error whose prefix,
  // checked by rfind at 0, is "zip entry".
  declare_size(path, 0xC0000000u);
  auto parsed = parse_docx_file(path, {});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error.rfind("zip entry", 0), 0u) << parsed.error;
}

TEST(Hostile, TruncatedArchiveIsAZipError) {
  TempDir dir;
  const auto path = dir.path() / "cut.docx";
  // 5000 characters keep the archive well over the 30 bytes cut, so only its trailing directory
  // records are damaged and the error carries the "zip error: " prefix.
  PackageBuilder().body(p(r(std::string(5000, 'x')))).write_docx(path);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 30);
  auto parsed = parse_docx_file(path, {});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error.rfind("zip error: ", 0), 0u) << parsed.error;
}

TEST(Hostile, FifoIsNotOpened) {
  TempDir dir;
  const auto path = dir.path() / "pipe.docx";
  // Opening a FIFO for reading blocks until a writer appears, so the file type must be checked
  // first and reported with this exact text.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto parsed = parse_docx_file(path, {});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error, "I/O error: not a regular file");
}

// Patterns that would make per-element rescans quadratic: each case holds
// tens of thousands of elements in one paragraph or cell.
TEST(Hostile, LargeParagraphsStayLinear) {
  // Each loop builds n pieces: anchor hyperlinks for one paragraph, begin/instruction/end triples
  // for another (followed by a lone separator), and one-run paragraphs for a cell. tail adds n
  // bookmark starts both to the deleted row's properties and after the cell's paragraphs.
  const int n = 20000;
  std::string links, fields, cell, deleted_row;
  for (int i = 0; i < n; ++i) {
    links += "<w:hyperlink w:anchor=\"a\">" + r("x") + "</w:hyperlink>";
    fields += "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> </w:instrText></w:r>"
              "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    cell += p(r("c"));
  }
  std::string tail;
  for (int i = 0; i < n; ++i) tail += "<w:bookmarkStart w:id=\"1\"/>";
  const OoxmlDocument doc = ooxml_test::parse_body(
      p(links) + p(fields + "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") +
      "<w:tbl><w:tr><w:trPr><w:del w:author=\"A\"/>" + tail + "</w:trPr><w:tc>" + cell + tail +
      "</w:tc></w:tr></w:tbl>");
  // Two paragraphs, the n cell paragraphs and one more give n + 3. The link paragraph holds one
  // character per link plus its mark, and the first cell paragraph of the deleted row loses its
  // text once revisions are applied.
  ASSERT_EQ(doc.paragraphs.size(), static_cast<size_t>(n) + 3);
  EXPECT_EQ(doc.paragraphs[0].text.size(), static_cast<size_t>(n) + 1);
  EXPECT_EQ(doc.paragraphs[2].revision_applied_text, "");
}

TEST(Hostile, GarbageNeverCrashes) {
  // The last seed is 26 bytes and keeps its embedded NUL: 12 for the opening tag, 1 for the NUL
  // and 13 for the closing tag.
  const std::string seeds[] = {"", "<", "pkg:package", "<pkg:package><pkg:part pkg:name=\"/word/document.xml\">",
                               "<pkg:package><pkg:part pkg:name=\"/word/document.xml\"><pkg:xmlData>",
                               std::string("<w:document>\0</w:document>", 26)};
  for (const auto& s : seeds) {
    // The first three option members are set so every optional reader runs; each result must
    // report ok exactly when its error text is empty.
    ParseOptions all{true, true, true};
    auto parsed = parse_ooxml_package(s, all);
    EXPECT_EQ(parsed.ok(), parsed.error.empty());
  }
}

}  // namespace
}  // namespace ooxml_parser
