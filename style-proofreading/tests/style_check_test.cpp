/*
 * Tests the style check: formatting of sizes, snippets and font names, and the per-run checks
 * against an area's TargetSettings. It also tests the choice of target, finding each run in the
 * paragraph text, merging in finalize_issues, and the document-level entry points that map offsets
 * through virtual paragraphs or runtime ranges. check_one feeds a paragraph's runs straight into
 * check_paragraph_style, so it skips paragraph lookup, and its issues come before finalisation.
 */
#include "style_proofreading/style_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kovo_unicode/utf.h"
#include "ooxml_parser/parse.h"

namespace style_proofreading {
namespace {

using ooxml_parser::ConsumedParagraph;
using ooxml_parser::Paragraph;
using ooxml_parser::Run;
using ooxml_parser::RunProperties;

Run run(std::string text, RunProperties style = {}) {
  Run r;
  r.text = std::move(text);
  r.style = std::move(style);
  return r;
}

// The default alpha font and size equal kMincho's, so by default only the Japanese font can
// differ.
RunProperties font(std::string japanese, std::string alpha = "Century", float size = 10.5f) {
  RunProperties p;
  p.japanese_font_name = std::move(japanese);
  p.alpha_numeric_font_name = std::move(alpha);
  p.font_size = size;
  return p;
}

// The start defaults to 100, which is why most expected offsets below begin at 100. The end is the
// start plus the UTF-16 length of the joined run text.
Paragraph paragraph(std::vector<Run> runs, uint32_t start = 100) {
  Paragraph p;
  for (const Run& r : runs) p.revision_applied_text += r.text;
  p.text = p.revision_applied_text;
  p.start = start;
  p.end = start + static_cast<uint32_t>(kovo::unicode::utf16_length(p.revision_applied_text));
  p.runs = std::move(runs);
  return p;
}

// Sets end from the UTF-16 length of the text (callers use BMP text only).
void set_end_from_text(Paragraph& p, uint32_t units) { p.end = p.start + units; }

// Every area gets the same settings, so the target only matters where a test changes one area
// afterwards.
StyleProofreadingSettings settings_of(TargetSettings body) {
  StyleProofreadingSettings s;
  s.body = body;
  s.table = body;
  s.footnote = body;
  s.endnote = body;
  return s;
}

// Fields are the Japanese font, the alpha-numeric font and the size. Passing std::nullopt for a
// field, as the later tests do, leaves that property unchecked.
const TargetSettings kMincho{"ＭＳ 明朝", "Century", 10.5f};

// With no target, the check picks body or table from the paragraph itself, as the Targets test
// shows. A missing paragraph-shading flag counts as false.
std::vector<StyleIssue> check_one(const Paragraph& p, const StyleProofreadingSettings& settings,
                                  std::optional<std::string_view> target = std::nullopt) {
  std::vector<StyleIssue> issues;
  ParagraphCheckInput input;
  input.target = target;
  input.runs = *p.runs;
  std::string joined;
  for (const Run& r : *p.runs) joined += r.text;
  input.run_text = joined;
  input.paragraph = &p;
  input.settings = &settings;
  input.paragraph_shading = p.has_paragraph_shading.value_or(false);
  check_paragraph_style(input, issues);
  return issues;
}

TEST(FormatFontSize, TwoDecimalsAtMost) {
  const std::pair<float, const char*> cases[] = {{10.5f, "10.5"}, {12.0f, "12"},  {10.25f, "10.25"},
                                                 {10.999f, "11"}, {0.0f, "0"},    {10.505f, "10.51"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(format_font_size(size), text) << size;
}

// Line breaks and tabs become single spaces, with "\r\n" collapsing to one. The cut falls at 40
// UTF-16 units, so the emoji's high surrogate is the 40th unit; standing alone, it becomes U+FFFD
// on conversion back.
TEST(SnippetText, CleansAndCutsAtFortyUnits) {
  EXPECT_EQ(snippet_text("a\r\nb\tc"), "a b c");
  EXPECT_EQ(snippet_text(std::string(45, 'x')), std::string(40, 'x'));
  // 39 units then a surrogate pair: the pair is cut in half.
  EXPECT_EQ(snippet_text(std::string(39, 'x') + "\U0001F600z"), std::string(39, 'x') + "\uFFFD");
}

// Full-width letters and the ideographic space narrow, surrounding blanks are trimmed, and a
// leading "@" is dropped; blank input gives an empty name.
TEST(NormalizeFontName, WidthAtSignAndBlank) {
  EXPECT_EQ(normalize_font_name("  ＭＳ　明朝 "), "MS 明朝");
  EXPECT_EQ(normalize_font_name("@ＭＳ 明朝"), "MS 明朝");
  EXPECT_EQ(normalize_font_name(" \t"), "");
}

// One row: the run's formatting against kMincho, and the kinds and actual
// values expected (before finalisation).
struct FormatCase {
  const char* name;
  std::string text;
  RunProperties style;
  bool paragraph_shading;
  // The (kind, actual) pairs are listed in the order the check raises them.
  std::vector<std::pair<std::string, std::string>> kind_actual;
};

class RunFormatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RunFormatting, RaisesExactlyTheExpectedKinds) {
  const FormatCase& c = GetParam();
  Paragraph p = paragraph({run(c.text, c.style)});
  p.has_paragraph_shading = c.paragraph_shading;
  std::vector<std::pair<std::string, std::string>> got;
  for (const StyleIssue& issue : check_one(p, settings_of(kMincho))) got.emplace_back(issue.kind, issue.actual);
  EXPECT_EQ(got, c.kind_actual);
}

// A lambda without captures converts to this function pointer; the change is applied to a copy of
// the properties.
RunProperties with(RunProperties p, void (*change)(RunProperties&)) {
  change(p);
  return p;
}

// Color "auto" in any case, "000" and "000000" count as black, and any other color is reported
// exactly as stored, spaces included. Highlight and shading together, or paragraph shading alone,
// give a single shading issue. Strike, underline and italic come out in that fixed order. A blank
// run is not checked at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFormatting,
    ::testing::Values(
        FormatCase{"conforming", "本文abc", font("ＭＳ 明朝"), false, {}},
        FormatCase{"half_width_and_at_sign_match", "本文", font("@MS 明朝"), false, {}},
        FormatCase{"wrong_japanese_font", "本文abc", font("游ゴシック"), false, {{"fontName", "游ゴシック"}}},
        FormatCase{"wrong_alpha_font", "本文abc", font("ＭＳ 明朝", "Arial"), false, {{"fontName", "Arial"}}},
        FormatCase{"size_equal", "本文", font("ＭＳ 明朝", "Century", 10.5f), false, {}},
        FormatCase{"size_11", "本文", font("ＭＳ 明朝", "Century", 11.0f), false, {{"fontSize", "11"}}},
        FormatCase{"color_auto_any_case", "本文", with(font("ＭＳ 明朝"), [](RunProperties& p) { p.color = "AUTO"; }),
                   false, {}},
        FormatCase{"color_000", "本文", with(font("ＭＳ 明朝"), [](RunProperties& p) { p.color = "000"; }), false, {}},
        FormatCase{"color_000000", "本文", with(font("ＭＳ 明朝"), [](RunProperties& p) { p.color = "000000"; }),
                   false, {}},
        FormatCase{"color_red_kept_as_stored", "本文",
                   with(font("ＭＳ 明朝"), [](RunProperties& p) { p.color = " FF0000 "; }), false,
                   {{"coloredText", " FF0000 "}}},
        FormatCase{"highlight_and_shading_once", "本文",
                   with(font("ＭＳ 明朝"),
                        [](RunProperties& p) {
                          p.has_highlight = true;
                          p.has_shading = true;
                        }),
                   false, {{"highlight", "網掛け/塗りつぶし"}}},
        FormatCase{"highlight_only", "本文", with(font("ＭＳ 明朝"), [](RunProperties& p) { p.has_highlight = true; }),
                   false, {{"highlight", "ハイライト"}}},
        FormatCase{"paragraph_shading", "本文", font("ＭＳ 明朝"), true, {{"highlight", "網掛け/塗りつぶし"}}},
        FormatCase{"false_flags_raise_nothing", "本文",
                   with(font("ＭＳ 明朝"),
                        [](RunProperties& p) {
                          p.has_strike = false;
                          p.has_italic = false;
                        }),
                   false, {}},
        FormatCase{"strike_underline_italic_in_order", "本文",
                   with(font("ＭＳ 明朝"),
                        [](RunProperties& p) {
                          p.has_italic = true;
                          p.has_underline = true;
                          p.has_strike = true;
                        }),
                   false, {{"strike", "あり"}, {"underline", "あり"}, {"italic", "あり"}}},
        FormatCase{"blank_run_checks_nothing", "  ", with(font("游ゴシック"), [](RunProperties& p) { p.has_italic = true; }),
                   false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 10.505 is within 0.01 of 10.5 and passes, while 10.52 is 0.02 away and is raised. The actual
// value is the run's size, the expected value is the area's size, and a size issue has no expected
// font name.
TEST(FontSize, ToleranceOfOneHundredth) {
  const std::pair<float, bool> cases[] = {{10.5f, false}, {10.505f, false}, {10.52f, true}, {11.0f, true}};
  for (const auto& [area_size, raised] : cases) {
    Paragraph p = paragraph({run("本文", font("ＭＳ 明朝", "Century", 10.5f))});
    auto issues = check_one(p, settings_of({std::nullopt, std::nullopt, area_size}));
    ASSERT_EQ(issues.size(), raised ? 1u : 0u) << area_size;
    if (raised) {
      EXPECT_EQ(issues[0].actual, "10.5");
      EXPECT_EQ(issues[0].expected, format_font_size(area_size));
      EXPECT_EQ(issues[0].expected_font_size, area_size);
      EXPECT_FALSE(issues[0].expected_font_name);
    }
  }
}

// The blank Japanese font in the settings turns off the Japanese font check, so only Arial against
// Century is reported.
TEST(FontName, BlankAreaFontSwitchesOffThatScript) {
  Paragraph p = paragraph({run("本文abc", font("游ゴシック", "Arial"))});
  auto issues = check_one(p, settings_of({" ", "Century", std::nullopt}));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].font_script, "alphaNumeric");
  EXPECT_EQ(issues[0].expected_font_name, "Century");
}

// An unknown target uses the body settings and label but keeps its own name, while footnotes use
// their own settings. A paragraph inside a table with no target given uses the table settings and
// label.
TEST(Targets, UnknownKeyUsesBodyAndItsLabel) {
  StyleProofreadingSettings s = settings_of({std::nullopt, std::nullopt, std::nullopt});
  s.body.font_size = 12.0f;
  s.footnote.font_size = 9.0f;
  s.table.font_size = 11.0f;
  Paragraph p = paragraph({run("本文", font("ＭＳ 明朝", "Century", 10.5f))});
  auto other = check_one(p, s, "sidebar");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].target, "sidebar");
  EXPECT_EQ(other[0].target_label, "本文");
  EXPECT_EQ(other[0].expected, "12");
  auto note = check_one(p, s, "footnote");
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(note[0].target_label, "脚注");
  EXPECT_EQ(note[0].expected, "9");
  p.with_in_table = true;
  auto table = check_one(p, s);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].target, "table");
  EXPECT_EQ(table[0].target_label, "表");
  EXPECT_EQ(table[0].expected, "11");
}

