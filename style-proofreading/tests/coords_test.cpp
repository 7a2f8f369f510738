/*
 * Tests the coordinate helpers. These cover text matching that ignores carriage returns and
 * trailing bell characters, and the virtual and runtime paragraph indexes, whose find calls
 * advance cursors or consume queues. They also cover paragraph range overrides, putting hidden
 * ranges back into offsets, slicing runtime text ranges, and mapping issue offsets into absolute,
 * virtual-paragraph or runtime-range coordinates. Because the finds on one index change its state,
 * the order of calls inside each test is part of what is checked.
 */
#include "style_proofreading/coords.h"

#include <gtest/gtest.h>

namespace style_proofreading {
namespace {

using ooxml_parser::Paragraph;
using ooxml_parser::TextRange;

VirtualParagraph vp(std::string text, std::optional<uint32_t> para_id, uint32_t start, uint32_t end) {
  return VirtualParagraph{std::move(text), para_id, start, end};
}

RuntimeParagraph rp(std::string target, std::string text, uint32_t start, uint32_t end) {
  RuntimeParagraph p;
  p.target = std::move(target);
  p.text = std::move(text);
  p.start = start;
  p.end = end;
  return p;
}

// A carriage return is dropped wherever it appears, but a bell is dropped only at the end:
// "本文\x07x" keeps its bell and so differs from "本文x". Letter case and trailing spaces still count,
// and "" matches "\r\x07".
TEST(TextsMatch, OnlyCarriageReturnsAndTrailingBellsAreIgnored) {
  struct Case {
    std::string a, b;
    bool match;
  } cases[] = {
      {"本文\r", "本文", true},     {"本\r文\x07\x07", "本文", true}, {"本文\x07x", "本文x", false},
      {"Text", "text", false},     {"本文 ", "本文", false},          {"", "\r\x07", true},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

// Entries sharing para id 7 are queued by start offset, not by input order. Each find with that id
// takes the next queued entry whatever text is passed, so "x" matches three times.
TEST(VirtualParagraphIndex, ParaIdQueueInStartOrderThenText) {
  auto index = build_virtual_paragraph_index({vp("二", 7, 20, 30), vp("一", 7, 0, 10), vp("三", 7, 40, 50)});
  // Queue holds the two with start order 0-10 then 20-30, then the 40-50 one.
  auto first = find_virtual_paragraph(index, 7u, "x");
  ASSERT_TRUE(first);
  // Index 1 is the 0–10 entry, the earliest start, even though it was passed second.
  EXPECT_EQ(first->index, 1u);
  auto second = find_virtual_paragraph(index, 7u, "x");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->index, 0u);
  auto third = find_virtual_paragraph(index, 7u, "x");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->index, 2u);
  // Queue used up: falls back to text matching.
  auto by_text = find_virtual_paragraph(index, 7u, "二");
  ASSERT_TRUE(by_text);
  // The text fallback finds index 0 again, although the queue has already handed it out.
  EXPECT_EQ(by_text->index, 0u);
  // No entry has the text "x", so once the queue is empty the id alone matches nothing.
  EXPECT_FALSE(find_virtual_paragraph(index, 7u, "x"));
}

// A para id of 0 is not queued, so only text matching applies, and an empty text matches nothing.
// "乙\r" matches index 1 because the carriage return is ignored. That moves the text cursor past
// index 0, so "甲" then finds index 2, and a second "甲" finds nothing.
TEST(VirtualParagraphIndex, ZeroParaIdIsFoundOnlyByTextAndCursorMovesForward) {
  auto index = build_virtual_paragraph_index({vp("甲", 0, 0, 5), vp("乙", 0, 5, 9), vp("甲", std::nullopt, 9, 12)});
  EXPECT_FALSE(find_virtual_paragraph(index, 0u, ""));
  auto a = find_virtual_paragraph(index, 0u, "乙\r");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->index, 1u);
  auto b = find_virtual_paragraph(index, std::nullopt, "甲");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->index, 2u);  // the first 甲 lies behind the text cursor
  EXPECT_FALSE(find_virtual_paragraph(index, std::nullopt, "甲"));
}

// Groups are keyed by the exact target string, so " body" with a leading space is its own group.
// Lookup is by containment: "本文" is inside both "第一条 本文" and "本文です". The cursor moves forward, so
// the third search and the search in the absent "footnote" group both return null.
TEST(RuntimeParagraphIndex, ContainmentCursorAndFiltering) {
  auto index = build_runtime_paragraph_index({rp(" body", "第一条 本文", 0, 10), rp("body", "空", 5, 5),
                                              rp("body", "第一条 本文", 10, 20), rp("body", "本文です", 20, 30)});
  EXPECT_EQ(index.groups.count(" body"), 1u);
  const RuntimeParagraph* found = find_runtime_paragraph(index, "body", "本文");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->start, 10u);
  const RuntimeParagraph* next = find_runtime_paragraph(index, "body", "本文");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->start, 20u);
  EXPECT_EQ(find_runtime_paragraph(index, "body", "本文"), nullptr);
  EXPECT_EQ(find_runtime_paragraph(index, "footnote", "本文"), nullptr);
  EXPECT_EQ(find_runtime_paragraph(index, "body", "\r"), nullptr);
}

