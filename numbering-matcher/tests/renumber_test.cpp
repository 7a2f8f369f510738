/*
 * Tests how anchor texts are rewritten and how renumbering is planned. `rewrite_reference_text`
 * takes an anchor's text, its AnchorTextInformation (a prefix and numeral types per level) and a
 * new Numbering. It returns the rewritten text, or nullopt when the text cannot be rewritten.
 * `plan_reference_renumbering` takes paragraphs and range anchors and turns them into plans; the
 * tests check the replacement text and the end fields, and list the inputs that must give no plan.
 * `fingerprints_match` is checked on spacing and on leading headings. The helpers `para` and
 * `range_anchor` both default their fingerprints to "fp", so the planner tests only differ where
 * they mean to.
 */
#include <gtest/gtest.h>

#include "numbering_matcher/renumber.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

using testing::article;
using testing::branch;

// Builds an element whose numeral types are both Kanji and whose prefix defaults to 第. The tests
// pass relative words such as 前条, 同項 or 前号 as the prefix for anchors that are written without a
// number.
AnchorTextInformationElement kanji(std::string prefix = "第") {
  return {std::move(prefix), NumType::Kanji, NumType::Kanji};
}

TEST(Rewriter, Table) {
  AnchorTextInformation jou_info;
  jou_info.jou = kanji();
  Numbering t10 = article("第十条", 10);
  // When the numbering is unchanged, the text comes back as it was. With `t10` the 三 becomes 十,
  // written in kanji because both types of `jou` are Kanji.
  EXPECT_EQ(rewrite_reference_text("第三条", jou_info, article("第三条", 3)), "第三条");
  EXPECT_EQ(rewrite_reference_text("第三条", jou_info, t10), "第十条");
  AnchorTextInformation hankaku;
  hankaku.jou = AnchorTextInformationElement{"第", NumType::HankakuNum, NumType::HankakuNum};
  // With half-width digit types, 3 becomes 10 in half-width digits, and the 第 and 条 around it are
  // kept.
  EXPECT_EQ(rewrite_reference_text("第3条", hankaku, t10), "第10条");

  AnchorTextInformation two = jou_info;
  two.kou = kanji();
  // The anchor names a 項 as well, because `two.kou` is set. Against `t10` the expected result is
  // nullopt, not a text that silently loses 第二項.
  EXPECT_EQ(rewrite_reference_text("第三条第二項", two, t10), std::nullopt);
  Numbering with_branch = article("第四条", 4);
  with_branch.jou->branch = NumberingElement{"の二", 2};
  with_branch.kou = branch("第二項", 2);
  // The target's article branch is written as の二 after the article, and the 項 part keeps its
  // label: 第三条第二項 becomes 第四条の二第二項.
  EXPECT_EQ(rewrite_reference_text("第三条第二項", two, with_branch), "第四条の二第二項");

  AnchorTextInformation prev;
  prev.jou = kanji("前条");
  // The relative word 前条 survives when the target is a plain article. Against `with_branch`, which
  // has a branch and a 項, the expected result is nullopt.
  EXPECT_EQ(rewrite_reference_text("前条", prev, article("第二条", 2)), "前条");
  EXPECT_EQ(rewrite_reference_text("前条", prev, with_branch), std::nullopt);

  AnchorTextInformation same_kou;
  same_kou.kou = kanji("同項");
  same_kou.gou = kanji();
  Numbering item = article("第五条", 5);
  item.kou = branch("第一項", 1);
  item.gou = branch("第三号", 3);
  // The 同項 prefix on the 項 level stays as written; only the 号 number changes, from 二 to 三.
  EXPECT_EQ(rewrite_reference_text("同項第二号", same_kou, item), "同項第三号");

  AnchorTextInformation prev_item;
  prev_item.gou = kanji("前号");
  // 前号 is replaced by an explicit 第三号. When the target's own 号 label is the full-width digit ３,
  // the output uses that form, giving 第３号.
  EXPECT_EQ(rewrite_reference_text("前号", prev_item, item), "第三号");
  item.gou = branch("３", 3);
  EXPECT_EQ(rewrite_reference_text("前号", prev_item, item), "第３号");

  AnchorTextInformation appendix;
  appendix.jou = kanji("別表");
  Numbering two_plain = article("別表第二", 2);
  // The trailing の三 is dropped because the target 別表第二 has no branch. A bare 別表, or text after the
  // label such as " (注)", gives nullopt.
  EXPECT_EQ(rewrite_reference_text("別表第二の三", appendix, two_plain), "別表第二");
  EXPECT_EQ(rewrite_reference_text("別表", appendix, two_plain), std::nullopt);
  EXPECT_EQ(rewrite_reference_text("別表第二 (注)", appendix, two_plain), std::nullopt);
  // Text after the number that is not a numeral (の項 here) is kept: 別表第一の項 becomes 別表第三の項.
  EXPECT_EQ(rewrite_reference_text("別表第一の項", appendix, article("別表第三", 3)), "別表第三の項");

  AnchorTextInformation en;
  en.jou = AnchorTextInformationElement{};
  Numbering s41c = article("Section 4", 4);
  s41c.jou->branch = NumberingElement{"1", 1};
  s41c.gou = branch("(c)", 3);
  // An English anchor with default information: branch 1 is written after a dot, and 号 number 3 is
  // written as the letter C. The letter is upper case, as the B in the source was.
  EXPECT_EQ(rewrite_reference_text("Section 3.2(B)", en, s41c), "Section 4.1(C)");
  // The source names .2(a) but the target has neither branch nor 号, so no rewrite is expected.
  EXPECT_EQ(rewrite_reference_text("Section 3.2(a)", en, article("Section 3", 3)), std::nullopt);
  EXPECT_EQ(rewrite_reference_text("Article 5", en, article("Article 6", 6)), "Article 6");
  EXPECT_EQ(rewrite_reference_text("Exhibit A", en, article("Exhibit B", 2)), std::nullopt);
  // `branch_suffix` rewrites each の part of the given text in the requested type. With empty text
  // it builds a single の part from num, giving の二 for 2 in Kanji.
  EXPECT_EQ(branch_suffix(NumberingElement{"の二の三", 2}, NumType::ZenkakuNum), "の２の３");
  EXPECT_EQ(branch_suffix(NumberingElement{"", 2}, NumType::Kanji), "の二");
}

