// The prebuilt linter against the rule-language linter compiled from the
// same rule texts, over real contracts, work rules and statutes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "test_support.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {
namespace {

using dravik_lint_core::LintItem;

std::string show(const LintItem& i) {
  return i.name + " | " + i.message + " | " + i.word + " | " + std::to_string(i.span.start) + "-" +
         std::to_string(i.span.end) + (i.replaceTo ? " => " + *i.replaceTo : "");
}

std::vector<std::string> shown(const std::vector<LintItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(show(i));
  return out;
}

std::vector<LintItem> run(dravik_lint_core::Linter& linter, const dravik_lint_core::TextLine& line) {
  dravik_lint_core::LintContext ctx;
  ctx.tokenizer_name = "mecab";
  auto status = linter.check_line(ctx, line);
  EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().display_text());
  return ctx.outputs.youjiyougo.value_or(std::vector<LintItem>{});
}

// The sentences of the proofreading corpus, each with one mechanical error
// (doubled words, stray spaces and markup, unpaired brackets, wrong kanji).
std::vector<std::string> proofreading_lines() {
  std::vector<std::string> out;
  std::ifstream in(std::string(KOVO_TESTDATA_DIR) + "/proofreading/errors.tsv", std::ios::binary);
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty() || row[0] == '#') continue;
    const std::size_t a = row.find('\t');
    const std::size_t b = a == std::string::npos ? a : row.find('\t', a + 1);
    if (b != std::string::npos) out.push_back(row.substr(a + 1, b - a - 1));
  }
  return out;
}

// `min_lines` and `min_ids` keep the comparison meaningful: enough lines, and
// enough rules firing on them.
void compare(RuleVariant variant, const std::vector<std::string>& lines,
             std::size_t min_lines, std::size_t min_ids) {
  auto& a = testing::analyser();
  ASSERT_TRUE(a.ok()) << a.failure;
  auto dsl = youjiyougo::build_builtin_youjiyougo_dsl_linter(variant == RuleVariant::KEIHYO);
  ASSERT_TRUE(dsl.ok()) << dsl.error().display_text();
  auto prebuilt = new_prebuilt_youjiyougo_linter(variant);
  ASSERT_TRUE(prebuilt.ok()) << prebuilt.error().display_text();
  ASSERT_GT(lines.size(), min_lines);
  std::size_t items = 0, differing = 0;
  std::set<std::string> ids;  // QsXv numbers seen
  for (const std::string& text : lines) {
    dravik_lint_core::TextLine line{std::nullopt, text, testing::analyse(text)};
    const auto expected = shown(run(*dsl.value(), line));
    const auto got = shown(run(*prebuilt.value(), line));
    items += expected.size();
    for (const auto& e : expected) ids.insert(e.substr(e.find("QsXv"), 8));
    if (expected != got && ++differing <= 5) {
      ADD_FAILURE() << "line: " << text << "\nrule language:\n  "
                    << ::testing::PrintToString(expected) << "\nprebuilt:\n  " << ::testing::PrintToString(got);
    }
  }
  EXPECT_EQ(differing, 0u) << "of " << lines.size() << " lines";
  // The corpus has to exercise the rules, or the comparison says nothing.
  EXPECT_GT(items, 100u);
  EXPECT_GT(ids.size(), min_ids);
  std::printf("%zu lines, %zu items, %zu rule numbers:", lines.size(), items, ids.size());
  for (const auto& id : ids) std::printf(" %s", id.c_str());
  std::printf("\n");
  ::testing::Test::RecordProperty("lines", static_cast<int>(lines.size()));
  ::testing::Test::RecordProperty("items", static_cast<int>(items));
}

TEST(Differential, JbnMatchesTheRuleLanguageLinterOnRealText) {
  compare(RuleVariant::JBN, testing::corpus_lines(400 * 1024), 1000, 10);
}

TEST(Differential, KeihyoMatchesTheRuleLanguageLinterOnRealText) {
  compare(RuleVariant::KEIHYO, testing::corpus_lines(400 * 1024), 1000, 10);
}

TEST(Differential, BothAgreeOnTheProofreadingCorpus) {
  const auto lines = proofreading_lines();
  compare(RuleVariant::JBN, lines, 100, 3);
  compare(RuleVariant::KEIHYO, lines, 100, 3);
}

}  // namespace
}  // namespace youjiyougo_prebuilt
