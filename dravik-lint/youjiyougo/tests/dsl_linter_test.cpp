/*
 * Checks YoujiyougoDslLinter on hand-built token lines, without a real tokenizer. kCommon is a
 * small common-definitions set and kQsXv9104 a single rule over it. The tests cover how block
 * index and character offset shape the spans, how {matched} fills messages and replacements, and
 * how the shared line cache counts hits and misses and keeps rule sets apart by source hash. They
 * also cover that matches of one rule do not overlap and that a matcher error is returned and not
 * cached.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/lint_item.h"
#include "token_builder.h"
#include "youjiyougo/dsl_linter.h"

namespace youjiyougo {
namespace {

using dravik_lint_core::LintContext;
using dravik_lint_core::LintItem;
using dravik_lint_core::TextLine;
using testing::char_tokens;
using testing::line_tokens;

constexpr std::string_view kCommon = R"(set "共通定義" {
pub charset 句点 "。";
pub charset 読点 "、";
pub charset 読点（全角） "，";
pub class 行頭 { 品詞: "BOS" };
pub class 行末 { 品詞: "EOS" };
pub condition 非行末: !行末;
pub condition 非句点: !句点;
pub condition 非句点非行末: !句点 && !行末;
pub condition 非読点: !読点;
pub condition 非読点非行末: !読点 && !行末;
pub condition 非読点全角: !読点（全角）;
pub condition 非読点全角非行末: !読点（全角） && !行末;
})";

// The phrase is anchored at the line start: one or more 句点, then any tokens that are not 行末, up to
// the end. The reported word is therefore the whole line.
constexpr std::string_view kQsXv9104 = R"(set "QsXv9104 文頭に句点「。」があります。" {
phrase 句点始端: ^ (句点)+ 非行末* $;
message 句点始端チェック: 句点始端 -> "QsXv9104, 文頭に句点「。」があります。";
})";

TextLine make_line(std::string text, std::vector<dravik_shared::Token> tokens) {
  TextLine l;
  l.text = std::move(text);
  l.tokens = std::move(tokens);
  return l;
}

std::unique_ptr<YoujiyougoDslLinter> build(std::string_view rules) {
  auto r = build_youjiyougo_dsl_linter(rules, std::nullopt);
  EXPECT_TRUE(r.ok()) << r.error().display_text();
  return std::move(r).value();
}

// block and offset go into the context. Spans come back as {block, start + offset, end + offset};
// for example, "。。本文" is 4 characters, and with block 3 and offset 10 it gives {3, 10, 14}.
std::vector<LintItem> run_line(YoujiyougoDslLinter& linter, const TextLine& line,
                               std::uint64_t block = 0, std::uint64_t offset = 0) {
  LintContext ctx;
  ctx.block_index = block;
  ctx.char_offset = offset;
  ctx.tokenizer_name = "test::Hand";
  auto s = linter.check_line(ctx, line);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display_text());
  return ctx.outputs.youjiyougo.value();
}

TEST(DslLinter, QsXv9104FindsSentenceInitialPeriod) {
  auto linter = build(std::string(kQsXv9104) + "\n" + std::string(kCommon));
  auto items = run_line(*linter, make_line("。。本文", line_tokens({{"。", ""}, {"。", ""},
                                                             {"本文", "名詞,一般,*,*,*,*,本文,ホンブン,ホンブン"}})),
                        3, 10);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "句点始端チェック");
  EXPECT_EQ(items[0].message, "QsXv9104, 文頭に句点「。」があります。");
  EXPECT_EQ(items[0].word, "。。本文");
  EXPECT_EQ(items[0].span, (dravik_lint_core::LintSpan{3, 10, 14}));
  EXPECT_EQ(items[0].level, dravik_lint_core::LintLevel::Warning);
  EXPECT_FALSE(items[0].replaceTo);

  auto clean = run_line(*linter, make_line("本文。", line_tokens({{"本文", "名詞,一般,*,*,*,*,本文,ホンブン,ホンブン"}, {"。", ""}})));
  EXPECT_TRUE(clean.empty());
}

TEST(DslLinter, EmptyLineCreatesEntryAndCacheHitsShiftSpans) {
  auto linter = build("set { phrase p: \"甲\"; message m: p -> \"「{matched}」を確認\" => \"乙{matched}\"; }");
  // An empty line gives no items, yet outputs.youjiyougo is still set, since value() must succeed.
  auto none = run_line(*linter, make_line("", {}));
  EXPECT_TRUE(none.empty());
  const auto line = make_line("x甲y甲", char_tokens({"x", "甲", "y", "甲"}));
  // The cache counters are global across linters and tests, so only differences are compared.
  auto [hits0, misses0] = line_cache_stats();
  auto first = run_line(*linter, line, 0, 0);
  // The same line with another block and offset is one miss, then one hit. The hit's spans are
  // shifted: the second 甲 at 3 to 4 becomes {2, 10, 11} with offset 7.
  auto second = run_line(*linter, line, 2, 7);
  auto [hits1, misses1] = line_cache_stats();
  EXPECT_EQ(misses1 - misses0, 1u);
  EXPECT_EQ(hits1 - hits0, 1u);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].message, "「甲」を確認");
  EXPECT_EQ(first[0].replaceTo, std::optional<std::string>("乙甲"));
  EXPECT_EQ(first[1].span, (dravik_lint_core::LintSpan{0, 3, 4}));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].span, (dravik_lint_core::LintSpan{2, 10, 11}));
  EXPECT_EQ(second[0].message, first[0].message);
}

TEST(DslLinter, RuleSetsDoNotShareCacheEntries) {
  auto a = build("set { phrase p: \"甲\"; message m: p -> \"A\"; }");
  auto b = build("set { phrase p: \"甲\"; message m: p -> \"B\"; }");
  auto a2 = build("set { phrase p: \"甲\"; message m: p -> \"A\"; }");
  // Equal rule texts give equal hashes, so a2 hits the entry a left. b's different text keeps its
  // own entry and says B.
  EXPECT_EQ(a->source_hash(), a2->source_hash());
  const auto line = make_line("甲乙", char_tokens({"甲", "乙"}));
  EXPECT_EQ(run_line(*a, line)[0].message, "A");
  EXPECT_EQ(run_line(*b, line)[0].message, "B");
  auto [h0, m0] = line_cache_stats();
  EXPECT_EQ(run_line(*a2, line)[0].message, "A");
  auto [h1, m1] = line_cache_stats();
  EXPECT_EQ(h1 - h0, 1u);
}

TEST(DslLinter, MatchesOfOneRuleDoNotOverlapAndSpansGiveOneItemEach) {
  auto linter = build(
      "set { phrase p: \"a\" \"a\" \"a\"; message m: p -> \"x\"; }"
      "set { message c: %\"甲\" -> \"{matched}\"; }");
  // "aaa" over six a's matches at 0 and 3 only; no overlapping matches start at 1 or 2.
  auto items = run_line(*linter, make_line("aaaaaa", char_tokens({"a", "a", "a", "a", "a", "a"})));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].span.start, 0u);
  EXPECT_EQ(items[1].span.start, 3u);
  // The partial %"甲" matches inside a single token's surface and gives one item per occurrence.
  // The third one sits at characters 3 to 4.
  auto spans = run_line(*linter, make_line("甲乙甲甲", line_tokens({{"甲乙甲甲", "名詞,一般,*,*,*,*,*,*,*"}})));
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[2].span, (dravik_lint_core::LintSpan{0, 3, 4}));
  EXPECT_EQ(spans[2].word, "甲");
}

TEST(DslLinter, MatcherErrorIsACheckErrorAndNotCached) {
  // A message over a name that only exists as a placeholder cannot be built,
  // so reach the matcher error through a preprocess attribute instead.
  auto r = build_youjiyougo_dsl_linter("set { phrase p: \"a\"; message m: p -> \"x\"; }",
                                       std::string_view("phrase q: \"a\" { 自.未知: \"v\" };"));
  ASSERT_TRUE(r.ok());
  const auto line = make_line("a", char_tokens({"a"}));
  // The same error on the second run shows that the failed result was not cached as an empty one.
  for (int i = 0; i < 2; ++i) {
    LintContext ctx;
    auto s = r.value()->check_line(ctx, line);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().display_text(), "Check failed: \"Invalid feature name: 未知\"");
  }
}

}  // namespace
}  // namespace youjiyougo
