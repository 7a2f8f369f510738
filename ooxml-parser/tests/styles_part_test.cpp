/*
 * Checks parse_styles_part, which reads only paragraph styles from a styles part into a StyleSheet
 * keyed by style id, recording basedOn, indent and numbering. It also checks the resolvers that
 * walk basedOn chains, the error prefix on malformed XML, and that styles_part_from_tree over a
 * tree from read_part_xml yields the same sheet as the lenient parser. The helpers wrap fragments
 * in a w:styles root bound to urn:w.
 */
#include "ooxml_parser/styles_part.h"

#include <gtest/gtest.h>

#include <string>

#include "styles_part_tree.h"

namespace ooxml_parser {
namespace {

std::string styles(const std::string& body) {
  return "<w:styles xmlns:w='urn:w'>" + body + "</w:styles>";
}

std::string para_style(const std::string& id, const std::string& inner) {
  return "<w:style w:type='paragraph' w:styleId='" + id + "'>" + inner + "</w:style>";
}

// If the style records no indent, an empty ParagraphIndent is returned, so cases with rejected
// values compare equal to {}.
ParagraphIndent indent_of(const std::string& ind_attrs) {
  auto parsed = parse_styles_part(styles(para_style("S", "<w:pPr><w:ind " + ind_attrs + "/></w:pPr>")));
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  const auto& style = parsed.sheet->at("S");
  return style.indent.value_or(ParagraphIndent{});
}

TEST(StylesPart, IndentAttributes) {
  using K = SpecialIndentKind;
  struct Case { std::string attrs; ParagraphIndent expected; };
  // Field order is start, start chars, end, end chars, special. When both firstLine and hanging
  // are given, the later attribute wins, and firstLineChars does not carry over to a later
  // hanging. An unprefixed start is accepted and padded numbers are trimmed. A fraction, an empty
  // value, 2147483648 (one past the int32 maximum) and a foreign prefix all give nothing.
  const Case cases[] = {
      {"w:left='720' w:hanging='360'", {720, {}, {}, {}, SpecialIndent{K::Hanging, 360, {}}}},
      {"start='720'", {720, {}, {}, {}, {}}},
      {"w:firstLine='0' w:hanging='360'", {{}, {}, {}, {}, SpecialIndent{K::Hanging, 360, {}}}},
      {"w:hanging='360' w:firstLine='0'", {{}, {}, {}, {}, SpecialIndent{K::FirstLine, 0, {}}}},
      {"w:firstLineChars='100' w:hanging='360'", {{}, {}, {}, {}, SpecialIndent{K::Hanging, 360, {}}}},
      {"w:hanging='360' w:hangingChars='100'", {{}, {}, {}, {}, SpecialIndent{K::Hanging, 360, 100}}},
      {"w:left=' 240 '", {240, {}, {}, {}, {}}},
      {"w:left='\xE3\x80\x80" "240'", {240, {}, {}, {}, {}}},
      {"w:indentChars='200'", {{}, 200, {}, {}, {}}},
      {"w:right='-5' w:endChars='3'", {{}, {}, -5, 3, {}}},
      {"w:left='12.5'", {}},
      {"w:left=''", {}},
      {"w:left='2147483648'", {}},
      {"x:left='100'", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(indent_of(c.attrs), c.expected) << c.attrs;
}

TEST(StylesPart, OnlyParagraphStylesAreRecorded) {
  // Character, table and untyped styles are skipped. The self-closing paragraph style E is still
  // recorded, the second definition of D replaces the first, and the id a&amp;b is kept without
  // decoding.
  auto parsed = parse_styles_part(styles(
      "<w:style w:type='character' w:styleId='C'/>"
      "<w:style w:type='table' w:styleId='T'></w:style>"
      "<w:style w:styleId='N'></w:style>" +
      para_style("P", "<w:basedOn w:val='Q'/>") + "<w:style w:type='paragraph' w:styleId='E'/>" +
      para_style("D", "<w:basedOn w:val='1'/>") + para_style("D", "<w:basedOn w:val='2'/>") +
      para_style("a&amp;b", "")));
  ASSERT_TRUE(parsed.ok());
  const StyleSheet& sheet = *parsed.sheet;
  EXPECT_EQ(sheet.count("C") + sheet.count("T") + sheet.count("N"), 0u);
  EXPECT_EQ(sheet.at("P").based_on, "Q");
  EXPECT_TRUE(sheet.count("E"));
  EXPECT_EQ(sheet.at("D").based_on, "2");
  EXPECT_TRUE(sheet.count("a&amp;b"));
}

TEST(StylesPart, NumberingOnlyInsideParagraphProperties) {
  // numPr and ind directly under the style are ignored, including B's numPr that follows an empty
  // pPr. In C the non-numeric ilvl is dropped while numId 9 is kept.
  auto parsed = parse_styles_part(styles(
      para_style("A", "<w:numPr><w:numId w:val='3'/></w:numPr><w:ind w:left='5'/>") +
      para_style("B", "<w:pPr/><w:numPr><w:numId w:val='4'/></w:numPr>") +
      para_style("C", "<w:pPr><w:numPr><w:ilvl w:val='x'/><w:numId w:val='9'/></w:numPr></w:pPr>")));
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed.sheet->at("A").num_id);
  EXPECT_FALSE(parsed.sheet->at("A").indent);
  EXPECT_FALSE(parsed.sheet->at("B").num_id);
  EXPECT_EQ(parsed.sheet->at("C").num_id, "9");
  EXPECT_FALSE(parsed.sheet->at("C").ilvl);
}

TEST(StylesPart, ResolversFollowTheChain) {
  // The chains resolve as follows. B takes start 720 from A, but its own firstLine replaces A's
  // hanging as a whole special. Derived takes numId 5 from Base and its own ilvl 2. Off sets numId
  // 0, which yields no numbering. Seven's missing ilvl defaults to 0. X and Y form a basedOn
  // cycle.
  auto parsed = parse_styles_part(styles(
      para_style("A", "<w:pPr><w:ind w:left='720' w:hanging='360'/></w:pPr>") +
      para_style("B", "<w:basedOn w:val='A'/><w:pPr><w:ind w:firstLine='200'/></w:pPr>") +
      para_style("Base", "<w:pPr><w:numPr><w:numId w:val='5'/></w:numPr></w:pPr>") +
      para_style("Derived", "<w:basedOn w:val='Base'/><w:pPr><w:numPr><w:ilvl w:val='2'/></w:numPr></w:pPr>") +
      para_style("Off", "<w:basedOn w:val='Base'/><w:pPr><w:numPr><w:numId w:val='0'/></w:numPr></w:pPr>") +
      para_style("Seven", "<w:pPr><w:numPr><w:numId w:val='7'/></w:numPr></w:pPr>") +
      para_style("X", "<w:basedOn w:val='Y'/>") + para_style("Y", "<w:basedOn w:val='X'/>")));
  ASSERT_TRUE(parsed.ok());
  const StyleSheet& sheet = *parsed.sheet;
  const auto b = resolve_style_indent(sheet, "B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->start, 720);
  EXPECT_EQ(b->special, (SpecialIndent{SpecialIndentKind::FirstLine, 200, {}}));
  EXPECT_EQ(resolve_style_numbering(sheet, "Derived"), (StyleNumbering{"5", 2}));
  EXPECT_FALSE(resolve_style_numbering(sheet, "Off"));
  EXPECT_EQ(resolve_style_numbering(sheet, "Seven"), (StyleNumbering{"7", 0}));
  // The X–Y cycle and an unknown id both resolve to nothing rather than looping or failing.
  EXPECT_FALSE(resolve_style_numbering(sheet, "X"));
  EXPECT_FALSE(resolve_style_indent(sheet, "X"));
  EXPECT_FALSE(resolve_style_indent(sheet, "missing"));
}

TEST(StylesPart, FaultsCarryThePrefix) {
  // The closing tag is misspelled, so the reader's mismatch message appears after the styles.xml
  // prefix.
  auto parsed = parse_styles_part(styles("<w:style w:type='paragraph' w:styleId='A'></w:styel>"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error, "styles.xml の解析に失敗しました: Expecting </w:style> found </w:styel>");
  auto eof = parse_styles_part("<w:styles><w:style w:styleId='");
  ASSERT_FALSE(eof.ok());
  // rfind at position 0 works as a starts-with check, because the text after "during reading "
  // depends on where the input runs out.
  EXPECT_EQ(eof.error.rfind("styles.xml の解析に失敗しました: Unexpected EOF during reading ", 0), 0u);
}

// A styles part that is parsed into a tree for run formatting gives its
// paragraph styles from that tree; they must be the lenient reader's, quirks
// included: names as written, values raw, nested property changes read.
TEST(StylesPart, SheetFromTheTreeIsTheLenientReadersSheet) {
  // The inputs cover the lenient reader's quirks: escaped ids and values kept raw, a tab in an id,
  // a pPrChange holding its own pPr, numPr outside pPr, repeated pPr, elements matched by prefix
  // rather than namespace, CDATA containing markup, attribute values containing '>', and
  // unprefixed elements under a default namespace.
  const std::string cases[] = {
      styles(para_style("A", "<w:pPr><w:ind w:left='720' w:hanging='360'/></w:pPr>") +
             para_style("B", "<w:basedOn w:val='A'/><w:pPr><w:numPr><w:ilvl w:val='2'/><w:numId w:val='5'/>"
                             "</w:numPr></w:pPr>")),
      styles(para_style("a&amp;b", "<w:basedOn w:val='x&#x41;&lt;'/>") + para_style("tab\tid", "")),
      styles(para_style("Changed", "<w:pPr><w:ind w:left='100'/><w:pPrChange><w:pPr><w:ind w:left='200'/>"
                                   "</w:pPr></w:pPrChange><w:numPr><w:numId w:val='3'/></w:numPr></w:pPr>")),
      styles(para_style("P", "<w:pPr/><w:numPr><w:numId w:val='4'/></w:numPr>") +
             "<w:style w:type='paragraph' w:styleId='E'/><w:style w:type='character' w:styleId='C'/>" +
             para_style("Q", "<w:pPr></w:pPr><w:pPr><w:ind w:firstLine='7'/></w:pPr>")),
      "<?xml version='1.0'?><!-- c --><v:styles xmlns:v='urn:w' xmlns:w='urn:other'>"
      "<v:style v:type='paragraph' v:styleId='V'/>"
      "<w:style w:type='paragraph' w:styleId='W' w:note='a > b'><![CDATA[<w:basedOn w:val='no'/>]]>"
      "<w:basedOn w:val='yes'/></w:style></v:styles>",
      "<styles xmlns='urn:w' xmlns:w='urn:w'><style w:type='paragraph' w:styleId='S'><w:basedOn w:val='T'/></style>"
      "<w:style w:type='paragraph' w:styleId='U'>\n<style/></w:style></styles>",
  };
  for (const std::string& xml : cases) {
    auto tree = read_part_xml(xml);
    ASSERT_TRUE(tree.ok()) << tree.error() << "\n" << xml;
    const StylesPartResult from_tree = styles_part_from_tree(tree.value(), xml);
    const StylesPartResult lenient = parse_styles_part(xml);
    ASSERT_TRUE(from_tree.ok()) << from_tree.error;
    ASSERT_TRUE(lenient.ok()) << lenient.error;
    // A non-empty sheet is required so that the equality below cannot pass merely because both
    // sides are empty.
    EXPECT_FALSE(lenient.sheet->empty()) << xml;
    EXPECT_EQ(*from_tree.sheet, *lenient.sheet) << xml;
  }
}

}  // namespace
}  // namespace ooxml_parser