// Builds a planner paragraph. The fingerprint defaults to "fp", which is the value `range_anchor`
// stores for both of its targets.
ReferenceRenumberParagraph para(std::string id, int32_t para_id, Numbering n, std::string fingerprint = "fp") {
  ReferenceRenumberParagraph p;
  p.id = std::move(id);
  p.para_id = para_id;
  p.numbering = std::move(n);
  p.text_fingerprint = std::move(fingerprint);
  return p;
}

// Builds a range anchor whose current and previous detected texts are equal, so the planner treats
// the text as unchanged. `first` and `last` are the para_ids of the start and end targets, and
// `jou` uses the plain 第 prefix with kanji numerals.
ReferenceRenumberRangeAnchor range_anchor(std::string text, Numbering start, Numbering end, int32_t first, int32_t last) {
  ReferenceRenumberRangeAnchor a;
  a.id = "r";
  a.current_text = text;
  a.previous_detected_text = text;
  a.numbering = std::move(start);
  a.end_numbering = std::move(end);
  a.info.jou = kanji();
  a.target_para_id = first;
  a.target_text_fingerprint = "fp";
  a.target_end_para_id = last;
  a.target_end_text_fingerprint = "fp";
  return a;
}

TEST(Planner, RangesAndChecks) {
  std::vector<ReferenceRenumberParagraph> ps = {para("p4", 4, article("第四条", 4)), para("p6", 6, article("第六条", 6)),
                                                para("p7", 7, article("第七条", 7)), para("p8", 8, article("第八条", 8))};
  // `ps` has no para_id 5. The end target is p6 (第六条), so 第三条から第五条まで becomes 第四条から第六条まで.
  auto plans = plan_reference_renumbering(
      ps, {range_anchor("第三条から第五条まで", article("第三条", 3), article("第五条", 5), 4, 6)});
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].replacement_text, "第四条から第六条まで");
  EXPECT_EQ(plans[0].target_end_paragraph_id, "p6");

  // The counted relative form 前二条, with targets 7 and 8, is written out as two explicit articles
  // joined by 及び.
  plans = plan_reference_renumbering(ps, {range_anchor("前二条", article("前二条", 5), article("前二条", 6), 7, 8)});
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].replacement_text, "第七条及び第八条");

  // Equal ends give one label, the end fields still filled.
  plans = plan_reference_renumbering(ps, {range_anchor("第三条", article("第三条", 3), article("第三条", 3), 4, 4)});
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].replacement_text, "第四条");
  EXPECT_TRUE(plans[0].target_end_numbering.has_value());

  // An end smaller than the start gives no plan.
  EXPECT_TRUE(plan_reference_renumbering(ps, {range_anchor("第五条から第三条まで", article("第五条", 5), article("第三条", 3), 4, 6)}).empty());

  // A range that names paragraphs inside an article is not flattened into an
  // article range, which would drop 第一項 and 第三項.
  auto lower = range_anchor("第三条第一項から第三項まで", article("第三条", 3), article("第三条", 3), 4, 4);
  lower.numbering.kou = branch("第一項", 1);
  lower.end_numbering->kou = branch("第三項", 3);
  EXPECT_TRUE(plan_reference_renumbering(ps, {lower}).empty());

  // Changed text, ambiguous para_id and missing fingerprints all give no plan.
  auto changed = range_anchor("第三条から第五条まで", article("第三条", 3), article("第五条", 5), 4, 6);
  changed.previous_detected_text = "第三条から第四条まで";
  EXPECT_TRUE(plan_reference_renumbering(ps, {changed}).empty());
  auto dup = ps;
  dup.push_back(para("p4b", 4, article("第四条", 4)));
  EXPECT_TRUE(plan_reference_renumbering(dup, {range_anchor("第三条から第五条まで", article("第三条", 3), article("第五条", 5), 4, 6)}).empty());
}

