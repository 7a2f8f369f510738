/*
 * Tests the oversight linter, which finds words from the notation-variant lists in tokenised lines
 * and reports an entry when two or more of its words occur in one document. Japanese mode searches
 * the Japanese list case-sensitively. English mode uses the hyphenation and spelling lists,
 * matches regardless of case and accepts inflected tokens. The tests also cover spans,
 * longest-match preference, exclusion of numbering markers, independence of runs, and the
 * dictionary builder's errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dravik_lint_core/testing/line_builder.h"
#include "word_lint/oversight_linter.h"

namespace word_lint {
namespace {

using dravik_lint_core::LintSpan;
using dravik_lint_core::VariantFinding;
using dravik_lint_core::testing::Blocks;
using dravik_lint_core::testing::VariantCounts;
using dravik_lint_core::testing::counts_of;
using dravik_lint_core::testing::make_line;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::run_variants;
using dravik_lint_core::testing::text_line;
using dravik_lint_core::testing::words_line;

std::vector<VariantFinding> run(OversightLinter& l, const Blocks& blocks) {
  return run_variants(l, blocks, &dravik_lint_core::LintOutputs::oversight);
}

std::unique_ptr<OversightLinter> japanese() {
  // false selects the Japanese lists and true the English ones.
  auto built = new_oversight_linter(false);
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

std::unique_ptr<OversightLinter> english() {
  auto built = new_oversight_linter(true);
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(OversightTest, JapaneseDocuments) {
  struct Case {
    std::string name;
    Blocks blocks;
    VariantCounts want;
  };
  const std::vector<Case> cases = {
      {"締切り twice, 締め切り once",
       {{words_line("締切り を 守る"), words_line("締切り と 締め切り")}},
       {{"〆切/締切り", {{"締切り", 2}, {"締め切り", 1}}}}},
      {"one word of an entry only", {{words_line("締切り を 守る"), words_line("締切り")}}, {}},
      {"digit separators are not counted",
       {{words_line("1 , 000 円 、 ２ ， ５ 、 と ，")}},
       {{"、/，", {{"、", 2}, {"，", 1}}}}},
      {"a word ending inside a token", {{words_line("アクセサー"), words_line("アクセサ")}},
       {{"アクセサ/アクセサー", {{"アクセサー", 1}, {"アクセサ", 1}}}}},
      {"single-word entry", {{words_line("破産手続開始 破産手続開始")}}, {}},
      {"でした。 counts in two entries",
       {{words_line("晴れ でした。"), words_line("雨 であった。"), words_line("雪 だった。")}},
       {{"であった。/でした。", {{"でした。", 1}, {"であった。", 1}}},
        {"だった。/でした。", {{"でした。", 1}, {"だった。", 1}}}}},
      {"case-sensitive search", {{words_line("FAX fax Fax")}},
       {{"ファックス/ファクシミリ", {{"FAX", 1}, {"fax", 1}}}}},
      {"no variants at all", {{words_line("甲 は 乙 に")}}, {}},
      {"a line without tokens", {{text_line("締切り締め切り")}}, {}},
  };
  auto l = japanese();
  for (const Case& c : cases) EXPECT_EQ(counts_of(run(*l, c.blocks)), c.want) << c.name;
}

TEST(OversightTest, ReportCarriesSpansAndListedWords) {
  auto l = japanese();
  auto reports = run(*l, {{words_line("締切り を")}, {words_line("締め切り")}});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].key, "〆切/締切り");
  for (const auto& e : reports[0].items) {
    if (e.text == "締切り") {
      // Block 0, characters 0..3 (締切り).
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{0, 0, 3}}));
    }
    if (e.text == "締め切り") {
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{1, 0, 4}}));
    }
  }
}

// The two tokens 〆切 and り together form 〆切り, which counts once. The later 〆切 alone is counted as
// itself.
TEST(OversightTest, LongerVariantWinsOverTheWordInside) {
  // 〆切 is inside 〆切り: where the whole 〆切り stands as tokens, only it counts.
  auto l = japanese();
  auto line = make_line({{"〆切", {"名詞"}}, {"り", {"名詞"}}, {"と", {"助詞"}}, {"〆切", {"名詞"}}});
  EXPECT_EQ(counts_of(run(*l, {{line}})), (VariantCounts{{"〆切/締切り", {{"〆切り", 1}, {"〆切", 1}}}}));
}

TEST(OversightTest, ArticleHeadingIsNotSearched) {
  auto l = japanese();
  auto line = words_line("％ 第1条 ％ と %");
  // The marker covers characters 0..3 (％第1条), so the leading ％ is skipped. Only the ％ at 4..5 and
  // the % count.
  line.numbering_marker = std::make_pair(std::uint64_t{0}, std::uint64_t{3});  // the leading ％
  auto reports = run(*l, {{line}});
  ASSERT_EQ(reports.size(), 1u);
  for (const auto& e : reports[0].items) {
    if (e.text == "％") {
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{0, 4, 5}}));
    }
  }
  EXPECT_EQ(counts_of(reports), (VariantCounts{{"%/パーセント", {{"％", 1}, {"%", 1}}}}));
}

TEST(OversightTest, EnglishDocuments) {
  struct Case {
    std::string name;
    Blocks blocks;
    VariantCounts want;
  };
  const std::vector<Case> cases = {
      {"hyphenation", {{words_line("By-product of x ."), words_line("a byproduct")}},
       {{"by-product", {{"by-product", 1}, {"byproduct", 1}}}}},
      {"spelling", {{words_line("analyzed and analysed")}}, {{"analyze", {{"analyze", 1}, {"analyse", 1}}}}},
      {"three bytes longer at most", {{words_line("total and totally")}}, {{"total", {{"total", 1}, {"totall", 1}}}}},
      {"too long or not a prefix", {{words_line("cancel cancellation reprogram program")}}, {}},
      {"inflections", {{words_line("cancelled cancel programmes program")}},
       {{"cancel", {{"cancel", 1}, {"cancell", 1}}}, {"program", {{"program", 1}, {"programme", 1}}}}},
  };
  auto l = english();
  for (const Case& c : cases) EXPECT_EQ(counts_of(run(*l, c.blocks)), c.want) << c.name;
}

TEST(OversightTest, TokenSpansCoverTheWholeToken) {
  auto l = english();
  // The lines are "weanalyzed" and "theyAnalysed" (tokens joined without blanks).
  auto reports = run(*l, {{words_line("we analyzed"), words_line("they Analysed")}});
  ASSERT_EQ(reports.size(), 1u);
  for (const auto& e : reports[0].items) {
    if (e.text == "analyze") {
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{0, 2, 10}}));
    }
    if (e.text == "analyse") {
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{0, 15, 23}}));
    }
  }
}

// A second run on the same linter does not see the first run's words.
TEST(OversightTest, RunsAreIndependent) {
  auto l = japanese();
  EXPECT_EQ(run(*l, {{words_line("締切り 締め切り")}}).size(), 1u);
  auto second = run(*l, {{words_line("締切り")}});
  EXPECT_TRUE(second.empty());
}

TEST(OversightTest, BuilderRefusalIsAMessageError) {
  // An empty word in an entry is refused as a CheckError that has message text. An empty entry
  // list is accepted and builds no automaton.
  const std::string_view words[] = {"ok", ""};
  const NotationVariantEntry entries[] = {{"k", words}};
  auto built = build_oversight_dictionary(entries, kovo::ac::MatchKind::Standard);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind(), dravik_lint_core::LintError::Kind::CheckError);
  EXPECT_FALSE(built.error().text().empty());
  auto empty = build_oversight_dictionary({}, kovo::ac::MatchKind::Standard);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty.value().automaton.has_value());
}

}  // namespace
}  // namespace word_lint