// The joined runs read "ああいないああ", but the working text is "ああいああ". The red "ない" run is not found
// in the text, so it raises nothing. The red "ああ" is searched for after the first "ああ" and lands
// at 3–5, so its id has an empty script field: target:kind::start:end.
TEST(RunLocation, RepeatedTextAndMissingRuns) {
  RunProperties red = font("ＭＳ 明朝");
  red.color = "FF0000";
  // Working text "ああいああ": the second "ああ" run is found after the first.
  Paragraph p = paragraph({run("ああ"), run("い"), run("ない", red), run("ああ", red)});
  p.revision_applied_text = "ああいああ";
  set_end_from_text(p, 5);
  auto issues = check_one(p, settings_of(kMincho));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].start, 103u);
  EXPECT_EQ(issues[0].end, 105u);
  EXPECT_EQ(issues[0].id, "body:coloredText::103:105");
}

// The text ends at 104, but the paragraph ends at 110. The font name issue belongs to the "ab"
// script segment and ends at 104. The size issue belongs to the whole run, which ends at the text
// end, so its fix range stretches to 110.
TEST(RunLocation, RunAtTextEndReachesParagraphEndButSegmentsDoNot) {
  Paragraph p = paragraph({run("本文", font("ＭＳ 明朝")), run("ab", font("游ゴシック", "Arial", 12.0f))});
  p.end = 110;  // the paragraph mark and anything after the text
  auto issues = check_one(p, settings_of(kMincho));
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].kind, "fontName");
  EXPECT_EQ(issues[0].end, 104u);
  EXPECT_EQ(issues[1].kind, "fontSize");
  EXPECT_EQ(issues[1].end, 104u);
  EXPECT_EQ(issues[1].fix_end, 110u);
}

