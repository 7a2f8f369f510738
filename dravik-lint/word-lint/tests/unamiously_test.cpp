/*
 * Tests UnamiouslyLinter with hand-made tokens whose feature lists are in the order check_token
 * reads: part of speech, sub-category, two more, conjugation type, conjugation form, base form and
 * reading. The cases cover merging keys through the pair list, adding up counts, the noun and
 * prefix exclusions, tokens without a reading, exact star matching, character spans, independence
 * of runs, ignore rules and the JSON forms the pair list accepts.
 */
#include <gtest/gtest.h>

#include <map>

#include "dravik_lint_core/testing/line_builder.h"
#include "word_lint/unamiously_linter.h"

namespace word_lint {
namespace {

using dravik_lint_core::LintSpan;
using dravik_lint_core::VariantFinding;
using dravik_lint_core::testing::Blocks;
using dravik_lint_core::testing::Tok;
using dravik_lint_core::testing::VariantCounts;
using dravik_lint_core::testing::counts_of;
using dravik_lint_core::testing::make_line;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::run_variants;

std::vector<VariantFinding> run(UnamiouslyLinter& l, const Blocks& blocks) {
  return run_variants(l, blocks, &dravik_lint_core::LintOutputs::unamiously);
}

// Builds the linter with the built-in pair list and the given ignore rules.
std::unique_ptr<UnamiouslyLinter> linter(std::vector<dravik_lint_core::IgnoreTextRule> ignore = {}) {
  auto built = new_unamiously_linter(std::move(ignore));
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

// Its features 0, 1, 4, 5 and 7 match the built-in pair's "from" key, so it is rewritten to the
// conjunction key of kConjOyobi.
const std::vector<std::string> kParticleOyobi = {"助詞", "接続助詞", "*", "*", "*", "*", "および", "オヨビ", "オヨビ"};
const std::vector<std::string> kConjOyobi = {"接続詞", "*", "*", "*", "*", "*", "及び", "オヨビ", "オヨビ"};
const std::vector<std::string> kVerbKaku = {"動詞", "自立", "*", "*", "五段・カ行イ音便", "基本形", "書く", "カク", "カク"};
const std::vector<std::string> kNoun = {"名詞", "一般", "*", "*", "*", "*", "契約", "ケイヤク", "ケイヤク"};
const std::vector<std::string> kPrefix = {"接頭詞", "名詞接続", "*", "*", "*", "*", "御", "オ", "オ"};

TEST(UnamiouslyTest, Documents) {
  struct Case {
    std::string name;
    Blocks blocks;
    VariantCounts want;
  };
  const std::vector<Case> cases = {
      {"particle and conjunction share one key",
       {{make_line({{"および", kParticleOyobi}, {"及び", kConjOyobi}})}},
       {{"オヨビ", {{"および", 1}, {"及び", 1}}}}},
      {"one surface only", {{make_line({{"及び", kConjOyobi}, {"及び", kConjOyobi}})}}, {}},
      {"counts add up",
       {{make_line({{"書く", kVerbKaku}, {"かく", kVerbKaku}, {"書く", kVerbKaku}})}},
       {{"カク", {{"書く", 2}, {"かく", 1}}}}},
      {"nouns and noun prefixes never count",
       {{make_line({{"契約", kNoun}, {"けいやく", kNoun}, {"御", kPrefix}, {"お", kPrefix}})}},
       {}},
      {"no reading or a short list",
       {{make_line({{"書く", {"動詞", "自立", "*", "*", "*", "*", "書く", "*"}},
                    {"かく", {"動詞", "自立", "*", "*", "*", "*", "書く", "*"}},
                    {"x", {"動詞", "自立"}},
                    {"y", {"動詞", "自立"}}})}},
       {}},
      {"a star in a key matches only a star",
       {{make_line({{"および", {"助詞", "接続助詞", "*", "*", "x", "*", "および", "オヨビ"}}, {"及び", kConjOyobi}})}},
       {}},
      {"empty document", {}, {}},
  };
  auto l = linter();
  for (const Case& c : cases) EXPECT_EQ(counts_of(run(*l, c.blocks)), c.want) << c.name;
}

TEST(UnamiouslyTest, SpansAndSecondRun) {
  auto l = linter();
  // ああ is a noun and is skipped, but its 2 characters still place 書く at 2..4. かく is at offset 0 of
  // block 1.
  auto reports = run(*l, {{make_line({{"ああ", kNoun}, {"書く", kVerbKaku}})}, {make_line({{"かく", kVerbKaku}})}});
  ASSERT_EQ(reports.size(), 1u);
  for (const auto& e : reports[0].items) {
    if (e.text == "書く") {
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{0, 2, 4}}));
    }
    if (e.text == "かく") {
      EXPECT_EQ(e.spans, (std::vector<LintSpan>{{1, 0, 2}}));
    }
  }
  // Document end emptied the counts, so one 書く alone gives no finding.
  EXPECT_TRUE(run(*l, {{make_line({{"書く", kVerbKaku}})}}).empty());
}

TEST(UnamiouslyTest, IgnoreRules) {
  // かく at block 0, characters 2-4 is ignored; the same surface elsewhere is not.
  auto l = linter({{{0, 2}, {0, 4}, "かく"}});
  auto line = make_line({{"書く", kVerbKaku}, {"かく", kVerbKaku}});
  EXPECT_TRUE(counts_of(run(*l, {{line}})).empty());
  // With a third token, the second かく at 4..6 lies outside the rule and is counted.
  auto shifted = make_line({{"書く", kVerbKaku}, {"かく", kVerbKaku}, {"かく", kVerbKaku}});
  EXPECT_EQ(counts_of(run(*l, {{shifted}})), (VariantCounts{{"カク", {{"書く", 1}, {"かく", 1}}}}));
  // A rule whose text is 書く does not match the かく at 2..4, and 書く itself is at 0..2, outside the
  // rule.
  auto other_text = linter({{{0, 2}, {0, 4}, "書く"}});
  EXPECT_EQ(counts_of(run(*other_text, {{line}})), (VariantCounts{{"カク", {{"書く", 1}, {"かく", 1}}}}));
}

TEST(UnamiouslyTest, PairListForms) {
  // Keys can also be given as arrays of five strings, and an extra field such as "note" does not
  // stop the decode.
  auto arrays = new_unamiously_linter_from(
      R"([{"from": ["オヨビ", "助詞", "接続助詞", "*", "*"], "to": ["オヨビ", "接続詞", "*", "*", "*"], "note": 1}])", {});
  ASSERT_TRUE(arrays.ok());
  // Rejected: a pair without "to", a bare number, a repeated "pos" field and a one-element array.
  // Each must fail as JsonDataError.
  for (std::string_view bad : {R"([{"from": {}}])", R"([1])", R"([{"from": {"pos": "a", "pos": "b"}, "to": {}}])",
                               R"([{"from": ["a"], "to": {}}])"}) {
    auto built = new_unamiously_linter_from(bad, {});
    ASSERT_FALSE(built.ok()) << bad;
    EXPECT_EQ(built.error().kind(), dravik_lint_core::LintError::Kind::JsonDataError);
  }
}

}  // namespace
}  // namespace word_lint
