/*
 * Tests the NG-word linter, which flags leftover placeholder symbols such as ○, ● and runs of
 * underscores. The tests check each finding's word, span, level and message, the per-line result
 * cache (across blocks, offsets and eviction), the replacing of output at document end, and the
 * rejection of bad symbol lists.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "word_lint/ng_word_linter.h"

namespace word_lint {
namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;
using dravik_lint_core::LintSpan;
using dravik_lint_core::testing::Blocks;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::text_line;

struct Want {
  std::string word;
  std::uint64_t start;
  std::uint64_t end;
};

// EXPECT_TRUE records a failure but lets the test go on to unwrap the result.
std::unique_ptr<NgWordLinter> linter() {
  auto built = new_ng_word_linter();
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

// Returns an empty list when the run produced no ng_word output, so cases with no findings compare
// as zero items.
std::vector<LintItem> items(NgWordLinter& l, const Blocks& blocks) {
  auto r = run_linter(l, blocks);
  EXPECT_FALSE(r.error.has_value());
  const auto* out = output_of(r, &dravik_lint_core::LintOutputs::ng_word);
  return out ? *out : std::vector<LintItem>{};
}

TEST(NgWordTest, LineCases) {
  struct Case {
    std::string line;
    std::vector<Want> want;
  };
  const std::vector<Case> cases = {
      {"甲は○○年○月までに", {{"○○", 2, 4}, {"○", 5, 6}}},
      {"○●", {{"○", 0, 1}, {"●", 1, 2}}},
      {"name___here", {{"___", 4, 7}}},
      {"3×4", {{"×", 1, 2}}},
      {"記入欄＿＿", {{"＿＿", 3, 5}}},
      {"ああ○", {{"○", 2, 3}}},
      {"mail: taro_yamada@example.com", {}},
      {"○taro@example.com", {}},
      {"○ taro@example.com", {{"○", 0, 1}}},
      {"taro@example.com○", {}},
      {"△▲▴▵☓╳✕⚪⚫⚬￮◯〇", {{"△", 0, 1}, {"▲", 1, 2}, {"▴", 2, 3}, {"▵", 3, 4}, {"☓", 4, 5},
                             {"╳", 5, 6}, {"✕", 6, 7}, {"⚪", 7, 8}, {"⚫", 8, 9}, {"⚬", 9, 10},
                             {"￮", 10, 11}, {"◯", 11, 12}, {"〇", 12, 13}}},
      {"記号のない行", {}},
      {"", {}},
  };
  auto l = linter();
  for (const Case& c : cases) {
    std::vector<LintItem> got = items(*l, {{text_line(c.line)}});
    ASSERT_EQ(got.size(), c.want.size()) << c.line;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, "ng_word");
      EXPECT_EQ(got[i].word, c.want[i].word) << c.line;
      // Block 0, since each case is a one-block document.
      EXPECT_EQ(got[i].span, (LintSpan{0, c.want[i].start, c.want[i].end})) << c.line;
      EXPECT_EQ(got[i].level, LintLevel::Error);
      EXPECT_EQ(got[i].message, c.want[i].word + ": 修正漏れの可能性があります。");
      EXPECT_FALSE(got[i].replaceTo.has_value());
    }
  }
}

TEST(NgWordTest, CacheServesOtherBlocksAndOffsets) {
  auto l = linter();
  // Second block: the repeated line comes second, after a 3-character line.
  auto got = items(*l, {{text_line("甲は○○年")}, {text_line("前文。"), text_line("甲は○○年")}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].span, (LintSpan{0, 2, 4}));
  // 6 is the 3 characters of 前文。, one more position between the two lines, and the finding's own
  // offset of 2.
  EXPECT_EQ(got[1].span, (LintSpan{1, 6, 8}));
  EXPECT_TRUE(l->is_cached("甲は○○年"));
  EXPECT_TRUE(l->is_cached("前文。"));  // lines without findings are cached too
  // A second run gives the same findings again, from the cache; reset empties items only.
  auto again = items(*l, {{text_line("甲は○○年")}});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].span, (LintSpan{0, 2, 4}));
}

// Fills the cache past capacity with 4096 distinct lines, which evicts the first line. Linting
// that line again still gives its finding.
TEST(NgWordTest, LeastRecentlyUsedLineLeavesTheCache) {
  auto l = linter();
  Blocks first{{text_line("○first")}};
  items(*l, first);
  std::vector<dravik_lint_core::TextLine> many;
  for (int i = 0; i < 4096; ++i) many.push_back(text_line("line " + std::to_string(i)));
  items(*l, {many});
  EXPECT_EQ(l->cached_lines(), kNgWordLineCacheCapacity);
  EXPECT_FALSE(l->is_cached("○first"));
  auto back = items(*l, first);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].word, "○");
}

// The 3 preset items are replaced, not extended. A second document end with no lines in between
// writes an empty list, so findings do not carry over.
TEST(NgWordTest, DocumentEndReplacesEarlierOutput) {
  auto l = linter();
  dravik_lint_core::LintContext ctx;
  ctx.outputs.ng_word = std::vector<LintItem>(3);
  ASSERT_TRUE(l->check_line(ctx, text_line("○")).ok());
  ASSERT_TRUE(l->check_document_end(ctx).ok());
  ASSERT_EQ(ctx.outputs.ng_word.value().size(), 1u);
  ASSERT_TRUE(l->check_document_end(ctx).ok());
  EXPECT_TRUE(ctx.outputs.ng_word.value().empty());
}

TEST(NgWordTest, UnreadableListFailsWithJsonError) {
  // Each text is rejected as a list: a non-string element, "○○", an empty string, truncated JSON
  // and an object. Each must fail as JsonDataError.
  for (std::string_view bad : {R"(["○", 1])", R"(["○○"])", R"([""])", "[", R"({"a":1})"}) {
    auto built = new_ng_word_linter_from(bad);
    ASSERT_FALSE(built.ok()) << bad;
    EXPECT_EQ(built.error().kind(), dravik_lint_core::LintError::Kind::JsonDataError) << bad;
  }
}

}  // namespace
}  // namespace word_lint
