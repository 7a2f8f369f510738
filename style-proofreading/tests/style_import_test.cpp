/*
 * Tests style import, which collects each run's text per area into tallies for the Japanese font,
 * the alpha-numeric font and the font size. Each tally is weighted by UTF-16 units.
 * finish_style_import then picks, per area, the heaviest value, with ties going to the value seen
 * first. A collector comes from new_style_import_collector, is fed by collect_run_style with an
 * area number, and is read once by finish_style_import.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ooxml_parser/parse.h"
#include "style_proofreading/style_settings.h"

namespace style_proofreading {
namespace {

using ooxml_parser::Run;
using ooxml_parser::RunProperties;

Run run(std::string text, std::optional<std::string> japanese, std::optional<std::string> alpha,
        std::optional<float> size, std::string revision_kind = "") {
  Run r;
  r.text = std::move(text);
  r.revision_kind = std::move(revision_kind);
  r.style.japanese_font_name = std::move(japanese);
  r.style.alpha_numeric_font_name = std::move(alpha);
  r.style.font_size = size;
  return r;
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// All runs go to the body area, and only the body settings are compared.
TargetSettings import_body(const std::vector<Run>& runs) {
  auto collector = new_style_import_collector();
  for (const Run& r : runs) collect_run_style(r, kAreaBody, collector);
  return finish_style_import(collector).body;
}

struct ImportCase {
  const char* name;
  std::vector<Run> runs;
  TargetSettings expected;
};

class StyleImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(StyleImport, PicksTheHeaviestFirstSeenValues) {
  EXPECT_EQ(import_body(GetParam().runs), GetParam().expected);
}

// Japanese characters weigh on the Japanese font and size, letters on the alpha-numeric font and
// size, and a mixed run counts each script. "MS Mincho" and "@ms mincho" form one entry of weight
// 2 under the first spelling, which ties "Yu Gothic" and wins as first seen. "ＭＳ" (1) and "MS" (3)
// stay apart. Deleted and moved-from runs add nothing, while added and moved-to runs count. The
// emoji weighs 2 against 1, and size 10.5 totals 4 against 12's 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleImport,
    ::testing::Values(
        ImportCase{"seventy_beats_thirty",
                   {run(repeat("あ", 30), "游ゴシック", std::nullopt, 12.0f),
                    run(repeat("い", 70), "游明朝", std::nullopt, 10.5f)},
                   {"游明朝", std::nullopt, 10.5f}},
        ImportCase{"fifty_fifty_goes_to_first_seen",
                   {run(repeat("あ", 50), "游ゴシック", std::nullopt, 12.0f),
                    run(repeat("い", 50), "游明朝", std::nullopt, 10.5f)},
                   {"游ゴシック", std::nullopt, 12.0f}},
        ImportCase{"tie_goes_to_first_seen",
                   {run("ああ", "游ゴシック", std::nullopt, 10.5f), run("いい", "游明朝", std::nullopt, 12.0f)},
                   {"游ゴシック", std::nullopt, 10.5f}},
        ImportCase{"case_and_at_sign_are_one_entry_in_first_spelling",
                   {run("あ", "MS Mincho", std::nullopt, std::nullopt), run("い", "@ms mincho", std::nullopt, std::nullopt),
                    run("うう", "Yu Gothic", std::nullopt, std::nullopt)},
                   {"MS Mincho", std::nullopt, std::nullopt}},
        ImportCase{"full_and_half_width_are_two_entries",
                   {run("あ", "ＭＳ", std::nullopt, std::nullopt), run("い", "MS", std::nullopt, std::nullopt),
                    run("うう", "MS", std::nullopt, std::nullopt)},
                   {"MS", std::nullopt, std::nullopt}},
        ImportCase{"letters_count_only_for_alpha_and_size",
                   {run("abc", "游明朝", "Century", 10.5f)}, {std::nullopt, "Century", 10.5f}},
        ImportCase{"mixed_run_counts_each_script",
                   {run("漢字abc", "游明朝", "Century", 10.5f)}, {"游明朝", "Century", 10.5f}},
        ImportCase{"deleted_and_moved_from_count_nothing",
                   {run("削除された文字列", "游ゴシック", "Arial", 20.0f, "削除"),
                    run("移動元の文字列", "游ゴシック", "Arial", 20.0f, "移動元"),
                    run("追加", "游明朝", std::nullopt, 10.0f, "追加"), run("a", std::nullopt, "Century", std::nullopt, "移動先")},
                   {"游明朝", "Century", 10.0f}},
        ImportCase{"white_space_counts_nothing",
                   {run(" \t\n\u3000", "游ゴシック", "Arial", 20.0f)}, {std::nullopt, std::nullopt, std::nullopt}},
        ImportCase{"emoji_counts_two_units",
                   {run("\U0001F600", "Segoe", std::nullopt, 11.0f), run("あ", "游明朝", std::nullopt, 10.0f)},
                   {"Segoe", std::nullopt, 11.0f}},
        ImportCase{"equal_sizes_add_up",
                   {run("ab", std::nullopt, std::nullopt, 10.5f), run("cde", std::nullopt, std::nullopt, 12.0f),
                    run("fg", std::nullopt, std::nullopt, 10.5f)},
                   {std::nullopt, std::nullopt, 10.5f}},
        ImportCase{"blank_and_at_only_names_are_skipped",
                   {run("ああ", " @ ", std::nullopt, std::nullopt), run("い", "游明朝", std::nullopt, std::nullopt)},
                   {"游明朝", std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes are kept apart only when they compare unequal: 10.5 and its next float are two entries,
// and b wins 3 units to 2. 0.0 and -0.0 share one entry.
TEST(StyleImport, SizesDifferingInTheLastBitAreSeparateAndNegativeZeroIsZero) {
  const float a = 10.5f;
  const float b = std::nextafter(a, 11.0f);
  auto collector = new_style_import_collector();
  collect_run_style(run("ab", std::nullopt, std::nullopt, a), kAreaBody, collector);
  collect_run_style(run("cde", std::nullopt, std::nullopt, b), kAreaBody, collector);
  EXPECT_EQ(collector.areas[kAreaBody].font_sizes.entries.size(), 2u);
  collect_run_style(run("x", std::nullopt, std::nullopt, 0.0f), kAreaTable, collector);
  collect_run_style(run("y", std::nullopt, std::nullopt, -0.0f), kAreaTable, collector);
  EXPECT_EQ(collector.areas[kAreaTable].font_sizes.entries.size(), 1u);
  EXPECT_EQ(finish_style_import(collector).body.font_size, b);
}

// Area 7 is none of the four known areas, so its Arial run shows up in no result; areas without
// runs come back empty.
TEST(StyleImport, AreasAreKeptApart) {
  auto collector = new_style_import_collector();
  collect_run_style(run("本文", "游明朝", std::nullopt, 10.5f), kAreaBody, collector);
  collect_run_style(run("脚注", "游ゴシック", std::nullopt, 9.0f), kAreaFootnote, collector);
  collect_run_style(run("無視", "Arial", std::nullopt, 9.0f), 7, collector);
  const StyleProofreadingSettings s = finish_style_import(collector);
  EXPECT_EQ(s.body, (TargetSettings{"游明朝", std::nullopt, 10.5f}));
  EXPECT_EQ(s.table, TargetSettings{});
  EXPECT_EQ(s.footnote, (TargetSettings{"游ゴシック", std::nullopt, 9.0f}));
  EXPECT_EQ(s.endnote, TargetSettings{});
}

// Bare document XML (no package): the body is read with its run formatting;
// there are no notes to read.
TEST(StyleImport, BodyOnlyDocument) {
  const std::string xml =
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
      R"(<w:p><w:r><w:rPr><w:rFonts w:ascii="Century" w:hAnsi="Century" w:eastAsia="ＭＳ 明朝"/><w:sz w:val="21"/></w:rPr>)"
      R"(<w:t>第1条 この契約はAgreementと呼ぶ。</w:t></w:r></w:p>)"
      R"(<w:p><w:r><w:rPr><w:rFonts w:eastAsia="游ゴシック"/><w:sz w:val="24"/></w:rPr><w:t>短い</w:t></w:r></w:p>)"
      R"(</w:body></w:document>)";
  ooxml_parser::ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = ooxml_parser::parse_ooxml_package(xml, options);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  auto collector = new_style_import_collector();
  for (const auto& p : parsed.document->paragraphs) {
    if (!p.runs) continue;
    // Note kinds are tested before the table flag, so a table paragraph inside a note is counted
    // under the note.
    const uint32_t area = p.numbering_scope.kind == "endnote"    ? kAreaEndnote
                          : p.numbering_scope.kind == "footnote" ? kAreaFootnote
                          : p.with_in_table                      ? kAreaTable
                                                                 : kAreaBody;
    for (const auto& r : *p.runs) collect_run_style(r, area, collector);
  }
  const StyleProofreadingSettings s = finish_style_import(collector);
  // The long first paragraph outweighs "短い" at size 24 (12 pt), so the body settings come from the
  // first run, with 21 half-points giving 10.5.
  EXPECT_EQ(s.body, (TargetSettings{"ＭＳ 明朝", "Century", 10.5f}));
  EXPECT_EQ(s.table, TargetSettings{});
  EXPECT_EQ(s.footnote, TargetSettings{});
  EXPECT_EQ(s.endnote, TargetSettings{});
}

}  // namespace
}  // namespace style_proofreading