// Each of the three script segments raises its own size issue, but all share the run's fix range
// 100–108. finalize_issues merges them into one issue with an empty script field. The space in
// "漢字列 abc" breaks that adjacency, leaving two issues.
TEST(Finalize, MixedScriptRunSizeIssuesMergeIntoOne) {
  Paragraph p = paragraph({run("漢字列abc漢字", font("ＭＳ 明朝", "Century", 12.0f))});
  auto raw = check_one(p, settings_of(kMincho));
  ASSERT_EQ(raw.size(), 3u);
  for (const auto& issue : raw) {
    EXPECT_EQ(issue.fix_start, 100u);
    EXPECT_EQ(issue.fix_end, 108u);
  }
  auto final = finalize_issues(raw);
  ASSERT_EQ(final.size(), 1u);
  EXPECT_EQ(final[0].start, 100u);
  EXPECT_EQ(final[0].end, 108u);
  EXPECT_EQ(final[0].text, "漢字列abc漢字");
  EXPECT_EQ(final[0].id, "body:fontSize::100:108");

  Paragraph spaced = paragraph({run("漢字列 abc", font("ＭＳ 明朝", "Century", 12.0f))});
  EXPECT_EQ(finalize_issues(check_one(spaced, settings_of(kMincho))).size(), 2u);
}

