/*
 * Fixes how parse_markdown turns Markdown into blocks: each block carries the stack of headings
 * above it, the lines of a paragraph join with a space, and tables, lists, code and HTML come out
 * as the expected strings show. parse_markdown_within_budget must match parse_markdown when its
 * limits are roomy. When its limits are small, it must fail with either the text budget error or
 * the tree budget error.
 */
#include <gtest/gtest.h>

#include "orvane_parsers/text_parsers.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

using Path = std::vector<std::string>;

TEST(Markdown, HeadingsBecomePathsOfTheBlocksBelow) {
  // The soft break in "第一条\n目的" becomes a space, and heading lines make no block of their own.
  auto blocks = parse_markdown("# 総則\n\n第一条\n目的\n\n## 定義\n\n本文です。\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].text, "第一条 目的");
  EXPECT_EQ(blocks[0].heading_path, Path{"総則"});
  EXPECT_EQ(blocks[1].text, "本文です。");
  EXPECT_EQ(blocks[1].heading_path, (Path{"総則", "定義"}));
}

TEST(Markdown, HeadingStackAndEdgeCases) {
  EXPECT_TRUE(parse_markdown("# A\n## B\n").empty());
  auto before = parse_markdown("前文\n\n# A\n\n本文\n");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0].heading_path.empty());
  // Trace: C replaces B at level 2, giving A,C. D at level 1 drops everything below it. E at level
  // 3 sits directly under D, giving D,E.
  auto stack = parse_markdown("# A\n## B\n## C\n\nc\n# D\n\nd\n### E\n\ne\n");
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack[0].heading_path, (Path{"A", "C"}));
  EXPECT_EQ(stack[1].heading_path, Path{"D"});
  EXPECT_EQ(stack[2].heading_path, (Path{"D", "E"}));
  // The line between the front matter fences becomes the heading path of the body below.
  auto front = parse_markdown("---\ntitle\n---\n\nbody\n");
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(front[0].heading_path, Path{"title"});
  // The HTML block is dropped, and inline tags are stripped while their text is kept.
  auto html = parse_markdown("<div>x</div>\n\ntext <b>bold</b>\n");
  ASSERT_EQ(html.size(), 1u);
  EXPECT_EQ(html[0].text, "text bold");
  auto empty_heading = parse_markdown("#\n\nbody\n");
  ASSERT_EQ(empty_heading.size(), 1u);
  EXPECT_EQ(empty_heading[0].heading_path, Path{""});
}

TEST(Markdown, TablesAndStrikethroughStayPlainText) {
  auto blocks = parse_markdown("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~消~~\n");
  ASSERT_EQ(blocks.size(), 1u);
  // The table rows join with spaces like paragraph lines, and the strikethrough paragraph joins
  // the same block after a line feed.
  EXPECT_EQ(blocks[0].text, "| a | b | |---|---| | 1 | 2 |\n~~消~~");
}

TEST(Markdown, ListsCloseTheirBlock) {
  // Tight list items join the paragraph before them with line feeds, and the paragraph after the
  // list starts a new block.
  auto tight = parse_markdown("# H\n\n段落\n\n- 一\n- 二\n- 三\n\n後の段落\n");
  ASSERT_EQ(tight.size(), 2u);
  EXPECT_EQ(tight[0].text, "段落\n一\n二\n三");
  EXPECT_EQ(tight[1].text, "後の段落");
  // A loose list keeps the blank line between its items, yet stays one block.
  auto loose = parse_markdown("- a\n\n- b\n");
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].text, "a\n\nb");
  auto code = parse_markdown("```\nx = 1\ny = 2\n```\n\n`inline` code\n");
  ASSERT_EQ(code.size(), 1u);
  // Fence lines and backticks are removed, and the lines of the code keep their line feeds.
  EXPECT_EQ(code[0].text, "x = 1\ny = 2\ninline code");
}

TEST(Markdown, BudgetsOnTextAndTree) {
  const std::string text = "# 総則\n\n第一条\n目的\n\n## 定義\n\n本文です。\n";
  auto roomy = parse_markdown_within_budget(text);
  ASSERT_TRUE(roomy.ok());
  EXPECT_EQ(testing::block_texts(roomy.value()), testing::block_texts(parse_markdown(text)));
  // The second block copies both headings beside its own text.
  auto tight = parse_markdown_within_budget(text, 40);
  ASSERT_FALSE(tight.ok());
  // Errors are compared through show(), so the message text must match exactly.
  EXPECT_EQ(tight.error().show(), text_budget_exceeded().show());
  std::string paragraphs;
  // Forty thousand "a\n\n" paragraphs are only 120,000 bytes of text, yet the tree limit below is
  // exceeded.
  for (int i = 0; i < 40'000; ++i) paragraphs += "a\n\n";
  // The third argument is the tree limit: 1 << 20 = 1,048,576 bytes, the "1 MiB" in the message.
  auto tree = parse_markdown_within_budget(paragraphs, kMaxExtractedTextBytes, 1 << 20);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().show(), "parse: markdown: the parsed document needs more than 1 MiB, the limit for one file");
  // The same parser is usable again on the same thread after an abandoned parse.
  EXPECT_EQ(parse_markdown_within_budget(paragraphs).value().size(), 1u);
}

}  // namespace
}  // namespace orvane
