/*
 * Tests the chunker's inner steps, then all of chunk_parsed_blocks, with the default options:
 * target 350, max 600, overlap 60 and minimum 80 characters.
 */
#include <gtest/gtest.h>

#include "orvane_chunker/chunker.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

using Path = std::vector<std::string>;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Blocks get no heading path, page or bbox. The default Text kind lets article detection run.
ParsedDocument doc_of(std::vector<std::string> texts, FileKind kind = FileKind::Text) {
  ParsedDocument doc;
  doc.kind = kind;
  for (auto& t : texts) doc.blocks.push_back({std::move(t), {}, std::nullopt, std::nullopt});
  return doc;
}

const ChunkOptions kOptions{};

// The text has no separators, so split_by_separators falls through every level to these same
// windows.
TEST(SplitByChars, WindowsWithOverlap) {
  const std::string text = repeat("字", 1000);
  auto windows = split_by_chars(text, 350, 60);
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(char_count(windows[0]), 350u);
  EXPECT_EQ(char_count(windows[3]), 130u);
  EXPECT_EQ(split_by_separators(text, 0, kOptions), windows);
  EXPECT_TRUE(split_by_chars("", 350, 60).empty());
  EXPECT_EQ(split_by_chars("abc", 2, 5).size(), 2u);  // overlap >= window advances one character
}

TEST(SplitBySeparators, LengthLimits) {
  // 600 characters equal max_chars and stay whole.
  EXPECT_EQ(split_by_separators(repeat("字", 600), 0, kOptions).size(), 1u);
  EXPECT_GT(split_by_separators(repeat("字", 601), 0, kOptions).size(), 1u);
  // Sentences merge up to the target, then carry 60 characters forward.
  auto pieces = split_by_separators(repeat(repeat("文", 99) + "。", 7), 0, kOptions);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(char_count(pieces[0]), 300u);
  EXPECT_TRUE(pieces[1].starts_with(std::string(last_chars(pieces[0], 60))));
}

TEST(FindCaptionStart, CaptionLineOpensTheArticle) {
  const std::string joined = "前文\n（目的）\n第一条 本文";
  const std::size_t m = joined.find("第一条");
  EXPECT_EQ(find_caption_start(joined, m, 0), joined.find("（目的）"));
  const std::string nested = "前文\n（目的（定義））\n第一条 本文";
  // The last opener before the closer has 目的 ahead of it on its line, so the match start is kept.
  EXPECT_EQ(find_caption_start(nested, nested.find("第一条"), 0), nested.find("第一条"));
  const std::string tight = "前文(目的)第一条";
  EXPECT_EQ(find_caption_start(tight, tight.find("第一条"), 0), tight.find("第一条"));
}

TEST(ArticleSections, ThresholdCountsThePreamble) {
  // Two articles with no preamble fall below the threshold of three. A title line before them
  // makes a third, headless section.
  auto two = collect_article_sections("第一条 甲は乙に売り渡す。\n第二条 乙は代金を支払う。", false);
  EXPECT_EQ(two.size(), 2u);
  auto three = collect_article_sections("売買契約書\n第一条 甲は乙に売り渡す。\n第三条の二 乙は代金を支払う。", false);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_FALSE(three[0].heading);
  EXPECT_EQ(three[2].heading, "第三条の二");
  auto english = collect_article_sections("Preamble\nARTICLE " + repeat("I", 100) + " text\nSection 2 more", true);
  ASSERT_EQ(english.size(), 3u);
  EXPECT_EQ(char_count(*english[1].heading), 80u);
}