// Adjacent runs with the same wrong Japanese font merge: the texts are joined, and the range and
// fix range become 100–110. A Japanese and an alpha-numeric issue, or two different fonts, stay
// separate.
TEST(Finalize, AdjacentRunsWithTheSameWrongFontMerge) {
  Paragraph p = paragraph({run("第一の部分", font("游ゴシック")), run("第二の部分", font("游ゴシック"))});
  auto final = finalize_issues(check_one(p, settings_of(kMincho)));
  ASSERT_EQ(final.size(), 1u);
  EXPECT_EQ(final[0].text, "第一の部分第二の部分");
  EXPECT_EQ(final[0].id, "body:fontName:japanese:100:110");
  EXPECT_EQ(final[0].fix_start, 100u);
  EXPECT_EQ(final[0].fix_end, 110u);

  // Different scripts never merge; different fonts never merge.
  Paragraph mixed = paragraph({run("和文", font("游ゴシック", "Arial")), run("abc", font("游ゴシック", "Arial"))});
  EXPECT_EQ(finalize_issues(check_one(mixed, settings_of(kMincho))).size(), 2u);
  Paragraph two = paragraph({run("第一", font("游ゴシック")), run("第二", font("ＭＳ ゴシック"))});
  EXPECT_EQ(finalize_issues(check_one(two, settings_of(kMincho))).size(), 2u);
}

// Merging 30 + 30 units of text still cuts the snippet at 40 units.
TEST(Finalize, MergedSnippetStaysWithinFortyUnits) {
  const std::string part(30, 'x');
  Paragraph p = paragraph({run(part, font("ＭＳ 明朝", "Arial")), run(part, font("ＭＳ 明朝", "Arial"))});
  auto final = finalize_issues(check_one(p, settings_of(kMincho)));
  ASSERT_EQ(final.size(), 1u);
  EXPECT_EQ(final[0].text, std::string(40, 'x'));
}