TEST(Planner, SingleReference) {
  std::vector<ReferenceRenumberParagraph> ps = {para("p4", 4, article("第四条", 4))};
  ReferenceRenumberRangeAnchor a;
  a.id = "s";
  a.current_text = a.previous_detected_text = "第三条";
  a.numbering = article("第三条", 3);
  a.info.jou = kanji();
  a.target_para_id = 4;
  // Spaces around the stored fingerprint do not stop it from matching the paragraph's "fp".
  a.target_text_fingerprint = "  fp ";
  auto plans = plan_reference_renumbering(ps, {a});
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].replacement_text, "第四条");
  // With no end numbering, no end paragraph id is filled in.
  EXPECT_FALSE(plans[0].target_end_paragraph_id.has_value());
  a.numbering = article("Section 3", 3);
  // An English numbering paired with Japanese 第 information gives no plan.
  EXPECT_TRUE(plan_reference_renumbering(ps, {a}).empty());
}

TEST(Planner, Fingerprints) {
  using S = std::optional<std::string>;
  EXPECT_TRUE(fingerprints_match(S("a  b"), S(" a\xE3\x80\x80" "b ")));
  EXPECT_FALSE(fingerprints_match(S("ab"), S("a b")));
  // An empty or blank fingerprint matches text that is only a closed parenthesised heading, which
  // may have 《 before it. It does not match plain text or an unclosed parenthesis.
  EXPECT_TRUE(fingerprints_match(S(""), S("（目的）")));
  EXPECT_TRUE(fingerprints_match(S("  "), S("《（目的）")));
  EXPECT_FALSE(fingerprints_match(S(""), S("目的")));
  EXPECT_FALSE(fingerprints_match(S(""), S("（目的")));
  EXPECT_TRUE(fingerprints_match(S(""), S("")));
  // A missing fingerprint does not match, even against an empty text.
  EXPECT_FALSE(fingerprints_match(std::nullopt, S("")));
}

}  // namespace
}  // namespace numbering_matcher
