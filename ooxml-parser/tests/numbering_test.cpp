/*
 * Tests list numbering end to end: each case builds a whole package with the fixture builder,
 * parses it, and compares the labels and list fields written onto each paragraph. The default
 * numbering part has one abstract list shared by instances 1 and 2, with levels 0, 1 and 10 whose
 * suffix is nothing, so labels carry no trailing tab. Cases cover shared counters, level restarts,
 * numbering through a paragraph style, the accepted reading of tracked changes, missing
 * definitions, out-of-range levels and indentation layering.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::PackageBuilder;
using ooxml_test::r;

const char* const kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Builds a numbered paragraph. extra_ppr goes into pPr ahead of numPr, so a test can add a deleted
// paragraph mark or a direct indent.
std::string numbered(const std::string& num_id, uint32_t level, const std::string& text = "x",
                     const std::string& extra_ppr = "") {
  return p("<w:pPr>" + extra_ppr + "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + num_id +
           "\"/></w:numPr></w:pPr>" + r(text));
}

// extra_nums lands inside instance 2 after its abstractNumId, the slot where a level override
// goes. Level 10's text %11 names its own counter, which is formatted as lower-case letters.
std::string numbering(const std::string& extra_nums = "") {
  return std::string("<w:numbering ") + kW +
         "><w:abstractNum w:abstractNumId=\"0\">"
         "<w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"%1.\"/><w:suff w:val=\"nothing\"/>"
         "<w:pPr><w:ind w:left=\"420\" w:firstLine=\"100\"/></w:pPr></w:lvl>"
         "<w:lvl w:ilvl=\"1\"><w:lvlText w:val=\"%1.%2\"/><w:suff w:val=\"nothing\"/></w:lvl>"
         "<w:lvl w:ilvl=\"10\"><w:lvlText w:val=\"%11\"/><w:numFmt w:val=\"lowerLetter\"/><w:suff w:val=\"nothing\"/></w:lvl>"
         "</w:abstractNum>"
         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
         "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/>" + extra_nums + "</w:num></w:numbering>";
}

OoxmlDocument parse(const std::string& body, const std::string& numbering_xml = numbering(),
                    const std::string& styles = "") {
  PackageBuilder b;
  b.body(body);
  if (!numbering_xml.empty()) b.part("/word/numbering.xml", numbering_xml);
  if (!styles.empty()) b.part("/word/styles.xml", std::string("<w:styles ") + kW + ">" + styles + "</w:styles>");
  auto parsed = parse_ooxml_package(b.flat_opc(), {});
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  return parsed.document.value_or(OoxmlDocument{});
}

std::vector<std::string> labels(const OoxmlDocument& doc, bool accepted = false) {
  std::vector<std::string> out;
  for (const Paragraph& para : doc.paragraphs) out.push_back(accepted ? para.accepted_numbering_text : para.numbering_text);
  return out;
}

using Labels = std::vector<std::string>;

TEST(ListNumbering, SharedAbstractNumberingContinues) {
  // Instances 1 and 2 share abstract list 0 and so share one counter. With a start override of 5
  // on instance 2, its first paragraph jumps to 5 and the next reads 6; instance 1 then continues
  // the shared counter to 7.
  EXPECT_EQ(labels(parse(numbered("1", 0) + numbered("1", 0) + numbered("2", 0))), (Labels{"1.", "2.", "3."}));
  const std::string override = "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride>";
  EXPECT_EQ(labels(parse(numbered("1", 0) + numbered("1", 0) + numbered("2", 0) + numbered("2", 0) + numbered("1", 0),
                         numbering(override))),
            (Labels{"1.", "2.", "5.", "6.", "7."}));
}

// A new level-0 item resets level 1, so the item after 2. reads 2.1. A lone level-1 paragraph
// still shows 1 for its parent, which was never visited.
TEST(ListNumbering, LevelsRestartAndPublishStarts) {
  EXPECT_EQ(labels(parse(numbered("1", 0) + numbered("1", 1) + numbered("1", 1) + numbered("1", 0) + numbered("1", 1))),
            (Labels{"1.", "1.1", "1.2", "2.", "2.1"}));
  EXPECT_EQ(labels(parse(numbered("1", 1))), (Labels{"1.1"}));
}

TEST(ListNumbering, ValuesAndLevels) {
  const OoxmlDocument doc = parse(numbered("1", 0) + numbered("1", 1) + p(r("plain")));
  EXPECT_EQ(doc.paragraphs[1].list_value, 1u);
  EXPECT_EQ(doc.paragraphs[1].list_level_number, 1u);
  EXPECT_EQ(doc.paragraphs[2].numbering_text, "");
  EXPECT_FALSE(doc.paragraphs[2].list_value);
  EXPECT_FALSE(doc.paragraphs[2].list_level_number);
}

TEST(ListNumbering, StyleNumberingAndSwitchOff) {
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"L\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>";
  // The first paragraph's direct numId 0 switches off the style's list. The second sets only ilvl
  // 1 directly; it takes numId 1 from style L but is numbered at level 0. Because the first
  // paragraph consumed no count, it reads 1.
  const OoxmlDocument doc = parse(
      p("<w:pPr><w:pStyle w:val=\"L\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr>" + r("off")) +
          p("<w:pPr><w:pStyle w:val=\"L\"/><w:numPr><w:ilvl w:val=\"1\"/></w:numPr></w:pPr>" + r("style")),
      numbering(), styles);
  EXPECT_EQ(doc.paragraphs[0].numbering_text, "");
  EXPECT_FALSE(doc.paragraphs[0].list_value);
  EXPECT_EQ(doc.paragraphs[1].numbering_text, "1.");
  EXPECT_EQ(doc.paragraphs[1].list_level_number, 0u);
  // The numbering level's indentation applies to a paragraph numbered through its style.
  ASSERT_TRUE(doc.paragraphs[1].indent);
  EXPECT_EQ(doc.paragraphs[1].indent->start, 420);
}

TEST(ListNumbering, AcceptedReadingSkipsContinuationsAndVanishingParagraphs) {
  const std::string deleted_mark = "<w:rPr><w:del w:author=\"A\"/></w:rPr>";
  const OoxmlDocument doc = parse(numbered("1", 0, "a", "") + numbered("1", 0, "b", deleted_mark) +
                                  numbered("1", 0, "c") + numbered("1", 0, "d") +
                                  p("<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                                    "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>") +
                                  numbered("1", 0, "e"));
  // In the plain reading, the paragraph with only a numId and deleted content counts at level 0 as
  // 5. In the accepted reading, b's deleted mark joins c onto b, so c gets no label, and the
  // all-deleted paragraph vanishes; e therefore reads 4.
  EXPECT_EQ(labels(doc), (Labels{"1.", "2.", "3.", "4.", "5.", "6."}));
  EXPECT_EQ(labels(doc, true), (Labels{"1.", "2.", "", "3.", "", "4."}));
}

TEST(ListNumbering, WithoutNumberingPartOrDefinition) {
  const OoxmlDocument none = parse(numbered("1", 0), "");
  EXPECT_EQ(none.paragraphs[0].numbering_text, "");
  EXPECT_FALSE(none.paragraphs[0].list_value);
  // Instance 9 has no definition, yet its paragraphs are still counted, shown as bare numbers with
  // no level text.
  EXPECT_EQ(labels(parse(numbered("9", 0) + numbered("9", 0) + numbered("9", 0))), (Labels{"1", "2", "3"}));
}

TEST(ListNumbering, LevelTenWorksAndHugeLevelsAreNotNumbered) {
  const OoxmlDocument ten = parse(numbered("1", 10) + numbered("1", 10));
  EXPECT_EQ(labels(ten), (Labels{"a", "b"}));
  EXPECT_EQ(ten.paragraphs[0].list_level_number, 10u);
  // Level 64 and the largest 32-bit value get no label or value, and they leave level 0 untouched,
  // so it still starts at 1.
  for (uint32_t level : {64u, 4294967295u}) {
    const OoxmlDocument huge = parse(numbered("1", level) + numbered("1", 0));
    EXPECT_EQ(huge.paragraphs[0].numbering_text, "") << level;
    EXPECT_FALSE(huge.paragraphs[0].list_value) << level;
    EXPECT_EQ(huge.paragraphs[1].numbering_text, "1.") << level;
  }
}

TEST(Indentation, LayersMergeFieldByField) {
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"S\"><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:style>";
  struct Case { std::string ppr; std::optional<ParagraphIndent> expected; };
  using K = SpecialIndentKind;
  // In these cases, start wins over left, and an unparsable start gives no indent at all rather
  // than falling back to left 720. hanging beats firstLine, and hangingChars beats firstLine too,
  // keeping only the chars count. Padding around a number, including the escaped bytes, is
  // trimmed, but the escaped value alone is rejected. Over style S, a direct left of 0 replaces
  // only left and keeps the style's hanging 360. The ind inside pPrChange is the one reported.
  const Case cases[] = {
      {"<w:ind w:left=\"720\" w:start=\"360\"/>", ParagraphIndent{360, {}, {}, {}, {}}},
      {"<w:ind w:start=\"x\" w:left=\"720\"/>", std::nullopt},
      {"<w:ind w:firstLine=\"240\" w:hanging=\"360\"/>", ParagraphIndent{{}, {}, {}, {}, SpecialIndent{K::Hanging, 360, {}}}},
      {"<w:ind w:hangingChars=\"200\" w:firstLine=\"240\"/>", ParagraphIndent{{}, {}, {}, {}, SpecialIndent{K::Hanging, {}, 200}}},
      {"<w:ind w:firstLineChars=\"100\"/>", ParagraphIndent{{}, {}, {}, {}, SpecialIndent{K::FirstLine, {}, 100}}},
      {"<w:ind w:left=\" \xE3\x80\x80" "720 \"/>", ParagraphIndent{720, {}, {}, {}, {}}},
      {"<w:ind w:left=\"\xEF\xBC\x97\"/>", std::nullopt},
      {"<w:pStyle w:val=\"S\"/><w:ind w:left=\"0\"/>", ParagraphIndent{0, {}, {}, {}, SpecialIndent{K::Hanging, 360, {}}}},
      {"<w:ind w:start=\"720\"/><w:pPrChange><w:pPr><w:ind w:start=\"360\"/></w:pPr></w:pPrChange>",
       ParagraphIndent{360, {}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    // No numbering part is given, so only style S sits beneath the direct properties.
    const OoxmlDocument doc = parse(p("<w:pPr>" + c.ppr + "</w:pPr>" + r("x")), "", styles);
    EXPECT_EQ(doc.paragraphs[0].indent, c.expected) << c.ppr;
  }
  // Direct hanging over a level's first-line special replaces it whole.
  const OoxmlDocument level = parse(numbered("1", 0, "x", "<w:ind w:hanging=\"50\"/>"));
  // The level's left 420 survives, while its firstLine 100 is gone rather than merged with the
  // hanging 50.
  EXPECT_EQ(level.paragraphs[0].indent, (ParagraphIndent{420, {}, {}, {}, SpecialIndent{K::Hanging, 50, {}}}));
}

}  // namespace
}  // namespace ooxml_parser