// The body issue has the largest offsets and is pushed last, yet finalisation orders it first,
// then footnote, then endnote.
TEST(Finalize, NotesComeAfterTheBody) {
  std::vector<StyleIssue> issues;
  IssueRange range{std::nullopt, 5, 6, CoordinateMode::Absolute};
  push_format_issue("italic", range, 0, 10, "endnote", "a", "あり", "なし", issues);
  push_format_issue("italic", range, 0, 10, "footnote", "a", "あり", "なし", issues);
  range.start = 50;
  range.end = 60;
  push_format_issue("italic", range, 0, 100, "body", "a", "あり", "なし", issues);
  auto final = finalize_issues(issues);
  ASSERT_EQ(final.size(), 3u);
  EXPECT_EQ(final[0].target, "body");
  EXPECT_EQ(final[1].target, "footnote");
  EXPECT_EQ(final[2].target, "endnote");
}

// Para id 42 matches, and "本文\r" equals the run text once the carriage return is ignored. So
// offsets become relative to virtual paragraph 1 (0–2), and the paragraph bounds come from that
// entry (500–503).
TEST(DocumentParagraph, VirtualParagraphGivesRelativeOffsets) {
  Paragraph p = paragraph({run("本文", font("游ゴシック"))});
  p.para_id = 42;
  VirtualParagraphIndex virtual_index =
      build_virtual_paragraph_index({VirtualParagraph{"前置き", std::nullopt, 0, 4}, VirtualParagraph{"本文\r", 42, 500, 503}});
  RuntimeParagraphIndex runtime_index;
  std::vector<StyleIssue> issues;
  check_document_paragraph(p, settings_of(kMincho), virtual_index, runtime_index, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].coordinate_mode, CoordinateMode::VirtualParagraph);
  EXPECT_EQ(issues[0].virtual_paragraph_index, 1u);
  EXPECT_EQ(issues[0].start, 0u);
  EXPECT_EQ(issues[0].end, 2u);
  EXPECT_EQ(issues[0].paragraph_start, 500u);
  EXPECT_EQ(issues[0].paragraph_end, 503u);
}

// The id matches but the text does not, so the offsets stay absolute from p.start 100. The
// paragraph bounds still come from the virtual entry.
TEST(DocumentParagraph, VirtualParagraphWithOtherTextKeepsAbsoluteOffsets) {
  Paragraph p = paragraph({run("本文", font("游ゴシック"))});
  p.para_id = 42;
  VirtualParagraphIndex virtual_index = build_virtual_paragraph_index({VirtualParagraph{"改訂後の本文", 42, 500, 507}});
  RuntimeParagraphIndex runtime_index;
  std::vector<StyleIssue> issues;
  check_document_paragraph(p, settings_of(kMincho), virtual_index, runtime_index, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].coordinate_mode, CoordinateMode::Absolute);
  EXPECT_FALSE(issues[0].virtual_paragraph_index);
  EXPECT_EQ(issues[0].start, 100u);
  EXPECT_EQ(issues[0].paragraph_start, 500u);
}

// With hidden text and no virtual paragraph, the runtime paragraph containing "本文" is used. Its
// ranges are sliced from offset 3 of "第1条本文", so the run at 0–2 maps to ranges[3].start 903 and
// ranges[4].end 905.
TEST(DocumentParagraph, HiddenTextUsesRuntimeRanges) {
  Paragraph p = paragraph({run("本文", font("游ゴシック"))});
  p.hidden_ranges = {{0, 3}};
  VirtualParagraphIndex virtual_index;
  RuntimeParagraph runtime;
  runtime.target = "body";
  runtime.text = "第1条本文";
  runtime.start = 900;
  runtime.end = 905;
  runtime.use_runtime_text_ranges = true;
  for (uint32_t i = 0; i < 5; ++i) runtime.text_ranges.push_back({900 + i, 901 + i});
  RuntimeParagraphIndex runtime_index = build_runtime_paragraph_index({runtime});
  std::vector<StyleIssue> issues;
  check_document_paragraph(p, settings_of(kMincho), virtual_index, runtime_index, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].start, 903u);
  EXPECT_EQ(issues[0].end, 905u);
  EXPECT_EQ(issues[0].paragraph_start, 900u);
}

