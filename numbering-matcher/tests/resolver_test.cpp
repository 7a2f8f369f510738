/*
 * Tests the resolver. `build_resolver_index` indexes ResolverParagraphs. `resolve_reference` maps
 * one ReferenceAnchorRequest to a ReferenceResolution, which holds a target and a popover index
 * range. `resolve_references` also follows `end_numbering` ranges, and `resolve_all` handles a
 * batch and honours a cancel flag. The shared `document()` begins with an unnumbered paragraph,
 * and paragraphs start 10 apart, so `paragraph_start` places each anchor inside a chosen
 * paragraph.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "numbering_matcher/resolver.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

using testing::article;
using testing::branch;

ResolverParagraph para(std::string id, int32_t start, std::optional<Numbering> n) {
  // Each paragraph ends 10 after it starts, which is where the next fixture paragraph begins.
  return ResolverParagraph{std::move(id), start, start + 10, std::move(n)};
}

Numbering with_kou(Numbering n, int32_t k) {
  n.kou = branch("第" + std::to_string(k) + "項", k);
  return n;
}

Numbering branch_article(std::string text, int32_t n, std::string b, int32_t bn) {
  Numbering out = article(std::move(text), n);
  out.jou->branch = NumberingElement{std::move(b), bn};
  return out;
}

// `paragraph_start` is where the referring text sits. The relative and nearest-match cases below
// depend on it.
ReferenceAnchorRequest anchor(std::string id, Numbering n, int32_t start) {
  ReferenceAnchorRequest a;
  a.id = std::move(id);
  a.numbering = std::move(n);
  a.paragraph_start = start;
  return a;
}

// 第3条 (2 paragraphs), 第4条, 第4条の2 (2 paragraphs), 第5条, 第6条, 第7条.
std::vector<ResolverParagraph> document() {
  // Indices 0 to 8 in order: h, a3, a3-2, a4, a4-2, a4-2-2, a5, a6, a7.
  return {
      para("h", 0, std::nullopt),
      para("a3", 10, article("第3条", 3)),
      para("a3-2", 20, with_kou(article("第3条", 3), 2)),
      para("a4", 30, article("第4条", 4)),
      para("a4-2", 40, branch_article("第4条", 4, "の2", 2)),
      para("a4-2-2", 50, with_kou(branch_article("第4条", 4, "の2", 2), 2)),
      para("a5", 60, article("第5条", 5)),
      para("a6", 70, article("第6条", 6)),
      para("a7", 80, article("第7条", 7)),
  };
}

TEST(Resolver, ExplicitAndRelativeTargets) {
  auto ps = document();
  auto index = build_resolver_index(ps);
  // An explicit 第3条第2項 resolves to the paragraph carrying 項 2, even though the anchor sits at 85,
  // in 第7条.
  auto r = resolve_reference(ps, index, anchor("x", with_kou(article("第3条", 3), 2), 85));
  EXPECT_EQ(r.target_paragraph_id, "a3-2");

  // From 65, inside 第5条, 前条 is taken from the relative prefix rather than the numbering's 4. It
  // lands on 第4条の2, and the popover spans indices 4 and 5 as the half-open range 4 to 6.
  auto prev = anchor("prev", article("前条", 4), 65);
  prev.relative_jou_prefix = "前条";
  r = resolve_reference(ps, index, prev);
  EXPECT_EQ(r.target_paragraph_id, "a4-2") << "前条 in 第5条 is 第4条の2";
  EXPECT_EQ(r.popover_start_index, 4u);
  EXPECT_EQ(r.popover_end_index, 6u);

  auto prev_kou = anchor("prev-kou", with_kou(article("前条", 4), 2), 65);
  prev_kou.relative_jou_prefix = "前条";
  EXPECT_EQ(resolve_reference(ps, index, prev_kou).target_paragraph_id, "a4-2-2");

  auto first = anchor("first", article("前条", 2), 15);
  first.relative_jou_prefix = "前条";
  // 前条 from the first article, 次条 from the last one, and 次条 from the unnumbered heading (position
  // 5) all have no target.
  EXPECT_FALSE(resolve_reference(ps, index, first).target_index.has_value());
  auto last = anchor("last", article("次条", 8), 85);
  last.relative_jou_prefix = "次条";
  EXPECT_FALSE(resolve_reference(ps, index, last).target_index.has_value());
  auto before_any = anchor("before", article("次条", 4), 5);
  before_any.relative_jou_prefix = "次条";
  EXPECT_FALSE(resolve_reference(ps, index, before_any).target_index.has_value());
}

TEST(Resolver, CountedAndPlainRanges) {
  auto ps = document();
  auto index = build_resolver_index(ps);
  // 次二条 from 第5条 covers 第6条 and 第7条. Because a7 is the last paragraph, the popover end equals
  // `ps.size()`, which is 9.
  auto next_two = anchor("n2", article("次二条", 6), 60);
  next_two.relative_jou_prefix = "次";
  next_two.relative_jou_count = 2;
  next_two.end_numbering = article("次二条", 7);
  auto r = resolve_references(ps, index, next_two);
  EXPECT_EQ(r.target_paragraph_id, "a6");
  EXPECT_EQ(r.target_end_paragraph_id, "a7");
  EXPECT_EQ(r.popover_end_index, ps.size());

  auto range = anchor("r", article("第3条", 3), 85);
  // 第9条 does not exist. The start still resolves, but there is no end index and no popover.
  range.end_numbering = article("第9条", 9);
  r = resolve_references(ps, index, range);
  EXPECT_EQ(r.target_paragraph_id, "a3");
  EXPECT_FALSE(r.popover_start_index.has_value());
  EXPECT_FALSE(r.target_end_index.has_value());

  range.end_numbering = article("第5条", 5);
  r = resolve_references(ps, index, range);
  EXPECT_EQ(r.target_end_paragraph_id, "a5");
  // The range 第3条 to 第5条 gives a popover over indices 1 to 6, from a3 through a5, with the end at
  // 7.
  EXPECT_EQ(r.popover_start_index, 1u);
  EXPECT_EQ(r.popover_end_index, 7u);
}

// After 第5条 comes 第7条. 次二条 expects 第6条 and 第7条, so the gap leaves the whole reference without a
// target.
TEST(Resolver, GapStopsCountedRange) {
  std::vector<ResolverParagraph> ps = {para("a5", 0, article("第5条", 5)), para("a7", 10, article("第7条", 7)),
                                       para("a8", 20, article("第8条", 8))};
  auto index = build_resolver_index(ps);
  auto next_two = anchor("n2", article("次二条", 6), 0);
  next_two.relative_jou_prefix = "次";
  next_two.relative_jou_count = 2;
  next_two.end_numbering = article("次二条", 7);
  EXPECT_FALSE(resolve_references(ps, index, next_two).target_index.has_value());
}

TEST(Resolver, EnglishKindsAndTies) {
  std::vector<ResolverParagraph> ps = {para("s5a", 0, article("Section 5", 5)), para("art5", 10, article("Article 5", 5)),
                                       para("bare5", 20, article("5", 5)), para("s5b", 100, article("Section 5", 5))};
  auto index = build_resolver_index(ps);
  // The anchor at 90 is 10 away from s5b and 90 away from s5a, yet the earlier paragraph of the
  // same kind, Section, is chosen.
  auto r = resolve_reference(ps, index, anchor("a", article("Section 5", 5), 90));
  EXPECT_EQ(r.target_paragraph_id, "s5a") << "exact kind before wins over a nearer one after";
  std::vector<ResolverParagraph> only_bare = {para("art5", 10, article("Article 5", 5)), para("bare5", 20, article("5", 5))};
  auto index2 = build_resolver_index(only_bare);
  // With no Section paragraph, a Section reference falls back to the bare 5 rather than to Article
  // 5.
  EXPECT_EQ(resolve_reference(only_bare, index2, anchor("a", article("Section 5", 5), 30)).target_paragraph_id, "bare5");
}

TEST(Resolver, DuplicateIdsAndEmptyInput) {
  std::vector<ResolverParagraph> none;
  auto empty_index = build_resolver_index(none);
  auto r = resolve_reference(none, empty_index, anchor("a", article("第1条", 1), 0));
  // Empty input gives a resolution that holds only the id.
  EXPECT_EQ(r, ReferenceResolution{"a"});
  std::vector<ResolverParagraph> dup = {para("same", 0, article("第1条", 1)), para("same", 10, article("第2条", 2))};
  // With duplicate ids, the index keeps the later position, 1.
  EXPECT_EQ(build_resolver_index(dup).positions_by_id.at("same"), 1u);
}

TEST(Resolver, ResolveAllKeepsOrderAndHonoursCancel) {
  auto ps = document();
  std::vector<ReferenceAnchorRequest> anchors;
  // 200 anchors cycle through 第3条 to 第7条, all from position 85.
  for (int i = 0; i < 200; ++i) anchors.push_back(anchor("x" + std::to_string(i), article("第" + std::to_string(3 + i % 5) + "条", 3 + i % 5), 85));
  auto results = resolve_all(ps, anchors);
  ASSERT_TRUE(results);
  for (std::size_t i = 0; i < anchors.size(); ++i) EXPECT_EQ((*results)[i].id, anchors[i].id);
  // The flag is set before the call, so `resolve_all` returns no result.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(resolve_all(ps, anchors, &cancel));
}

}  // namespace
}  // namespace numbering_matcher
