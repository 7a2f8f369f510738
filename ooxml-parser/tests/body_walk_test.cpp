/*
 * Tests the body walk through parse_body and parse_ooxml_package. A parameterized table of
 * single-paragraph cases checks the text with its closing mark, the text with tracked changes
 * applied, the hidden ranges and the end position. Separate tests cover merging of deleted text,
 * paraId forms, gapless paragraph positions, sources of text direction, section-break paragraphs,
 * image references, alternate content and VML text boxes. Positions count UTF-16 units, so an
 * astral character takes two.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::parse_body;
using ooxml_test::r;

// One table case. text includes the paragraph's closing "\r", and applied is the text with
// deletions removed and no closing mark.
struct WalkCase {
  const char* name;
  std::string body;
  std::string text;
  std::string applied;
  std::vector<TextRange> hidden;
  uint32_t end;  // document position after the first paragraph
};

class BodyWalkTable : public ::testing::TestWithParam<WalkCase> {};

// Every case expects the first paragraph to start at position 0, so end also equals its length.
TEST_P(BodyWalkTable, TextHiddenRangesAndLength) {
  const WalkCase& c = GetParam();
  const OoxmlDocument doc = parse_body(c.body);
  ASSERT_FALSE(doc.paragraphs.empty());
  const Paragraph& para = doc.paragraphs.front();
  EXPECT_EQ(para.text, c.text);
  EXPECT_EQ(para.revision_applied_text, c.applied);
  EXPECT_EQ(para.hidden_ranges, c.hidden);
  EXPECT_EQ(para.start, 0u);
  EXPECT_EQ(para.end, c.end);
}

// Worked ends: "abc" ends at 4, three letters plus the mark. Unpreserved edge spaces in w:t are
// trimmed but an ideographic space stays. The four-byte character counts two, so its case ends at
// 5. Break types page and column map to their own control characters, and an unknown type maps
// like a plain break. An inline sdt adds hidden positions before and after "abc", so it ends at 6.
// A drawing or pict run takes one hidden position. A comment reference is hidden while a footnote
// reference is visible text. Soft hyphen, cr, sym and bookmarks add nothing, and vanish hides
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyWalkTable,
    ::testing::Values(
        WalkCase{"plain", p(r("abc")), "abc\r", "abc", {}, 4},
        WalkCase{"trimmed", p("<w:r><w:t>  ab  </w:t></w:r>"), "ab\r", "ab", {}, 3},
        WalkCase{"preserved", p(r(" ab ")), " ab \r", " ab ", {}, 5},
        WalkCase{"ideographic space kept", p("<w:r><w:t>\xE3\x80\x80" "a</w:t></w:r>"), "\xE3\x80\x80" "a\r",
                 "\xE3\x80\x80" "a", {}, 3},
        WalkCase{"astral", p(r("a\xF0\x9F\x98\x80" "b")), "a\xF0\x9F\x98\x80" "b\r", "a\xF0\x9F\x98\x80" "b", {}, 5},
        WalkCase{"breaks",
                 p("<w:r><w:br/><w:br w:type=\"page\"/><w:br w:type=\"column\"/><w:br w:type=\"x\"/></w:r>"),
                 "\x0B\x0C\x0E\x0B\r", "\x0B\x0C\x0E\x0B", {}, 5},
        WalkCase{"tab stop vs tab", p("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"1\"/></w:tabs></w:pPr><w:r><w:tab/></w:r>"),
                 "\t\r", "\t", {}, 2},
        WalkCase{"inline sdt", p("<w:sdt><w:sdtContent>" + r("abc") + "</w:sdtContent></w:sdt>"), "abc\r", "abc",
                 {{0, 1}, {4, 5}}, 6},
        WalkCase{"block sdt walks content", "<w:sdt><w:sdtContent>" + p(r("ab")) + "</w:sdtContent></w:sdt>",
                 "ab\r", "ab", {}, 3},
        WalkCase{"drawing between letters",
                 p(r("a") + "<w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"2\"/></wp:inline></w:drawing></w:r>" +
                   r("b")),
                 "ab\r", "ab", {{1, 2}}, 4},
        WalkCase{"pict with shapetype and shape",
                 p("<w:r><w:pict><v:shapetype/><v:shape/></w:pict></w:r>"), "\r", "", {{0, 1}}, 2},
        WalkCase{"pict with shapetype only", p("<w:r><w:pict><v:shapetype/></w:pict></w:r>"), "\r", "", {{0, 1}}, 2},
        WalkCase{"horizontal rule", p("<w:r><w:pict><v:rect o:hr=\"t\"/></w:pict></w:r>"), "\x01\r", "\x01", {}, 2},
        WalkCase{"note reference and comment reference",
                 p("<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:commentReference w:id=\"0\"/></w:r>"),
                 "\x02\r", "\x02", {{1, 2}}, 3},
        WalkCase{"no-break hyphen and ignored marks",
                 p("<w:r><w:noBreakHyphen/><w:softHyphen/><w:cr/><w:sym w:char=\"F0\"/></w:r><w:bookmarkStart/>"),
                 "\x1E\r", "\x1E", {}, 2},
        WalkCase{"vanish does not hide", p(r("ab", "<w:vanish/>")), "ab\r", "ab", {}, 3}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // case name becomes '_'.
      std::string n = info.param.name;
      for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Two adjacent del wrappers by the same author, both without a date, merge into one deleted text
// "bcd" covering positions 1 to 4. The deleted letters stay in text but are removed from the
// applied text.
TEST(BodyWalk, DeletedTextsAreMergedAndKeptOutOfAppliedText) {
  const OoxmlDocument doc = parse_body(p(r("a") + "<w:del w:id=\"1\" w:author=\"x\"><w:r><w:delText>bc</w:delText></w:r></w:del>" +
                                         "<w:del w:id=\"2\" w:author=\"x\"><w:r><w:delText>d</w:delText></w:r></w:del>" + r("e")));
  const Paragraph& para = doc.paragraphs.at(0);
  EXPECT_EQ(para.text, "abcde\r");
  EXPECT_EQ(para.revision_applied_text, "ae");
  ASSERT_EQ(para.deleted_texts.size(), 1u);
  EXPECT_EQ(para.deleted_texts[0], (DeletedText{{1, 4}, "bcd"}));
}

// A w:t inside del counts as deleted just like delText. The same run under ins stays in the
// applied text.
TEST(BodyWalk, TInsideDelIsDeletedOnlyInADeletionContext) {
  const OoxmlDocument with_del = parse_body(p(r("a") + "<w:del><w:r><w:t>b</w:t></w:r></w:del>"));
  EXPECT_EQ(with_del.paragraphs[0].revision_applied_text, "a");
  EXPECT_EQ(with_del.paragraphs[0].deleted_texts.size(), 1u);
  const OoxmlDocument plain = parse_body(p(r("a") + "<w:ins><w:r><w:t>b</w:t></w:r></w:ins>"));
  EXPECT_EQ(plain.paragraphs[0].revision_applied_text, "ab");
}

// paraId is hexadecimal with an optional '+' and at most 32 bits. "80000000" becomes INT32_MIN by
// keeping its bits. A nine-digit value, a leading '-', non-hex letters, a bare '+' or a missing
// attribute all give no id.
TEST(BodyWalk, ParaIdForms) {
  struct Case { const char* attr; std::optional<int32_t> expected; };
  const Case cases[] = {{"80000000", INT32_MIN}, {"0000000A", 10}, {"+1F", 31}, {"100000000", std::nullopt},
                        {"-1", std::nullopt}, {"xyz", std::nullopt}, {"+", std::nullopt}, {"7FFFFFFF", INT32_MAX}};
  for (const auto& c : cases) {
    const OoxmlDocument doc = parse_body(p(r("a"), std::string("w14:paraId=\"") + c.attr + "\""));
    EXPECT_EQ(doc.paragraphs.at(0).para_id, c.expected) << c.attr;
  }
  EXPECT_FALSE(parse_body(p(r("a"))).paragraphs.at(0).para_id);
}

// Each paragraph starts where the previous one ended. "ab\r" ends at 3, the empty paragraph holds
// only its mark and ends at 4, and the astral character plus its mark adds 3 to reach 7.
TEST(BodyWalk, ParagraphsFollowEachOtherWithoutGaps) {
  const OoxmlDocument doc = parse_body(p(r("ab")) + p("") + p(r("\xF0\x9F\x98\x80")));
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  EXPECT_EQ(doc.paragraphs[0].end, 3u);
  EXPECT_EQ(doc.paragraphs[1].start, 3u);
  EXPECT_EQ(doc.paragraphs[1].end, 4u);
  EXPECT_EQ(doc.paragraphs[2].end, 7u);
}

// A paragraph's own textDirection wins even when its value is unknown, which reads as LrTb.
// Without one, the section's direction applies, and with neither source the paragraph has no
// direction.
TEST(BodyWalk, TextDirectionSources) {
  const std::string sect = "<w:sectPr><w:textDirection w:val=\"tbRl\"/></w:sectPr>";
  const OoxmlDocument doc = parse_body(
      p("<w:pPr><w:textDirection w:val=\"lrTb\"/></w:pPr>" + r("a")) +
      p("<w:pPr><w:textDirection w:val=\"bogus\"/></w:pPr>" + r("b")) + p(r("c")) + sect);
  EXPECT_EQ(doc.paragraphs[0].text_direction, TextDirection::LrTb);
  EXPECT_EQ(doc.paragraphs[1].text_direction, TextDirection::LrTb);
  EXPECT_EQ(doc.paragraphs[2].text_direction, TextDirection::TbRl);
  EXPECT_FALSE(parse_body(p(r("x"))).paragraphs[0].text_direction);
}

// A paragraph whose properties hold a sectPr ends with a page break, \x0C, in place of "\r" in
// both texts, unless it is the body's last block.
TEST(BodyWalk, SectionBreakParagraphEndsWithPageBreak) {
  const OoxmlDocument doc = parse_body(p("<w:pPr><w:sectPr><w:titlePg/></w:sectPr></w:pPr>") + p(r("x")));
  EXPECT_EQ(doc.paragraphs[0].text, "\x0C");
  EXPECT_EQ(doc.paragraphs[0].revision_applied_text, "\x0C");
  // As the last block it is an ordinary paragraph.
  const OoxmlDocument last = parse_body(p("<w:pPr><w:sectPr><w:titlePg/></w:sectPr></w:pPr>"));
  EXPECT_EQ(last.paragraphs[0].text, "\r");
}

// Of two relationships with the same id, the later target wins. The linked image gets no target
// and, with a negative cx, no width. A drawing without a blip yields no image. The last field
// numbers images from 1, and the three drawing runs after "a" are hidden positions 1 to 4.
TEST(BodyWalk, ImagesCarryTargetSizeAndOffset) {
  const std::string drawing =
      "<w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"50\"/><a:graphic><a:graphicData>"
      "<a:blip r:embed=\"rId5\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  const std::string linked =
      "<w:r><w:drawing><wp:anchor><wp:extent cx=\"-3\" cy=\"7\"/><a:blip r:link=\"rId9\"/></wp:anchor></w:drawing></w:r>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId5\" Target=\"old.png\"/><Relationship Id=\"rId5\" Target=\"media/image1.png\"/>"
      "<Relationship Id=\"rId6\"/></Relationships>";
  auto parsed = parse_ooxml_package(ooxml_test::PackageBuilder()
                                        .body(p(r("a") + drawing + linked + "<w:r><w:drawing><c/></w:drawing></w:r>"))
                                        .part("/word/_rels/document.xml.rels", rels)
                                        .flat_opc(),
                                    {});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const auto& images = parsed.document->paragraphs[0].images;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], (ImageRef{"rId5", "media/image1.png", 100, 50, 1}));
  EXPECT_EQ(images[1], (ImageRef{"rId9", std::nullopt, std::nullopt, 7, 2}));
  EXPECT_EQ(parsed.document->paragraphs[0].hidden_ranges, (std::vector<TextRange>{{1, 4}}));
}

// Only the mc:Choice branch yields an image. The fallback pict adds neither a second image nor a
// second hidden position, so the run takes one hidden position before "x".
TEST(BodyWalk, AlternateContentGivesOneImage) {
  const std::string alt =
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline><wp:extent cx=\"5\" cy=\"6\"/>"
      "<a:blip r:embed=\"rId1\"/></wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape/></w:pict>"
      "</mc:Fallback></mc:AlternateContent></w:r>";
  const OoxmlDocument doc = parse_body(p(alt + r("x")));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  ASSERT_EQ(doc.paragraphs[0].images.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].images[0].rel_id, "rId1");
  EXPECT_EQ(doc.paragraphs[0].text, "x\r");
  EXPECT_EQ(doc.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{0, 1}}));
}

TEST(BodyWalk, VmlTextBoxParagraphBecomesItsOwnBlock) {
  // The anchoring paragraph holds a w:pict, so all of the text box's content
  // counts as lying inside it; the text box paragraph is walked on its own.
  const OoxmlDocument doc = parse_body(
      p(r("a") + "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + p(r("inner")) +
        "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>") +
      p(r("b")));
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  EXPECT_EQ(doc.paragraphs[0].text, "a\r");
  EXPECT_EQ(doc.paragraphs[1].text, "inner\r");
  EXPECT_EQ(doc.paragraphs[2].text, "b\r");
}

// An empty body gives no paragraphs and leaves consumed_paragraphs and revisions unset. The second
// document nests a paragraph inside an unknown element to show that depth does not matter.
TEST(BodyWalk, EmptyBodyAndBareDocumentText) {
  auto empty = parse_ooxml_package(ooxml_test::document_xml(""), {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.document->paragraphs.empty());
  EXPECT_FALSE(empty.document->consumed_paragraphs);
  EXPECT_FALSE(empty.document->revisions);
  // Root other than w:document: every w:p is walked.
  auto other = parse_ooxml_package(std::string("<root") + ooxml_test::kNamespaces + ">" + p(r("a")) +
                                       "<x>" + p(r("b")) + "</x></root>",
                                   {});
  ASSERT_TRUE(other.ok()) << other.error;
  ASSERT_EQ(other.document->paragraphs.size(), 2u);
  EXPECT_EQ(other.document->paragraphs[1].text, "b\r");
}

}  // namespace
}  // namespace ooxml_parser
