/*
 * Checks how list labels are built from a parsed numbering part. parse_numbering_part turns
 * w:numbering XML into definitions, and ListCounters::set(numId, level, value) sets the count for
 * a level. format_list_label then fills each %N in the level text with level N−1's counter in that
 * level's number format, and appends the suffix. render_number is also tested on its own for zero
 * and very large values. In every test, numId "1" points at abstractNum 0.
 */
#include "ooxml_parser/list_label.h"

#include <gtest/gtest.h>

#include <string>

namespace ooxml_parser {
namespace {

// name is the w:numFmt value, value is the counter, and expected is the rendered number alone,
// without brackets or suffix.
struct FormatCase { std::string_view name; uint32_t value; std::string_view expected; };

// Every number format, rendered through a real numbering part and
// format_list_label, with the suffix "nothing" so the label is the number.
TEST(ListLabel, AllTwentyFiveNumberFormats) {
  // Edge cases in the table: decimalZero pads only below 10. Enclosed circles stop at 50, and 51
  // falls back to decimal. Letters count like spreadsheet columns: 27 is AA and 703 is aaa.
  // chicago repeats one symbol each round, so 6 gives two daggers and 9 gives three asterisks. A
  // format name the parser does not know renders as decimal.
  const FormatCase cases[] = {
      {"none", 5, "[]"},
      {"decimal", 12, "12"},
      {"decimalZero", 7, "07"},
      {"decimalZero", 123, "123"},
      {"decimalFullWidth", 10, "１０"},
      {"decimalHalfWidth", 3, "3"},
      {"decimalEnclosedCircle", 20, "⑳"},
      {"decimalEnclosedCircle", 21, "㉑"},
      {"decimalEnclosedCircle", 35, "㉟"},
      {"decimalEnclosedCircle", 36, "㊱"},
      {"decimalEnclosedCircle", 50, "㊿"},
      {"decimalEnclosedCircle", 51, "51"},
      {"upperRoman", 4000, "MMMM"},
      {"lowerRoman", 1994, "mcmxciv"},
      {"upperLetter", 27, "AA"},
      {"lowerLetter", 703, "aaa"},
      {"ordinal", 111, "111th"},
      {"ordinal", 122, "122nd"},
      {"ordinal", 1, "1st"},
      {"cardText", 15, "Fifteen"},
      {"cardText", 40, "Forty"},
      {"cardText", 1234, "One Thousand Two Hundred Thirty-Four"},
      {"cardText", 1001, "One Thousand One"},
      {"ordinalText", 21, "Twenty-First"},
      {"ordinalText", 112, "One Hundred Twelfth"},
      {"ordinalText", 1000, "One Thousandth"},
      {"hex", 26, "1A"},
      {"hex", 255, "FF"},
      {"chicago", 6, "††"},
      {"chicago", 9, "***"},
      {"ideographDigital", 2024, "二零二四"},
      {"ideographTraditional", 11, "甲"},
      {"japaneseCounting", 2345, "二千三百四十五"},
      {"japaneseCounting", 100000000, "一億"},
      {"japaneseCounting", 10010, "一万十"},
      {"japaneseDigitalTenThousand", 11, "十一"},
      {"japaneseLegal", 110, "壱百壱拾"},
      {"japaneseLegal", 10000, "壱万"},
      {"aiueo", 48, "あい"},
      {"aiueoFullWidth", 46, "ン"},
      {"iroha", 47, "す"},
      {"irohaFullWidth", 48, "イイ"},
      {"bullet", 3, "•"},
      {"somethingElse", 9, "9"},
  };
  // Each case gets its own numbering part. The level text "[%1]" brackets the number, so an empty
  // rendering shows as "[]" rather than vanishing. The suffix "nothing" keeps a tab or space off
  // the end.
  for (const auto& c : cases) {
    const std::string xml = "<w:numbering><w:abstractNum w:abstractNumId='0'><w:lvl w:ilvl='0'>"
                            "<w:numFmt w:val='" + std::string(c.name) + "'/><w:lvlText w:val='" +
                            (c.name == "bullet" ? std::string("•") : std::string("[%1]")) +
                            "'/><w:suff w:val='nothing'/></w:lvl></w:abstractNum>"
                            "<w:num w:numId='1'><w:abstractNumId w:val='0'/></w:num></w:numbering>";
    auto parsed = parse_numbering_part(xml);
    ASSERT_TRUE(parsed.ok());
    ListCounters counters;
    counters.set("1", 0, c.value);
    // Only bullet and none are compared unbracketed. The bullet level text has no placeholder, and
    // the none case already lists "[]" as its whole label.
    const std::string expected = c.name == "bullet" || c.name == "none" ? std::string(c.expected)
                                                                        : "[" + std::string(c.expected) + "]";
    EXPECT_EQ(format_list_label(*parsed.definitions, "1", 0, counters), expected) << c.name << " " << c.value;
  }
}

// Zero has a rendering in most formats. Roman falls back to "0", and chicago and aiueo give an
// empty string. None gives an empty string for any value, shown here with 9.
TEST(ListLabel, ZeroValues) {
  EXPECT_EQ(render_number(0, NumberFormat::DecimalZero), "00");
  EXPECT_EQ(render_number(0, NumberFormat::DecimalFullWidth), "０");
  EXPECT_EQ(render_number(0, NumberFormat::Chicago), "");
  EXPECT_EQ(render_number(0, NumberFormat::JapaneseCounting), "零");
  EXPECT_EQ(render_number(0, NumberFormat::IdeographDigital), "零");
  EXPECT_EQ(render_number(0, NumberFormat::OrdinalText), "Zeroth");
  EXPECT_EQ(render_number(0, NumberFormat::CardText), "Zero");
  EXPECT_EQ(render_number(0, NumberFormat::Ordinal), "0th");
  EXPECT_EQ(render_number(0, NumberFormat::UpperRoman), "0");
  EXPECT_EQ(render_number(0, NumberFormat::Aiueo), "");
  EXPECT_EQ(render_number(9, NumberFormat::None), "");
}

// Values past a format's range fall back to plain decimal instead of growing without limit.
// chicago still repeats at 256, which gives 64 copies of its fourth symbol (256 = 4 × 64), and
// falls back at 257. Roman falls back at the largest uint32_t.
TEST(ListLabel, HugeValuesStayBounded) {
  EXPECT_EQ(render_number(4294967295u, NumberFormat::Chicago), "4294967295");
  EXPECT_EQ(render_number(4294967295u, NumberFormat::UpperRoman), "4294967295");
  EXPECT_EQ(render_number(257, NumberFormat::Chicago), "257");
  EXPECT_EQ(render_number(256, NumberFormat::Chicago).size(), 64u * std::string("§").size());
  EXPECT_FALSE(render_number(4294967295u, NumberFormat::JapaneseLegal).empty());
  EXPECT_EQ(render_number(4294967295u, NumberFormat::CardText).substr(0, 9), "Four Bill");
}

// load replaces defs_ with one abstractNum holding the given levels. counters_ is not reset
// between loads within a test, so a counter set before a reload still applies after it.
class LabelTest : public ::testing::Test {
 protected:
  void load(const std::string& levels) {
    auto parsed = parse_numbering_part("<w:numbering><w:abstractNum w:abstractNumId='0'>" + levels +
                                       "</w:abstractNum><w:num w:numId='1'><w:abstractNumId w:val='0'/>"
                                       "</w:num></w:numbering>");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    defs_ = *parsed.definitions;
  }
  std::string label(uint32_t ilvl) { return format_list_label(defs_, "1", ilvl, counters_); }
  NumberingDefinitions defs_;
  ListCounters counters_;
};

// A level with no lvlText, numFmt or suff renders as "%1." in decimal followed by a tab. With the
// counter at 3, that gives "3.\t".
TEST_F(LabelTest, DefaultTextAndTab) {
  load("<w:lvl w:ilvl='0'></w:lvl>");
  counters_.set("1", 0, 3);
  EXPECT_EQ(label(0), "3.\t");
}

TEST_F(LabelTest, MultiLevelPlaceholders) {
  load("<w:lvl w:ilvl='0'></w:lvl><w:lvl w:ilvl='1'><w:lvlText w:val='%1.%2'/></w:lvl>");
  counters_.set("1", 0, 2);
  counters_.set("1", 1, 5);
  EXPECT_EQ(label(1), "2.5\t");
}

// Suffix values are matched without regard to case. Any value other than space or nothing, and a
// missing suff, gives a tab.
TEST_F(LabelTest, Suffixes) {
  struct Case { std::string suff; std::string expected; };
  const Case cases[] = {{"<w:suff w:val='space'/>", "(1) "}, {"<w:suff w:val='Nothing'/>", "(1)"},
                        {"<w:suff w:val='TAB'/>", "(1)\t"}, {"<w:suff w:val='odd'/>", "(1)\t"}, {"", "(1)\t"}};
  for (const auto& c : cases) {
    load("<w:lvl w:ilvl='0'><w:lvlText w:val='(%1)'/>" + c.suff + "</w:lvl>");
    counters_.set("1", 0, 1);
    EXPECT_EQ(label(0), c.expected) << c.suff;
  }
}

// A placeholder is replaced only when it names a defined level. %0, a bare %, %x, %5 (no fifth
// level) and a number too large to parse all stay in the label as written.
TEST_F(LabelTest, PlaceholdersThatNameNoLevelStayAsWritten) {
  for (std::string text : {"%0", "%", "%x", "%5", "%99999999999"}) {
    load("<w:lvl w:ilvl='0'><w:lvlText w:val='" + text + "'/><w:suff w:val='space'/></w:lvl>");
    counters_.set("1", 0, 2);
    EXPECT_EQ(label(0), text + " ") << text;
  }
}

// A counter left at 0 takes the level's start value. Here that is 0, rendered in decimalZero as
// "00", in front of level 1's count of 4.
TEST_F(LabelTest, CounterZeroUsesStart) {
  load("<w:lvl w:ilvl='0'><w:start w:val='0'/><w:numFmt w:val='decimalZero'/></w:lvl>"
       "<w:lvl w:ilvl='1'><w:lvlText w:val='%1-%2'/></w:lvl>");
  counters_.set("1", 1, 4);
  EXPECT_EQ(label(1), "00-4\t");
}

// An empty lvlText falls back to the counter alone, and a counter of 0 then gives an empty label.
TEST_F(LabelTest, EmptyTextFallsBackToCounter) {
  load("<w:lvl w:ilvl='0'><w:lvlText w:val=''/><w:suff w:val='nothing'/></w:lvl>");
  counters_.set("1", 0, 4);
  EXPECT_EQ(label(0), "4");
  counters_.set("1", 0, 0);
  EXPECT_EQ(label(0), "");
}

// A bullet whose level text uses a Wingdings code is mapped to a visible symbol, whatever the
// letter case of the font name. The same bytes under Symbol are returned unchanged. The suffix is
// still applied after the mapped symbol.
TEST_F(LabelTest, WingdingsBullets) {
  load("<w:lvl w:ilvl='0'><w:numFmt w:val='bullet'/><w:lvlText w:val='\xEF\x83\x98'/>"
       "<w:rPr><w:rFonts w:ascii='WINGDINGS'/></w:rPr></w:lvl>");
  counters_.set("1", 0, 1);
  EXPECT_EQ(label(0), "➢");
  load("<w:lvl w:ilvl='0'><w:numFmt w:val='bullet'/><w:lvlText w:val='\xEF\x83\x98'/>"
       "<w:rPr><w:rFonts w:ascii='Symbol'/></w:rPr></w:lvl>");
  EXPECT_EQ(label(0), "\xEF\x83\x98");
  load("<w:lvl w:ilvl='0'><w:numFmt w:val='bullet'/><w:lvlText w:val='\xEF\x81\xAC'/><w:suff w:val='tab'/>"
       "<w:rPr><w:rFonts w:ascii='Wingdings'/></w:rPr></w:lvl>");
  EXPECT_EQ(label(0), "●\t");
}

// A %1 that points at a bullet level inserts that level's bullet text, not a number.
TEST_F(LabelTest, PlaceholderOfBulletLevel) {
  load("<w:lvl w:ilvl='0'><w:numFmt w:val='bullet'/><w:lvlText w:val='・'/></w:lvl>"
       "<w:lvl w:ilvl='1'><w:lvlText w:val='%1'/></w:lvl>");
  counters_.set("1", 1, 1);
  EXPECT_EQ(label(1), "・\t");
}

// Without a matching level, or with an unknown numId, the label is the bare counter with no
// suffix. A counter that was never set counts as 1.
TEST_F(LabelTest, MissingLevelIsBareCounter) {
  load("");
  EXPECT_EQ(label(0), "1");
  counters_.set("1", 0, 7);
  EXPECT_EQ(label(0), "7");
  ListCounters none;
  EXPECT_EQ(format_list_label(defs_, "unknown", 3, none), "1");
}

// Placeholders are numbered from 1, so %11 names level 10. Its counter 2 in lowerLetter gives "b".
TEST_F(LabelTest, LevelTenStillFormats) {
  load("<w:lvl w:ilvl='10'><w:lvlText w:val='%11)'/><w:numFmt w:val='lowerLetter'/></w:lvl>");
  counters_.set("1", 10, 2);
  EXPECT_EQ(label(10), "b)\t");
}

}  // namespace
}  // namespace ooxml_parser