// With no virtual match and no field instruction, nothing is raised, even though a runtime
// paragraph has the same text. Once the field flag is set, the same runs are checked and placed on
// the runtime range 10–12, and the shared issues vector confirms the first call added nothing.
TEST(ConsumedParagraph, CheckedOnlyWhenMatchedOrFieldBearing) {
  ConsumedParagraph consumed;
  consumed.runs = {run("目次", font("游ゴシック"))};
  VirtualParagraphIndex virtual_index;
  RuntimeParagraph runtime;
  runtime.target = "body";
  runtime.text = "目次";
  runtime.start = 10;
  runtime.end = 12;
  RuntimeParagraphIndex runtime_index = build_runtime_paragraph_index({runtime});
  std::vector<StyleIssue> issues;
  check_consumed_paragraph(consumed, settings_of(kMincho), virtual_index, runtime_index, issues);
  EXPECT_TRUE(issues.empty());
  consumed.has_field_instruction = true;
  check_consumed_paragraph(consumed, settings_of(kMincho), virtual_index, runtime_index, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].start, 10u);
  EXPECT_EQ(issues[0].end, 12u);
}

// Only the text (as revision_applied_text) and the range are copied; para id, runs and hidden
// ranges stay empty.
TEST(RuntimeParagraph, SubstituteCarriesOnlyTextAndRange) {
  RuntimeParagraph runtime;
  runtime.text = "脚注本文";
  runtime.start = 7;
  runtime.end = 11;
  const Paragraph p = paragraph_from_runtime(runtime);
  EXPECT_EQ(p.revision_applied_text, "脚注本文");
  EXPECT_EQ(p.start, 7u);
  EXPECT_EQ(p.end, 11u);
  EXPECT_FALSE(p.para_id);
  EXPECT_FALSE(p.runs);
  EXPECT_TRUE(p.hidden_ranges.empty());
}

}  // namespace
}  // namespace style_proofreading

namespace style_proofreading {
namespace {

// Two runs of one wrong font in a parsed document come back as one finding.
TEST(ParsedDocument, AdjacentRunsMergeIntoOneIssue) {
  // w:sz is in half-points, so 21 is 10.5 and no size issue arises. The bold on the second run is
  // not checked, so the two 游ゴシック runs (4 + 5 units) merge into 0–9.
  const std::string xml =
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p>)"
      R"(<w:r><w:rPr><w:rFonts w:eastAsia="游ゴシック"/><w:sz w:val="21"/></w:rPr><w:t>甲は乙に</w:t></w:r>)"
      R"(<w:r><w:rPr><w:rFonts w:eastAsia="游ゴシック"/><w:sz w:val="21"/><w:b/></w:rPr><w:t>通知する。</w:t></w:r>)"
      R"(<w:r><w:rPr><w:rFonts w:eastAsia="ＭＳ 明朝"/><w:sz w:val="21"/><w:i/></w:rPr><w:t>以上</w:t></w:r>)"
      R"(</w:p></w:body></w:document>)";
  ooxml_parser::ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = ooxml_parser::parse_ooxml_package(xml, options);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  VirtualParagraphIndex virtual_index;
  RuntimeParagraphIndex runtime_index;
  std::vector<StyleIssue> issues;
  for (const auto& p : parsed.document->paragraphs) {
    check_document_paragraph(p, settings_of(kMincho), virtual_index, runtime_index, issues);
  }
  // finalize_issues takes its input by value, so the list is moved in and replaced by the result.
  issues = finalize_issues(std::move(issues));
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].kind, "fontName");
  EXPECT_EQ(issues[0].text, "甲は乙に通知する。");
  EXPECT_EQ(issues[0].start, 0u);
  EXPECT_EQ(issues[0].end, 9u);
  EXPECT_EQ(issues[0].id, "body:fontName:japanese:0:9");
  EXPECT_EQ(issues[1].kind, "italic");
  EXPECT_EQ(issues[1].text, "以上");
}

}  // namespace
}  // namespace style_proofreading
