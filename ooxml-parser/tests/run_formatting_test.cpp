/*
 * Checks run formatting by building a minimal flat-OPC package with one paragraph, parsing it with
 * notes and theme reading turned on, and inspecting the first run's resolved RunProperties. Most
 * tests go through first_run_style, which can add a styles part, a theme part and paragraph
 * properties, so each case varies one input. Other tests cover revision-marked runs and their
 * offsets, merging and cloning properties, and the text produced by tabs and breaks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "ooxml_parser/run_properties.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::PackageBuilder;
using ooxml_test::r;

// Every parse in this file uses these options, so styles and theme parts are read whenever the
// package holds them.
ParseOptions styled() {
  ParseOptions o;
  o.read_notes_and_theme = true;
  return o;
}

// The root carries kNamespaces so that the w: prefixes in the style markup resolve.
std::string styles_part(const std::string& inner) {
  return std::string("<w:styles") + ooxml_test::kNamespaces + ">" + inner + "</w:styles>";
}

RunProperties first_run_style(const std::string& rpr, const std::string& styles = "", const std::string& theme = "",
                              const std::string& paragraph_props = "") {
  PackageBuilder b;
  b.body(p(paragraph_props + "<w:r>" + rpr + "<w:t>x</w:t></w:r>"));
  // A part is added only when its argument is non-empty, so an empty styles or theme argument
  // means the package has no such part at all.
  if (!styles.empty()) b.part("/word/styles.xml", styles_part(styles));
  if (!theme.empty()) b.part("/word/theme/theme1.xml", theme);
  auto parsed = parse_ooxml_package(b.flat_opc(), styled());
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  // On a failed parse or a missing run list this returns default properties rather than indexing,
  // so later checks compare against an empty object; the EXPECT above has already recorded the
  // failure.
  if (!parsed.ok() || !parsed.document->paragraphs[0].runs || parsed.document->paragraphs[0].runs->empty()) return {};
  return parsed.document->paragraphs[0].runs->at(0).style;
}

TEST(RunFormatting, FontSizes) {
  struct Case { std::string rpr; std::optional<float> size; };
  // sz is in half-points: 21 becomes 10.5. Padding around the number is tolerated. A non-numeric
  // sz falls back to szCs (24 becomes 12), szCs alone is used (20 becomes 10), and a fractional
  // value is kept (21.5 becomes 10.75).
  const Case cases[] = {
      {"<w:rPr><w:sz w:val=\"21\"/></w:rPr>", 10.5f},
      {"<w:rPr><w:sz w:val=\" 21 \"/></w:rPr>", 10.5f},
      {"<w:rPr><w:sz w:val=\"big\"/><w:szCs w:val=\"24\"/></w:rPr>", 12.0f},
      {"<w:rPr><w:szCs w:val=\"20\"/></w:rPr>", 10.0f},
      {"<w:rPr><w:sz w:val=\"21.5\"/></w:rPr>", 10.75f},
      {"<w:rPr></w:rPr>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_run_style(c.rpr).font_size, c.size) << c.rpr;
  // 1e400 is beyond float range, so the size becomes infinite rather than being rejected.
  EXPECT_TRUE(std::isinf(*first_run_style("<w:rPr><w:sz w:val=\"1e400\"/></w:rPr>").font_size));
}

TEST(RunFormatting, FlagsAndColour) {
  struct Case {
    std::string rpr;
    // A pointer to member lets one table check several different optional flag fields.
    std::optional<bool> RunProperties::*member;
    std::optional<bool> expected;
  };
  using RP = RunProperties;
  // highlight without a value stays unset, and "NONE" counts as no highlight. For shading, a clear
  // pattern with an auto or FFFFFF fill counts as none, while a pct10 pattern counts even with an
  // auto fill. "On" enables italic but " true" with a leading space does not. An absent strike
  // reads as false, not as unset.
  const Case cases[] = {
      {"<w:highlight/>", &RP::has_highlight, std::nullopt},
      {"<w:highlight w:val=\"NONE\"/>", &RP::has_highlight, false},
      {"<w:highlight w:val=\"yellow\"/>", &RP::has_highlight, true},
      {"<w:u/>", &RP::has_underline, true},
      {"<w:u w:val=\"none\"/>", &RP::has_underline, false},
      {"<w:u w:val=\"double\"/>", &RP::has_underline, true},
      {"<w:shd w:val=\"clear\" w:fill=\"auto\"/>", &RP::has_shading, false},
      {"<w:shd w:val=\"clear\" w:fill=\"FFFF00\"/>", &RP::has_shading, true},
      {"<w:shd w:val=\"pct10\" w:fill=\"auto\"/>", &RP::has_shading, true},
      {"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFFFF\"/>", &RP::has_shading, false},
      {"<w:i w:val=\"0\"/>", &RP::has_italic, false},
      {"<w:i w:val=\"On\"/>", &RP::has_italic, true},
      {"<w:i w:val=\" true\"/>", &RP::has_italic, false},
      {"<w:i/>", &RP::has_italic, true},
      {"<w:dstrike/>", &RP::has_strike, true},
      {"", &RP::has_strike, false},
      {"<w:rPrChange/>", &RP::has_revision_property_change, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_run_style("<w:rPr>" + c.rpr + "</w:rPr>").*c.member, c.expected) << c.rpr;
  }
  // The colour is kept as written, so "auto" is not dropped.
  EXPECT_EQ(first_run_style("<w:rPr><w:color w:val=\"auto\"/></w:rPr>").color, "auto");
}

TEST(RunFormatting, StyleResolution) {
  // Half-point 20 in docDefaults gives 10pt. Style B refers to A before A appears in the part, and
  // style D is defined twice.
  const std::string styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"20\"/><w:rFonts w:eastAsia=\"Mincho\"/></w:rPr>"
      "</w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"character\" w:styleId=\"Strike\"><w:rPr><w:strike/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"A\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:rPr><w:i/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"C\"><w:basedOn w:val=\"A\"/><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"D\"><w:rPr><w:sz w:val=\"10\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"D\"><w:rPr><w:sz w:val=\"12\"/></w:rPr></w:style>";
  const RunProperties defaults = first_run_style("", styles);
  EXPECT_EQ(defaults.font_size, 10.0f);
  EXPECT_EQ(defaults.japanese_font_name, "Mincho");
  // A character style's strike is overridden by the run's own rPr.
  EXPECT_EQ(first_run_style("<w:rPr><w:rStyle w:val=\"Strike\"/></w:rPr>", styles).has_strike, false);
  // B comes before A in the part, so it inherits nothing.
  EXPECT_FALSE(first_run_style("", styles, "", "<w:pPr><w:pStyle w:val=\"B\"/></w:pPr>").has_italic);
  // C inherits italic from A through basedOn, and its own sz 30 gives 15pt, which overrides the
  // 10pt default.
  const RunProperties c = first_run_style("", styles, "", "<w:pPr><w:pStyle w:val=\"C\"/></w:pPr>");
  EXPECT_EQ(c.has_italic, true);
  EXPECT_EQ(c.font_size, 15.0f);
  // With two definitions of D, the second one (sz 12, so 6pt) is the one applied.
  EXPECT_EQ(first_run_style("", styles, "", "<w:pPr><w:pStyle w:val=\"D\"/></w:pPr>").font_size, 6.0f);
  // An unknown rStyle is ignored, and the docDefaults size of 10pt still applies.
  EXPECT_EQ(first_run_style("<w:rPr><w:rStyle w:val=\"Missing\"/></w:rPr>", styles).font_size, 10.0f);
}

TEST(RunFormatting, ThemeFonts) {
  // The major font lists a JPAN script entry. The minor font lists a "Jpan " entry with a trailing
  // space, then a Jpan entry with an empty typeface, then another with "Later".
  const std::string theme =
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:fontScheme>"
      "<a:majorFont><a:latin typeface=\"MajorLatin\"/><a:ea typeface=\"\"/><a:font script=\"JPAN\" typeface=\"MajorJ\"/>"
      "</a:majorFont><a:minorFont><a:latin typeface=\"MinorLatin\"/><a:ea typeface=\"\"/>"
      "<a:font script=\"Jpan \" typeface=\"Wrong\"/><a:font script=\"Jpan\" typeface=\"\"/>"
      "<a:font script=\"Jpan\" typeface=\"Later\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
  // MAJOREASTASIA in upper case still selects the major font's JPAN entry, and minorHAnsi takes
  // the minor latin typeface.
  const RunProperties major = first_run_style(
      "<w:rPr><w:rFonts w:eastAsiaTheme=\"MAJOREASTASIA\" w:asciiTheme=\"minorHAnsi\"/></w:rPr>", "", theme);
  EXPECT_EQ(major.japanese_font_name, "MajorJ");
  EXPECT_EQ(major.alpha_numeric_font_name, "MinorLatin");
  // The minor lookup gives no Japanese name even though a later Jpan entry is "Later". No
  // asciiTheme is given, so the alphanumeric font also stays unset.
  const RunProperties minor = first_run_style("<w:rPr><w:rFonts w:eastAsiaTheme=\"minorEastAsia\"/></w:rPr>", "", theme);
  EXPECT_FALSE(minor.japanese_font_name);
  EXPECT_FALSE(minor.alpha_numeric_font_name);
  // An explicit eastAsia attribute, even an empty one, wins over the theme reference.
  const RunProperties explicit_empty =
      first_run_style("<w:rPr><w:rFonts w:eastAsia=\"\" w:eastAsiaTheme=\"majorEastAsia\"/></w:rPr>", "", theme);
  EXPECT_EQ(explicit_empty.japanese_font_name, "");
  // With no theme part in the package, a theme reference yields no font name.
  EXPECT_FALSE(first_run_style("<w:rPr><w:rFonts w:eastAsiaTheme=\"minorEastAsia\"/></w:rPr>").japanese_font_name);
}

TEST(RunFormatting, RunListsAndOffsets) {
  // The paragraph holds "ab", a deleted "cd", an inserted "ef" and a moved-to emoji that takes
  // four UTF-8 bytes.
  auto parsed = parse_ooxml_package(
      PackageBuilder()
          .body(p("<w:pPr><w:shd w:val=\"clear\" w:fill=\"FFFF00\"/><w:pPrChange/></w:pPr>" + r("ab") +
                  "<w:del><w:r><w:delText>cd</w:delText></w:r></w:del><w:ins>" + r("ef") + "</w:ins><w:moveTo>" +
                  r("\xF0\x9F\x98\x80") + "</w:moveTo>"))
          .flat_opc(),
      styled());
  ASSERT_TRUE(parsed.ok());
  const Paragraph& para = parsed.document->paragraphs[0];
  // The deleted run is kept apart in deleted_runs, which leaves three runs here.
  ASSERT_EQ(para.runs->size(), 3u);
  // "ef" starts at 2 because deleted text takes no position in the paragraph.
  EXPECT_EQ(para.runs->at(1).start, 2u);
  EXPECT_EQ(para.runs->at(1).end, 4u);
  EXPECT_EQ(para.runs->at(1).revision_kind, "追加");
  EXPECT_EQ(para.runs->at(2).revision_kind, "移動先");
  // The four-byte emoji spans two positions, the same count as a UTF-16 surrogate pair.
  EXPECT_EQ(para.runs->at(2).end - para.runs->at(2).start, 2u);
  ASSERT_EQ(para.deleted_runs->size(), 1u);
  EXPECT_EQ(para.deleted_runs->at(0).text, "cd");
  // The deleted run is anchored at position 2, the same position where the following inserted run
  // begins.
  EXPECT_EQ(para.deleted_runs->at(0).start, 2u);
  EXPECT_EQ(para.deleted_runs->at(0).revision_kind, "削除");
  EXPECT_EQ(para.has_paragraph_shading, true);
  EXPECT_EQ(para.has_paragraph_property_change, true);
}

// Fields set in over replace those in base, unset ones keep base's values, and base itself is left
// unchanged, as the last check shows.
TEST(RunFormatting, MergeAndClone) {
  RunProperties base;
  base.font_size = 10.5f;
  base.color = "FF0000";
  base.has_italic = true;
  RunProperties over;
  over.has_shading = true;
  over.has_italic = false;
  const RunProperties merged = merge_run_properties(base, over);
  EXPECT_EQ(merged.font_size, 10.5f);
  EXPECT_EQ(merged.color, "FF0000");
  EXPECT_EQ(merged.has_shading, true);
  EXPECT_EQ(merged.has_italic, false);
  EXPECT_EQ(clone_run_properties(merged), merged);
  EXPECT_FALSE(base.has_shading);
}

TEST(RunFormatting, RunTextOfTabsAndBreaks) {
  auto parsed = parse_ooxml_package(
      PackageBuilder().body(p("<w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t></w:r>")).flat_opc(), styled());
  ASSERT_TRUE(parsed.ok());
  // w:tab becomes "\t" and w:br becomes "\n" between the text pieces.
  EXPECT_EQ(parsed.document->paragraphs[0].runs->at(0).text, "a\t\nb");
}

}  // namespace
}  // namespace ooxml_parser
