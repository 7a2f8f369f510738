/*
 * Checks the numbering-part reader on its own. The local parse helper wraps markup in a numbering
 * root, and each case then looks levels up through the returned definitions by instance id and
 * level. The cases cover which level fields are kept or dropped, how an instance's start override
 * beats its abstract level, and how a numStyleLink definition borrows levels from the one carrying
 * the matching styleLink. They also cover empty definitions, the error prefix, list counters and
 * exact format names.
 */
#include "ooxml_parser/numbering_part.h"

#include <gtest/gtest.h>

#include <string>

namespace ooxml_parser {
namespace {

NumberingDefinitions parse(const std::string& body) {
  auto parsed = parse_numbering_part("<w:numbering xmlns:w='urn:w'>" + body + "</w:numbering>");
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  // On a failed parse the failure is already recorded, and the empty definitions let the test go
  // on to its lookups instead of dereferencing nothing.
  return parsed.definitions.value_or(NumberingDefinitions{});
}

TEST(NumberingPart, LevelsAndFormats) {
  const auto defs = parse(
      "<w:abstractNum w:abstractNumId='1'>"
      "<w:lvl w:ilvl='0'><w:start w:val='3'/><w:lvlText w:val='(%1)'/><w:suff w:val='space'/>"
      "<w:pPr><w:ind w:left='420' w:hanging='420'/><w:rFonts w:ascii='Inner'/></w:pPr>"
      "<w:rPr><w:rFonts w:ascii='Wingdings' w:hAnsi='Symbol'/></w:rPr></w:lvl>"
      "<w:lvl w:ilvl='1'><w:numFmt w:val='Decimal'/><w:start w:val='-1'/><w:rPr><w:rFonts w:hAnsi='H'/></w:rPr></w:lvl>"
      "<w:lvl w:ilvl='12'><w:numFmt w:val='decimalFullWidth2'/><w:start w:val='4294967296'/></w:lvl>"
      "<w:lvl w:ilvl='x'><w:start w:val='9'/></w:lvl>"
      "</w:abstractNum>"
      "<w:num w:numId='7'><w:abstractNumId w:val='1'/>"
      "<w:lvlOverride w:ilvl='0'><w:startOverride w:val='5'/></w:lvlOverride>"
      "<w:lvlOverride w:ilvl='1'><w:startOverride w:val='bad'/></w:lvlOverride></w:num>"
      "<w:num w:numId='8'><w:abstractNumId w:val='99'/></w:num>"
      "<w:num w:numId='9'></w:num>");
  // Level 0 has no numFmt yet reads as Decimal. Its font comes from the run properties' ascii
  // face, not from the rFonts inside pPr.
  const NumberingLevel* l0 = defs.level("7", 0);
  ASSERT_NE(l0, nullptr);
  EXPECT_EQ(l0->format, NumberFormat::Decimal);
  EXPECT_EQ(l0->lvl_text, "(%1)");
  EXPECT_EQ(l0->suffix, "space");
  EXPECT_EQ(l0->font, "Wingdings");
  EXPECT_EQ(l0->start, 3u);
  ASSERT_TRUE(l0->indent);
  EXPECT_EQ(l0->indent->start, 420);
  // On level 1 the capitalised format name is not recognised and the negative start is dropped.
  // With no ascii face, the hAnsi face is used.
  const NumberingLevel* l1 = defs.level("7", 1);
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->format, NumberFormat::Other);
  EXPECT_FALSE(l1->start);
  EXPECT_EQ(l1->font, "H");
  // Level 12 is kept even though it lies past the usual nine levels. A start of 2^32 does not fit
  // the unsigned 32-bit start, so none is stored.
  ASSERT_NE(defs.level("7", 12), nullptr);
  EXPECT_EQ(defs.level("7", 12)->format, NumberFormat::DecimalFullWidth);
  EXPECT_FALSE(defs.level("7", 12)->start);

  // level_start returns the override 5 rather than the abstract start 3. The unparsable override
  // counts as no override, which leaves level 1 with no start at all.
  EXPECT_EQ(defs.level_start("7", 0), 5u);
  EXPECT_TRUE(defs.has_start_override("7", 0));
  EXPECT_FALSE(defs.has_start_override("7", 1));
  EXPECT_FALSE(defs.level_start("7", 1));
  // An instance that names a missing abstract definition still reports its id but yields no
  // levels. One without an abstractNumId reports no id.
  EXPECT_EQ(defs.abstract_num_id("8"), "99");
  EXPECT_EQ(defs.level("8", 0), nullptr);
  EXPECT_FALSE(defs.abstract_num_id("9"));
  EXPECT_FALSE(defs.level_start("nope", 0));
}

TEST(NumberingPart, StyleLinksBorrowLevels) {
  const auto defs = parse(
      "<w:abstractNum w:abstractNumId='1'><w:styleLink w:val='ListA'/>"
      "<w:lvl w:ilvl='0'><w:numFmt w:val='upperRoman'/></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId='2'><w:numStyleLink w:val='ListA'/></w:abstractNum>"
      "<w:abstractNum w:abstractNumId='3'><w:numStyleLink w:val='ListA'/>"
      "<w:lvl w:ilvl='0'><w:numFmt w:val='bullet'/></w:lvl></w:abstractNum>"
      "<w:num w:numId='2'><w:abstractNumId w:val='2'/></w:num>"
      "<w:num w:numId='3'><w:abstractNumId w:val='3'/></w:num>");
  // Definition 2 has no levels and borrows those of definition 1 through the shared style name.
  // Definition 3's own level 0 wins over the borrowed one.
  ASSERT_NE(defs.level("2", 0), nullptr);
  EXPECT_EQ(defs.level("2", 0)->format, NumberFormat::UpperRoman);
  EXPECT_EQ(defs.level("3", 0)->format, NumberFormat::Bullet);
}

TEST(NumberingPart, EmptyDefinitionsAnswerNothing) {
  const auto defs = parse("");
  EXPECT_EQ(defs.level("1", 0), nullptr);
  EXPECT_FALSE(defs.level_start("1", 0));
  EXPECT_FALSE(defs.abstract_num_id("1"));
  EXPECT_FALSE(defs.has_start_override("1", 0));
}

TEST(NumberingPart, FaultsCarryThePrefix) {
  auto parsed = parse_numbering_part("<w:numbering><w:num></w:numbering>");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error, "numbering.xml の解析に失敗しました: Expecting </w:num> found </w:numbering>");
}

TEST(ListCounters, MissingEntriesReadZero) {
  ListCounters counters;
  EXPECT_EQ(counters.value("k", 0), 0u);
  counters.set("k", 1, 4);
  EXPECT_EQ(counters.value("k", 1), 4u);
  EXPECT_EQ(counters.value("k", 0), 0u);
}

TEST(NumberFormatNames, ExactMatchOnly) {
  EXPECT_EQ(parse_number_format("decimal"), NumberFormat::Decimal);
  EXPECT_EQ(parse_number_format("Decimal"), NumberFormat::Other);
  EXPECT_EQ(parse_number_format("japaneseLegal"), NumberFormat::JapaneseLegal);
  EXPECT_EQ(parse_number_format("bullet"), NumberFormat::Bullet);
}

}  // namespace
}  // namespace ooxml_parser
