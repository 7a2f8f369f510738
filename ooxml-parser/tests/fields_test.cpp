/*
 * Tests how field markup becomes paragraph text and positions. Field begin, instruction, separator
 * and end each take positions that are listed as hidden ranges relative to the paragraph start,
 * while only the result text appears in text. Hyperlinks, simple fields and ruby are laid out as
 * the same kind of field, and ruby shows as an EQ field with one 0x15 character. A paragraph
 * holding only field begins is folded into the next block, which consumed_paragraphs records when
 * run formatting is read. TOC fields produce toc_ranges in absolute document positions.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::parse_body;
using ooxml_test::r;

// Builds a run holding one fldChar of the given type; instr keeps its spaces so the instruction
// length counts exactly.
std::string fld(const char* type) { return std::string("<w:r><w:fldChar w:fldCharType=\"") + type + "\"/></w:r>"; }
std::string instr(const std::string& text) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + text + "</w:instrText></w:r>";
}

TEST(Fields, PageFieldPositions) {
  const OoxmlDocument doc = parse_body(p(fld("begin") + instr(" PAGE ") + fld("separate") + r("3") + fld("end")));
  const Paragraph& para = doc.paragraphs[0];
  // Begin at 0, " PAGE " at 1..7 and the separator at 7..8 form the first hidden range; the result
  // "3" sits at 8..9, the end char at 9..10 is hidden and the paragraph mark takes 10..11.
  EXPECT_EQ(para.text, "3\r");
  EXPECT_EQ(para.hidden_ranges, (std::vector<TextRange>{{0, 8}, {9, 10}}));
  EXPECT_EQ(para.end, 11u);
}

TEST(Fields, FieldEndingInNextParagraphAbsorbsItsBegin) {
  const OoxmlDocument doc = parse_body(p(fld("begin") + instr(" PAGE ") + fld("separate") + r("3")) +
                                       p(r("x") + fld("end")));
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  // Begin absorbed: no hidden position at 0; instruction 1..7, separator 7..8.
  EXPECT_EQ(doc.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{1, 8}}));
  EXPECT_EQ(doc.paragraphs[0].end, 10u);  // 1 absorbed + 6 + 1 + "3" + mark
  // Hidden ranges are paragraph-relative: "x" takes offset 0 of the second paragraph and the field
  // end takes 1..2.
  EXPECT_EQ(doc.paragraphs[1].hidden_ranges, (std::vector<TextRange>{{1, 2}}));
}

TEST(Fields, TableOfContentsRangesAcrossParagraphs) {
  const OoxmlDocument doc = parse_body(p(fld("begin") + instr("TOC \\o") + fld("separate") + r("a")) + p(r("bb")) +
                                       p(r("cc")) + p(r("d") + fld("end") + r("e")));
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  // One merged range from after the separator to the end mark of the last paragraph.
  ASSERT_EQ(doc.toc_ranges.size(), 1u);
  // toc_ranges hold document positions: paragraph 0 ends at 10 (begin 1 + "TOC \o" 6 + separator 1
  // + "a" + mark), so the range starts at 8 and stops after "d", where the last paragraph's field
  // end begins.
  const uint32_t separator_end = doc.paragraphs[0].end - 2;  // "a" and the paragraph mark follow
  EXPECT_EQ(doc.toc_ranges[0].start, separator_end);
  EXPECT_EQ(doc.toc_ranges[0].end, doc.paragraphs[3].start + 1);
}

TEST(Fields, BeginOnlyParagraphIsFoldedIntoTheNext) {
  const std::string folded = p(fld("begin"), "w14:paraId=\"00000011\"");
  ParseOptions styled;
  // With this option the folded paragraph is reported in consumed_paragraphs.
  styled.read_notes_and_theme = true;
  const OoxmlDocument doc = parse_body(folded + p(instr(" PAGE ") + fld("separate") + r("7") + fld("end"),
                                                  "w14:paraId=\"00000011\""),
                                       styled);
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  // The merged paragraph takes the folded paragraph's id, and the record keeps the folded
  // paragraph's index and id.
  EXPECT_EQ(doc.paragraphs[0].para_id, 0x11);
  ASSERT_TRUE(doc.consumed_paragraphs);
  EXPECT_EQ(doc.consumed_paragraphs->at(0).paragraph_index, 0u);
  EXPECT_EQ(doc.consumed_paragraphs->at(0).para_id, 0x11);
  // Compact markup: the folded begin shows as one visible space.
  EXPECT_EQ(doc.paragraphs[0].text, " 7\r");
  EXPECT_EQ(doc.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{1, 10}, {11, 12}}));

  // Same ids and indented markup: the begin is absorbed before the instruction.
  const std::string indented_run = "<w:r><w:rPr>\n  \n</w:rPr><w:t>q</w:t></w:r>";
  const OoxmlDocument absorbed = parse_body(
      folded + p(instr(" PAGE ") + fld("separate") + r("7") + fld("end"), "w14:paraId=\"00000011\"") + p(indented_run));
  // This parse differs from the first by default options and by a third paragraph whose run
  // properties hold only whitespace across a newline; the leading space leaves the text, yet
  // hidden positions still start at 1 and the paragraph ends at 12.
  EXPECT_EQ(absorbed.paragraphs[0].text, "7\r");
  EXPECT_EQ(absorbed.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{1, 9}, {10, 11}}));
  EXPECT_EQ(absorbed.paragraphs[0].end, 12u);

  // Differing ids: the begin shows as one visible space.
  const OoxmlDocument differ = parse_body(folded + p(instr(" PAGE ") + fld("separate") + r("7") + fld("end"),
                                                     "w14:paraId=\"00000012\""));
  // With differing ids the folded paragraph's id still wins over the next paragraph's 0x12.
  EXPECT_EQ(differ.paragraphs[0].para_id, 0x11);
  EXPECT_EQ(differ.paragraphs[0].text, " 7\r");
  EXPECT_FALSE(differ.consumed_paragraphs);  // no run formatting asked for

  // Last block: nothing follows to take the id.
  const OoxmlDocument last = parse_body(p(r("a")) + folded, styled);
  ASSERT_EQ(last.paragraphs.size(), 1u);
  // The folded paragraph keeps index 1, the slot after paragraph "a", although no paragraph is
  // emitted for it.
  EXPECT_EQ(last.consumed_paragraphs->at(0).paragraph_index, 1u);
}

TEST(Fields, TwoBeginOnlyParagraphsInARow) {
  ParseOptions styled;
  styled.read_notes_and_theme = true;
  const OoxmlDocument doc =
      parse_body(p(r("x")) + p(fld("begin"), "w14:paraId=\"00000001\"") + p(fld("begin")) +
                     p(instr(" A ") + fld("separate") + fld("end") + fld("end"), "w14:paraId=\"00000003\""),
                 styled);
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  // The second folded paragraph has no id, and its absent id is the one carried.
  EXPECT_FALSE(doc.paragraphs[1].para_id);
  ASSERT_TRUE(doc.consumed_paragraphs);
  ASSERT_EQ(doc.consumed_paragraphs->size(), 2u);
  // The first folded paragraph keeps its own id 1 in its record, and both records point to index
  // 1, the paragraph they merge into.
  EXPECT_EQ(doc.consumed_paragraphs->at(0).para_id, 1);
  EXPECT_EQ(doc.consumed_paragraphs->at(0).paragraph_index, 1u);
  EXPECT_EQ(doc.consumed_paragraphs->at(1).paragraph_index, 1u);
}

TEST(Fields, BeginOnlyTestNeedsOnlyBegins) {
  // A begin followed by a break, an instruction, text or a separator is not begin-only, so each
  // paragraph stays separate.
  for (const std::string& inner : {fld("begin") + "<w:r><w:br/></w:r>", fld("begin") + instr("X"),
                                   fld("begin") + r("x"), fld("begin") + fld("separate")}) {
    const OoxmlDocument doc = parse_body(p(inner) + p(r("y")));
    EXPECT_EQ(doc.paragraphs.size(), 2u) << inner;
  }
}

TEST(Fields, HyperlinkAloneInItsParagraph) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"abcde\"/></Relationships>";
  // The r:id is resolved through document.xml.rels, so the target text appears inside the
  // instruction counted below.
  auto parsed = parse_ooxml_package(ooxml_test::PackageBuilder()
                                        .body(p("<w:hyperlink r:id=\"rId1\">" + r("link") + "</w:hyperlink>"))
                                        .part("/word/_rels/document.xml.rels", rels)
                                        .flat_opc(),
                                    {});
  ASSERT_TRUE(parsed.ok());
  const Paragraph& para = parsed.document->paragraphs[0];
  EXPECT_EQ(para.text, "link\r");
  // begin 0, instruction HYPERLINK "abcde" \h (20) 1..21, separators 21..23, text 23..27, end 27.
  EXPECT_EQ(para.hidden_ranges, (std::vector<TextRange>{{0, 23}, {27, 28}}));
  EXPECT_EQ(para.end, 29u);
}

TEST(Fields, HyperlinkWithAnchorAndHistory) {
  // Begin 1 + 16 + two separator positions give 0..19; "go" takes 19..21 and the end 21..22. That
  // count leaves no room for a \h switch, so w:history adds none to an anchor link.
  const OoxmlDocument doc =
      parse_body(p("<w:hyperlink w:anchor=\"x\" w:history=\"1\">" + r("go") + "</w:hyperlink>"));
  // HYPERLINK \l "x" is 16 units.
  EXPECT_EQ(doc.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{0, 19}, {21, 22}}));
}

TEST(Fields, HyperlinkLeadingTextGetsFillSpaces) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"abcde\"/></Relationships>";
  auto parsed = parse_ooxml_package(
      ooxml_test::PackageBuilder()
          .body(p("<w:hyperlink r:id=\"rId1\">" + r("ab") + "</w:hyperlink>" + r("c")))
          .part("/word/_rels/document.xml.rels", rels)
          .flat_opc(),
      {});
  ASSERT_TRUE(parsed.ok());
  const Paragraph& para = parsed.document->paragraphs[0];
  // The visible text gains 20 spaces before the link text, matching the 20-unit instruction of the
  // previous test, so text length no longer tracks positions.
  EXPECT_EQ(para.text, std::string(20, ' ') + "abc\r");
  // Fill spaces take no position: 1 + 20 + 2 + 2 + 1 + 1 + mark.
  EXPECT_EQ(para.end, 28u);
}

TEST(Fields, SimpleField) {
  const OoxmlDocument doc =
      parse_body(p("<w:fldSimple w:instr=\" DATE \">" + r("2024") + "</w:fldSimple>"));
  EXPECT_EQ(doc.paragraphs[0].text, "2024\r");
  // Begin 1 + " DATE " 6 + separator 1 give 0..8; "2024" takes 8..12 and the end 12..13.
  EXPECT_EQ(doc.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{0, 8}, {12, 13}}));
}

TEST(Fields, RubyIsAnEqField) {
  const std::string ruby =
      "<w:r><w:ruby><w:rubyPr/><w:rt>" + r("かんじ") + "</w:rt><w:rubyBase>" + r("漢字") + "</w:rubyBase></w:ruby></w:r>";
  const OoxmlDocument doc = parse_body(p(ruby));
  const Paragraph& para = doc.paragraphs[0];
  // The whole ruby shows as one 0x15 character in both texts; positions 0..20 are hidden, the
  // character takes 20..21 and the mark 21..22.
  EXPECT_EQ(para.text, "\x15\r");
  EXPECT_EQ(para.revision_applied_text, "\x15");
  EXPECT_EQ(para.hidden_ranges, (std::vector<TextRange>{{0, 20}}));
  EXPECT_EQ(para.end, 22u);
}

TEST(Fields, RubyWithDistributeSpaceSkipsHiddenSpaceOnParityMismatch) {
  const std::string ruby = "<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"distributeSpace\"/></w:rubyPr><w:rt>" +
                           r("かな") + "</w:rt><w:rubyBase>" + r("字") + "</w:rubyBase></w:ruby></w:r>";
  const OoxmlDocument doc = parse_body(p(ruby));
  // begin 1 + instruction "EQ\*jc2 \o\ad(かな,字)" (19), no hidden space.
  EXPECT_EQ(doc.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{0, 20}}));
}

TEST(Fields, InstructionClassification) {
  struct Case { std::string instruction; bool eq; bool toc; };
  // EQ counts case-insensitively when followed by a space or the end, but not by a tab. TOC may be
  // preceded by spaces and followed by a space, a tab or the end, so "tocx" fails. EQ is detected
  // by a 0x15 in the text, TOC by non-empty toc_ranges.
  const Case cases[] = {
      {"eq \\o(a,b)", true, false}, {"EQ", true, false}, {"eq\tx", false, false}, {"equal", false, false},
      {"   TOC \\o", false, true}, {"toc", false, true}, {"toc\t\\h", false, true}, {"tocx", false, false},
      {"hyperlink", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    const OoxmlDocument doc =
        parse_body(p(fld("begin") + instr(c.instruction) + fld("separate") + r("r") + fld("end")));
    const std::string& text = doc.paragraphs[0].text;
    EXPECT_EQ(text.find('\x15') != std::string::npos, c.eq) << c.instruction;
    EXPECT_EQ(!doc.toc_ranges.empty(), c.toc) << c.instruction;
  }
}

TEST(Fields, EqFieldEndsWithMark) {
  // An EQ field with no result text between separator and end still shows its 0x15 character.
  const OoxmlDocument doc = parse_body(p(fld("begin") + instr("eq \\o(a,b)") + fld("separate") + fld("end")));
  EXPECT_EQ(doc.paragraphs[0].text, "\x15\r");
}

}  // namespace
}  // namespace ooxml_parser