TEST(Chapters, TitlesAreCompletedAndDeduplicated) {
  std::vector<ParsedBlock> blocks = {{"第一章\n\n総則", {}, {}, {}}, {"本文", {}, {}, {}}, {"第一章\n\n総則", {}, {}, {}},
                                     {"第二章 長い題名の章です", {}, {}, {}}};
  // The third block repeats the last title and is skipped. 第一章 is under seven characters, so it
  // takes the next non-blank line.
  auto marks = detect_chapters(blocks);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].title, "第一章 総則");
  EXPECT_EQ(marks[1].title, "第二章 長い題名の章です");
  EXPECT_EQ(marks[1].block_index, 3u);
  // The first line is never a cut point, so the preamble and the two chapters make three blocks
  // that keep the page.
  auto cut = split_blocks_at_chapters({{"前置き\n第1章 総則\n本文\n第2章 雑則\n本文", {"h"}, 2u, {}}});
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[1].text, "第1章 総則\n本文");
  EXPECT_EQ(cut[2].page, 2u);
}

TEST(ChunkParsedBlocks, SectionPathCarriesArticleHeadingsAndCaptions) {
  Uuid source = Uuid::random_v4();
  // The caption line （目的） moves into the first article's section, leaving 売買契約書 alone as the
  // preamble.
  auto doc = doc_of({"売買契約書\n\n（目的）\n第一条　" + repeat("甲は乙に目的物を売り渡す。", 8),
                     "第二条　" + repeat("乙は甲に代金を支払う。", 8)});
  auto chunks = chunk_parsed_blocks(doc, source, kOptions);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].text, "売買契約書");  // too short for its own chunk but the first one
  EXPECT_EQ(chunks[1].heading_path, Path{"第一条"});
  EXPECT_TRUE(chunks[1].text.starts_with("（目的）"));
  EXPECT_EQ(chunks[2].heading_path, Path{"第二条"});
  EXPECT_EQ(chunks[2].ord, 2u);
  EXPECT_EQ(chunks[2].source_id, source);
  EXPECT_EQ(chunks[1].summary, "（目的）");
}

TEST(ChunkParsedBlocks, GenericPathRules) {
  // Markdown is never cut at article headings.
  auto md = doc_of({"第一条 本文です。", "第二条 本文です。", "第三条 本文です。"}, FileKind::Markdown);
  auto md_chunks = chunk_parsed_blocks(md, Uuid::random_v4(), kOptions);
  // Each block is under min_chars and all share an empty path.
  ASSERT_EQ(md_chunks.size(), 1u);  // short pieces under one (empty) path join the first chunk
  EXPECT_TRUE(md_chunks[0].heading_path.empty());
  EXPECT_EQ(md_chunks[0].text, "第一条 本文です。\n第二条 本文です。\n第三条 本文です。");
  // Tiny and content-free pieces vanish.
  EXPECT_TRUE(chunk_parsed_blocks(doc_of({"abc", "1.2.3 4.5", "  "}), Uuid::random_v4(), kOptions).empty());
  EXPECT_TRUE(chunk_parsed_blocks(ParsedDocument{}, Uuid::random_v4(), kOptions).empty());
  // A leading line feed gives an empty summary.
  auto lf = chunk_parsed_blocks(doc_of({"\n本文の段落"}), Uuid::random_v4(), kOptions);
  ASSERT_EQ(lf.size(), 1u);
  EXPECT_EQ(lf[0].summary, "");
}

TEST(ChunkParsedBlocks, HeadingPrefix) {
  ChunkOptions prefixed = kOptions;
  prefixed.prefix_heading = true;
  auto with_path = [&](std::string heading) {
    ParsedDocument d = doc_of({"本文の段落です"}, FileKind::Markdown);
    d.blocks[0].heading_path = {"総則", std::move(heading)};
    return chunk_parsed_blocks(d, Uuid::random_v4(), prefixed).at(0).text;
  };
  // ASCII parentheses in the last path entry suppress the prefix; full-width ones do not.
  EXPECT_EQ(with_path("目的"), "(目的)\n本文の段落です");
  EXPECT_EQ(with_path("目的(趣旨)"), "本文の段落です");
  EXPECT_EQ(with_path("（目的）"), "(（目的）)\n本文の段落です");
}

}  // namespace
}  // namespace orvane
