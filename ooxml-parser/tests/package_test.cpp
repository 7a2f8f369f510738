/*
 * Tests the two package entry points: parse_ooxml_package, given flat OPC text or a bare document
 * part, and parse_docx_file, given a zip written into a temporary folder. The part and package
 * helpers build flat OPC by hand, while texts joins paragraph texts with a bar so a whole document
 * compares as one string. Cases cover how parts are found and which copy of a repeated name wins,
 * the error prefix for each faulty part, and agreement between styled and plain parses and between
 * the zip and flat paths. They also cover option flags and the size budget.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fixtures.h"
#include "ooxml_parser/json_form.h"

namespace ooxml_parser {
namespace {

using ooxml_test::document_xml;
using ooxml_test::p;
using ooxml_test::PackageBuilder;
using ooxml_test::r;
using ooxml_test::TempDir;

// Each paragraph's text already ends in a carriage return, so a one-paragraph document reads A\r|.
std::string texts(const OoxmlDocument& doc) {
  std::string out;
  for (const Paragraph& para : doc.paragraphs) out += para.text + "|";
  return out;
}

// attrs_before lets a case put other attributes ahead of pkg:name. Neither the name nor the XML is
// escaped.
std::string part(const std::string& name, const std::string& xml, const std::string& attrs_before = "") {
  return "<pkg:part " + attrs_before + "pkg:name=\"" + name + "\"><pkg:xmlData>" + xml + "</pkg:xmlData></pkg:part>";
}
std::string package(const std::string& parts, const std::string& prefix = "pkg") {
  return "<" + prefix + ":package xmlns:" + prefix + "=\"http://schemas.microsoft.com/office/2006/xmlPackage\">" + parts +
         "</" + prefix + ":package>";
}

TEST(Package, FlatOpcVariants) {
  const std::string doc_a = document_xml(p(r("A")));
  const std::string doc_b = document_xml(p(r("B")));
  struct Case { const char* name; std::string text; std::string expected; };
  // As the case names record, a part is found either by a plain text search for the exact pkg:name
  // form or by walking the XML tree when that form is absent. The two disagree on duplicates: the
  // tree keeps the first copy, the plain search the later one.
  const Case cases[] = {
      {"bare document", doc_a, "A\r|"},
      {"other attributes and apostrophes",
       package("<pkg:part pkg:compression='x' pkg:name='/word/document.xml'><pkg:xmlData>" + doc_a +
               "</pkg:xmlData></pkg:part>"),
       "A\r|"},
      {"spaces around = found through the tree",
       package("<pkg:part pkg:name = \"/word/document.xml\"><pkg:xmlData>\n  " + doc_a + "\n</pkg:xmlData></pkg:part>"),
       "A\r|"},
      {"other prefix is document xml",
       package("<q:part q:name=\"/word/document.xml\"><q:xmlData>" + doc_a + "</q:xmlData></q:part>", "q"), "A\r|"},
      {"mention only in a comment", "<!-- pkg:package -->" + doc_a, "A\r|"},
      {"tree lookup keeps the first of two",
       package("<pkg:part pkg:name = \"/word/document.xml\"><pkg:xmlData>" + doc_a + "</pkg:xmlData></pkg:part>"
               "<pkg:part pkg:name = \"/word/document.xml\"><pkg:xmlData>" + doc_b + "</pkg:xmlData></pkg:part>"),
       "A\r|"},
      {"plain search keeps the later of two", package(part("/word/document.xml", doc_a) + part("/word/document.xml", doc_b)),
       "B\r|"},
      {"text before the part root",
       package("<pkg:part pkg:name = \"/word/document.xml\"><pkg:xmlData>junk<!--c-->" + doc_a + "</pkg:xmlData></pkg:part>"),
       "A\r|"},
      {"outer doctype ignored by the plain search",
       "<!DOCTYPE x>" + package(part("/word/document.xml", doc_a)), "A\r|"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ooxml_package(c.text, {});
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error;
    EXPECT_EQ(texts(*parsed.document), c.expected) << c.name;
  }
}

// One search serves every group of parts; each group still sees the package
// only up to the block where its last name is first found, so a repeated
// name is taken from there, and the notes from their own stopping point.
TEST(Package, RepeatedPartNamesPerGroupOfParts) {
  const std::string doc_a = document_xml(p(r("A")));
  const std::string doc_b = document_xml(p(r("B")));
  const std::string styles = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
  const std::string numbering =
      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
  // The endnotes part in the third case is also given this footnotes markup, and its paragraph is
  // still read.
  const auto footnotes = [](const char* text) {
    return "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:footnote w:id=\"1\">" + p(r(text)) + "</w:footnote></w:footnotes>";
  };
  const std::string theme = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>";
  struct Case { const char* name; std::string text; bool notes; std::string expected; };
  // Note paragraphs follow the body's in the paragraph list, footnotes before endnotes, which is
  // why the third case expects A, then F2, then E.
  const Case cases[] = {
      {"the document repeated after the last part of its group is not read",
       package(part("/word/document.xml", doc_a) + part("/word/numbering.xml", numbering) +
               part("/word/styles.xml", styles) + part("/word/_rels/document.xml.rels", rels) +
               part("/word/document.xml", doc_b)),
       false, "A\r|"},
      {"the document repeated before the group is complete replaces the first",
       package(part("/word/document.xml", doc_a) + part("/word/document.xml", doc_b) + part("/word/styles.xml", styles)),
       false, "B\r|"},
      {"notes repeated before the theme replace the first",
       package(part("/word/document.xml", doc_a) + part("/word/footnotes.xml", footnotes("F1")) +
               part("/word/footnotes.xml", footnotes("F2")) + part("/word/endnotes.xml", footnotes("E")) +
               part("/word/theme/theme1.xml", theme) + part("/word/footnotes.xml", footnotes("F3"))),
       true, "A\r|F2\r|E\r|"},
  };
  for (const auto& c : cases) {
    ParseOptions options;
    options.read_notes_and_theme = c.notes;
    auto parsed = parse_ooxml_package(c.text, options);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error;
    EXPECT_EQ(texts(*parsed.document), c.expected) << c.name;
  }
}

TEST(Package, Failures) {
  const std::string good = document_xml(p(r("A")));
  struct Case { const char* name; std::string text; ParseOptions options; std::string prefix; };
  ParseOptions notes;
  notes.read_notes_and_theme = true;
  // Each case fixes only a prefix. Numbering faults pass the reader's own message through after
  // the numbering prefix, even when a good styles part follows and the styles are read as a tree.
  // Relationships, theme and footnote faults come from the tree reader as XML error. A part is
  // parsed on its own, so a w prefix declared only on the package root leaves the document part
  // unbound.
  const Case cases[] = {
      {"package without plain-found document and not well-formed", "<pkg:package><pkg:part></pkg:package>", {}, "XML error"},
      {"doctype inside document part",
       package(part("/word/document.xml", "<!DOCTYPE w><w:document/>")), {}, "XML error: document type"},
      {"prefix declared only on the package",
       "<pkg:package xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\" "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
           part("/word/document.xml", "<w:document><w:body/></w:document>") + "</pkg:package>",
       {}, "XML error"},
      {"numbering", package(part("/word/document.xml", good) + part("/word/numbering.xml", "<w:numbering><w:num></w:x>")),
       {}, "numbering.xml の解析に失敗しました: Expecting </w:num> found </w:x>"},
      {"styles", package(part("/word/document.xml", good) + part("/word/styles.xml", "<w:styles><w:style></w:styles>")),
       {}, "styles.xml の解析に失敗しました: "},
      {"relationships", package(part("/word/document.xml", good) + part("/word/_rels/document.xml.rels", "<R><x></R>")),
       {}, "XML error"},
      {"theme with notes flag", package(part("/word/document.xml", good) + part("/word/theme/theme1.xml", "<a><b></a>")),
       notes, "XML error"},
      // With styled runs the styles part is read as a tree before the
      // document part, so its fault is the tree reader's.
      {"styles with notes flag",
       package(part("/word/document.xml", "<broken") + part("/word/styles.xml", "<w:styles><w:style></w:styles>")),
       notes, "XML error"},
      {"numbering before a good styles part with notes flag",
       package(part("/word/document.xml", good) + part("/word/numbering.xml", "<w:numbering><w:num></w:x>") +
               part("/word/styles.xml", "<s:styles xmlns:s=\"urn:s\"/>")),
       notes, "numbering.xml の解析に失敗しました: Expecting </w:num> found </w:x>"},
      {"footnotes with notes flag",
       package(part("/word/document.xml", good) + part("/word/footnotes.xml", "<w:footnotes><w:footnote>")),
       notes, "XML error"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ooxml_package(c.text, c.options);
    ASSERT_FALSE(parsed.ok()) << c.name;
    // rfind from position 0 returns 0 only when the error begins with the prefix, which makes this
    // a starts-with test.
    EXPECT_EQ(parsed.error.rfind(c.prefix, 0), 0u) << c.name << ": " << parsed.error;
  }
  // The same malformed theme is harmless without the flag.
  EXPECT_TRUE(parse_ooxml_package(package(part("/word/document.xml", good) + part("/word/theme/theme1.xml", "<a><b></a>")),
                                  {}).ok());
}

// With styled runs the styles part is read once, as a tree, for both the
// run formatting and the paragraph styles: list numbers and indentation
// that come from a paragraph style are those of a parse without runs.
TEST(Package, StyledRunsKeepTheParagraphStyles) {
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const std::string heading = "<w:pPr><w:pStyle w:val=\"H\"/></w:pPr>";
  // Paragraphs 0 and 1 use heading style H, which brings list 1, an indent and italics; paragraph
  // 2 is plain.
  const std::string text = PackageBuilder()
      .body(p(heading + r("総則")) + p(heading + r("定義")) + p(r("本文")))
      .part("/word/styles.xml",
            "<w:styles " + w + "><w:style w:type=\"paragraph\" w:styleId=\"H\"><w:pPr>"
            "<w:numPr><w:numId w:val=\"1\"/></w:numPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"
            "<w:rPr><w:i/></w:rPr></w:style></w:styles>")
      .part("/word/numbering.xml",
            "<w:numbering " + w + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\">"
            "<w:lvlText w:val=\"第%1章\"/></w:lvl></w:abstractNum>"
            "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>")
      .flat_opc();
  ParseOptions styled;
  styled.read_notes_and_theme = true;
  auto plain = parse_ooxml_package(text, {});
  auto with_runs = parse_ooxml_package(text, styled);
  ASSERT_TRUE(plain.ok()) << plain.error;
  ASSERT_TRUE(with_runs.ok()) << with_runs.error;
  ASSERT_EQ(plain.document->paragraphs.size(), 3u);
  ASSERT_EQ(with_runs.document->paragraphs.size(), 3u);
  // The level has no suff, so a tab follows the label, and the second heading continues the count
  // to 2.
  EXPECT_EQ(plain.document->paragraphs[1].numbering_text, "第2章\t");
  ASSERT_TRUE(plain.document->paragraphs[0].indent);
  EXPECT_EQ(plain.document->paragraphs[0].indent->start, 720);
  // Once the fields that only the styled parse fills are cleared, each paragraph must equal the
  // plain one, so the tree-read styles give the same numbering and indent.
  for (size_t i = 0; i < 3; ++i) {
    Paragraph without = with_runs.document->paragraphs[i];
    ASSERT_TRUE(without.runs);
    EXPECT_EQ(without.runs->at(0).style.has_italic, i < 2 ? std::optional<bool>(true) : std::nullopt) << i;
    without.runs.reset();
    without.deleted_runs.reset();
    without.has_paragraph_shading.reset();
    without.has_paragraph_property_change.reset();
    EXPECT_EQ(without, plain.document->paragraphs[i]) << i;
  }
}

TEST(Package, WhiteSpaceXmlDataIsAMissingPart) {
  // Whitespace-only xmlData for styles is treated as an absent part rather than failing as empty
  // XML.
  auto parsed = parse_ooxml_package(
      package(part("/word/document.xml", document_xml(p(r("A")))) + part("/word/styles.xml", " \n\t ")), {});
  EXPECT_TRUE(parsed.ok()) << parsed.error;
}

TEST(Package, CommentPartsIgnoredWithoutTheFlag) {
  // The comments part is not XML at all, so success shows it is not parsed when the options leave
  // comments off.
  const std::string text = PackageBuilder()
                               .body(p("<w:commentRangeStart w:id=\"1\"/>" + r("a")))
                               .part("/word/comments.xml", "not xml at all <")
                               .flat_opc();
  auto parsed = parse_ooxml_package(text, {});
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed.document->comments);
}

TEST(Package, BareDocumentWithNotesFlagHasStyledRunsAndNoNotes) {
  ParseOptions notes;
  notes.read_notes_and_theme = true;
  // A bare document has no styles part, yet with the flag its runs are still built. Italics come
  // from the direct rPr, strike reads false rather than unknown, and no font size is set.
  auto parsed = parse_ooxml_package(document_xml(p(r("A", "<w:i/>"))), notes);
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed.document->paragraphs.size(), 1u);
  ASSERT_TRUE(parsed.document->paragraphs[0].runs);
  EXPECT_EQ(parsed.document->paragraphs[0].runs->at(0).style.has_strike, false);
  EXPECT_EQ(parsed.document->paragraphs[0].runs->at(0).style.has_italic, true);
  EXPECT_FALSE(parsed.document->paragraphs[0].runs->at(0).style.font_size);
}

TEST(Docx, SameParagraphsAsFlatOpc) {
  TempDir dir;
  PackageBuilder b;
  // The first paragraph has an insertion and a paraId, the second sits in a numbered table cell,
  // and the third carries a comment range. This makes the comparison cover revisions, tables,
  // numbering and comments on both paths.
  b.body(p(r("本文") + "<w:ins w:author=\"A\">" + r("追加") + "</w:ins>", "w14:paraId=\"00000001\"") +
         "<w:tbl><w:tr><w:tc>" + p("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                                   r("cell")) +
         "</w:tc></w:tr></w:tbl>" + p("<w:commentRangeStart w:id=\"0\"/>" + r("x") + "<w:commentRangeEnd w:id=\"0\"/>"))
      .part("/word/numbering.xml",
            "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"(%1)\"/></w:lvl></w:abstractNum>"
            "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>")
      .part("/word/comments.xml", std::string("<w:comments") + ooxml_test::kNamespaces +
                                      "><w:comment w:id=\"0\" w:author=\"Me\">" + p(r("note")) + "</w:comment></w:comments>");
  const auto path = dir.path() / "doc.docx";
  b.write_docx(path);
  ParseOptions options;
  options.include_comments = true;
  options.include_revisions = true;
  auto from_docx = parse_docx_file(path, options);
  auto from_flat = parse_ooxml_package(b.flat_opc(), options);
  ASSERT_TRUE(from_docx.ok()) << from_docx.error;
  ASSERT_TRUE(from_flat.ok()) << from_flat.error;
  // Whole documents must be equal, not just the paragraph texts.
  EXPECT_EQ(*from_docx.document, *from_flat.document);
  EXPECT_EQ(from_docx.document->paragraphs.size(), 4u);
  // The cell paragraph sits at index 1 of the single paragraph list. Its level has no suff, so a
  // tab follows the label.
  EXPECT_EQ(from_docx.document->paragraphs[1].numbering_text, "(1)\t");
  ASSERT_TRUE(from_docx.document->comments);
  EXPECT_EQ(from_docx.document->comments->at(0).text, "note");
}

TEST(Docx, FailureTexts) {
  TempDir dir;
  struct Case { const char* name; std::function<std::filesystem::path()> make; std::string expected_prefix; };
  const Case cases[] = {
      {"missing file", [&] { return dir.path() / "nope.docx"; }, "I/O error: "},
      {"folder", [&] { return dir.path(); }, "I/O error: not a regular file"},
      {"not a zip",
       [&] {
         std::ofstream(dir.path() / "plain.docx") << "hello";
         return dir.path() / "plain.docx";
       },
       "zip error: "},
      {"no document entry",
       [&] {
         PackageBuilder().part("/word/styles.xml", "<x/>").write_docx(dir.path() / "nodoc.docx");
         return dir.path() / "nodoc.docx";
       },
       "word/document.xml not found"},
      {"other case",
       [&] {
         // Entry names are matched with exact case, so Word/Document.xml does not count as the
         // document.
         PackageBuilder().part("/Word/Document.xml", document_xml("")).write_docx(dir.path() / "case.docx");
         return dir.path() / "case.docx";
       },
       "word/document.xml not found"},
      {"utf-16 document",
       [&] {
         // The entry's bytes are not valid UTF-8, and the zip entry reader refuses them before any
         // XML parsing.
         PackageBuilder().part("/word/document.xml", std::string("\xFF\xFE<\0w\0/\0>\0", 10)).write_docx(dir.path() / "u16.docx");
         return dir.path() / "u16.docx";
       },
       "zip entry read error: stream did not contain valid UTF-8"},
      {"broken numbering",
       [&] {
         // An empty body is still a valid document, so the failure can only come from the
         // numbering part.
         PackageBuilder().body("").part("/word/numbering.xml", "<w:numbering><w:lvl></w:numbering>").write_docx(dir.path() / "num.docx");
         return dir.path() / "num.docx";
       },
       "numbering.xml の解析に失敗しました: "},
  };
  for (const auto& c : cases) {
    // make runs here, so each file is written just before it is parsed. The lambdas capture dir by
    // reference, and all of them run while dir exists.
    auto parsed = parse_docx_file(c.make(), {});
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << parsed.error;
  }
}

TEST(Docx, NeverReadsNotesOrStyledRuns) {
  TempDir dir;
  // The footnotes part is broken, so success shows the zip path does not parse notes even with the
  // flag set, and runs stay unset.
  PackageBuilder().body(p(r("x"))).part("/word/footnotes.xml", "<broken").write_docx(dir.path() / "n.docx");
  ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = parse_docx_file(dir.path() / "n.docx", options);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_FALSE(parsed.document->paragraphs[0].runs);
}

}  // namespace
}  // namespace ooxml_parser

namespace ooxml_parser {
namespace {

// Reserving the piece size times count first lets the loop append without regrowing. A count of 0
// gives an empty string.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A few bytes of XML per paragraph become hundreds of bytes of model and
// reply each: a small package of empty paragraphs or deeply nested tables is
// refused before its model is built.
TEST(ParseBudget, PackagesThatMultiplyIntoAHugeModelAreRefused) {
  // 200,001 empty paragraphs is one over the paragraph and row limit.
  auto flat = parse_ooxml_package(ooxml_test::document_xml(repeated("<w:p/>", 200'001)), {});
  ASSERT_FALSE(flat.ok());
  EXPECT_EQ(flat.error, "document exceeds the parse budget: more than 200000 paragraphs and table rows");

  std::string nested = repeated("<w:p/>", 25'001);
  // Each round wraps everything in one more table, row and cell. The sizes make 25,001 × 80 =
  // 2,000,080, just past the 2,000,000 nested-cell limit, while the paragraph count stays far
  // under 200,000.
  for (int level = 0; level < 80; ++level) nested = "<w:tbl><w:tr><w:tc>" + nested + "</w:tc></w:tr></w:tbl>";
  auto deep = parse_ooxml_package(ooxml_test::document_xml(nested), {});
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error, "document exceeds the parse budget: more than 2000000 nested table cells");

  // Within the budget, the same shapes parse.
  auto within = parse_ooxml_package(ooxml_test::document_xml(repeated("<w:p/>", 20'000)), {});
  ASSERT_TRUE(within.ok()) << within.error;
  EXPECT_EQ(within.document->paragraphs.size(), 20'000u);
}

}  // namespace
}  // namespace ooxml_parser