// Overrides apply in order, so the second one for id 1 (200–205) replaces the first. Id 99 matches
// no paragraph, and the paragraph without a para id keeps its range.
TEST(ParagraphOverrides, LaterWinsAndUnknownIdsChangeNothing) {
  std::vector<Paragraph> paragraphs(3);
  paragraphs[0].para_id = 1;
  paragraphs[0].start = 0;
  paragraphs[0].end = 5;
  paragraphs[1].para_id = 2;
  paragraphs[1].start = 5;
  paragraphs[1].end = 9;
  paragraphs[2].start = 9;
  paragraphs[2].end = 12;
  const ParagraphOverride overrides[] = {{1, 100, 105}, {1, 200, 205}, {99, 1, 2}};
  apply_paragraph_overrides(paragraphs, overrides);
  EXPECT_EQ(paragraphs[0].start, 200u);
  EXPECT_EQ(paragraphs[0].end, 205u);
  EXPECT_EQ(paragraphs[1].start, 5u);
  EXPECT_EQ(paragraphs[2].end, 12u);
}

// Hidden ranges are unsorted here. For (2, 6), hidden 2–4 starts at the issue start and adds 2 to
// both ends, giving (4, 8); the empty 7–7 range adds nothing. For (8, 9), the 2–4 shift gives (10,
// 11), and 10–12 then shifts it to (12, 13).
TEST(SkipHiddenRanges, InsertsHiddenTextBack) {
  const TextRange hidden[] = {{10, 12}, {2, 4}, {7, 7}};
  EXPECT_EQ(skip_hidden_ranges(hidden, 2, 6), (std::pair<uint32_t, uint32_t>{4, 8}));
  EXPECT_EQ(skip_hidden_ranges(hidden, 8, 9), (std::pair<uint32_t, uint32_t>{12, 13}));
  EXPECT_EQ(skip_hidden_ranges(hidden, 0, 1), (std::pair<uint32_t, uint32_t>{0, 1}));
  EXPECT_EQ(skip_hidden_ranges({}, 3, 4), (std::pair<uint32_t, uint32_t>{3, 4}));
}

// "本文" sits at UTF-16 offset 3 of "第1条本文", so only ranges[3..] are kept and the first kept range
// starts at 103. At offset 0, or when the text is absent, equal to the runtime text, or would need
// more ranges than exist ("ij" at offset 8 with six ranges), the whole list comes back.
TEST(SliceRuntimeRanges, FromTheWorkingTextsPositionOnly) {
  std::vector<RuntimeTextRange> ranges;
  for (uint32_t i = 0; i < 6; ++i) ranges.push_back({100 + i, 101 + i});
  auto sliced = slice_runtime_ranges("第1条本文", "本文", ranges);
  ASSERT_EQ(sliced.size(), 2u);
  EXPECT_EQ(sliced[0].start, 103u);
  EXPECT_EQ(slice_runtime_ranges("本文です", "本文", ranges).data(), ranges.data());  // offset 0
  EXPECT_EQ(slice_runtime_ranges("本文です", "別", ranges).size(), ranges.size());   // absent
  EXPECT_EQ(slice_runtime_ranges("本文", "本文", ranges).size(), ranges.size());      // equal
  EXPECT_EQ(slice_runtime_ranges("abcdefghij", "ij", ranges).size(), ranges.size());  // too few ranges
}

// In absolute mode the hidden range 2–4 shifts local offsets, and the paragraph start 1000 is
// added. So (2, 5) becomes (4, 7) and then (1004, 1007). When the issue ends at the text end, its
// end becomes the paragraph end 1020 instead.
TEST(MapIssueRange, RuntimeVirtualAndAbsoluteModes) {
  Paragraph p;
  p.start = 1000;
  p.end = 1020;
  p.hidden_ranges = {{2, 4}};
  RangeMapping mapping;
  mapping.paragraph = &p;
  mapping.working_length = 10;

  // Absolute: hidden text inserted, end of text reaches the paragraph end.
  EXPECT_EQ(map_issue_range(2, 5, mapping, false), (IssueRange{std::nullopt, 1004, 1007, CoordinateMode::Absolute}));
  EXPECT_EQ(map_issue_range(5, 10, mapping, true), (IssueRange{std::nullopt, 1007, 1020, CoordinateMode::Absolute}));
  p.end = 1005;
  // (4, 6) shifts to (1006, 1008), which passes the paragraph end of 1005, so no range is
  // produced.
  EXPECT_FALSE(map_issue_range(4, 6, mapping, false));  // past the paragraph end
  p.end = 1020;

  mapping.virtual_mode = true;
  mapping.virtual_paragraph_index = 3;
  // In virtual mode the offsets stay relative and are not shifted by hidden text; an issue ending
  // at the text end gets kVirtualTextEnd.
  EXPECT_EQ(map_issue_range(5, 10, mapping, true), (IssueRange{3u, 5, kVirtualTextEnd, CoordinateMode::VirtualParagraph}));
  EXPECT_EQ(map_issue_range(5, 10, mapping, false), (IssueRange{3u, 5, 10, CoordinateMode::VirtualParagraph}));

  std::vector<RuntimeTextRange> ranges = {{50, 51}, {51, 52}, {60, 61}};
  mapping.use_runtime_text_ranges = true;
  mapping.runtime_ranges = ranges;
  // In runtime mode the start takes ranges[1].start (51) and the end takes ranges[end - 1].end,
  // here ranges[2].end (61).
  EXPECT_EQ(map_issue_range(1, 3, mapping, true), (IssueRange{std::nullopt, 51, 61, CoordinateMode::Absolute}));
  // End 4 would need ranges[3], which does not exist, so mapping fails.
  EXPECT_FALSE(map_issue_range(1, 4, mapping, true));  // list shorter than the end
}

}  // namespace
}  // namespace style_proofreading
