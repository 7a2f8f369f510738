// Random paragraphs built from the pieces the detectors react to: every call
// must return, with ranges inside the paragraph, whatever the input.
#include <gtest/gtest.h>

#include <random>

#include "numbering_matcher/find.h"
#include "numbering_matcher/offset.h"
#include "numbering_matcher/renumber.h"
#include "numbering_matcher/resolver.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

// Numerals in kanji and in half- and full-width digits, brackets, relative words, conjunctions,
// English keywords, escaped multi-byte sequences and amendment phrasing. Joined at random, they
// reach many detector branches.
const char* kPieces[] = {"第", "条", "項", "号", "の", "一", "二", "十", "百", "3", "12", "０", "１", "（", "）", "(", ")",
                         "「", "」", "前", "次", "同", "本", "附則", "別表", "様式", "民法", "法律第百号", "及び", "又は",
                         "から", "まで", "、", "。", "\n", " ", "\xE3\x80\x80", "この場合において", "準用する", "中",
                         "とあるのは", "Section ", "Sections ", "Article ", "§", "(a)", "(ii)", ".", "2", " and ", " of the ",
                         "Act", "Agreement", "Exhibit ", "B", "the same ", "preceding ", "this ", "\xF0\x9F\x98\x80",
                         "é", "丁目", "市", "例", "を削り", "とする", "ただし書", "本契約", "覚書", "前各号"};

// Joins `pieces` items chosen uniformly; zero pieces gives an empty text.
std::string random_text(std::mt19937& rng, int pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string out;
  for (int i = 0; i < pieces; ++i) out += kPieces[pick(rng)];
  return out;
}

// Numbers run from -2 to 12, so zero and negatives appear. Labels and nums are drawn separately
// and often disagree. About one jou in seven gets the largest int32_t, so code that steps or
// compares numbers meets the top of the range.
Numbering random_numbering(std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> num(-2, 12);
  Numbering n;
  n.jou = testing::branch("第" + std::to_string(num(rng)) + "条", num(rng), true);
  if (rng() % 3 == 0) n.jou->branch = NumberingElement{"の" + std::to_string(num(rng)), num(rng)};
  if (rng() % 2 == 0) n.kou = testing::branch(std::to_string(num(rng)), num(rng));
  if (rng() % 3 == 0) n.gou = testing::branch("(a)", num(rng));
  if (rng() % 7 == 0) n.jou->number.num = std::numeric_limits<int32_t>::max();
  return n;
}

TEST(Robustness, RandomParagraphsKeepRangesInside) {
  // A fixed seed gives the same 3000 texts on every run.
  std::mt19937 rng(12345);
  DocumentContext document{{"甲規程", " "}, {"別表"}, {}};
  for (int round = 0; round < 3000; ++round) {
    // Up to 39 pieces. About one round in four has no context numbering.
    std::string text = random_text(rng, static_cast<int>(rng() % 40));
    std::optional<Numbering> context;
    if (rng() % 4 != 0) context = random_numbering(rng);
    // The offset table has one entry per UTF-16 unit plus one for the end. `size() - 1` is
    // therefore the text length in units, and every range must stay within it.
    std::size_t units = utf16_to_byte_offsets(text).size() - 1;
    for (NumberingLocale locale : {NumberingLocale::ja, NumberingLocale::en}) {
      for (ResolutionPolicy policy : {ResolutionPolicy::legacy, ResolutionPolicy::strict}) {
        for (const NumberingHit& h : find_references(text, locale, context, policy, &document)) {
          ASSERT_LE(h.range.start, h.range.end) << text;
          ASSERT_LE(h.range.end, units) << text;
        }
      }
      for (const ClassifiedHit& c : classify_references(text, locale, context, &document)) {
        ASSERT_LE(c.classification.evidence_range.start, c.classification.evidence_range.end) << text;
        ASSERT_LE(c.classification.evidence_range.end, units) << text;
      }
      (void)parse_paragraph_numbering(text, locale);
      (void)parse_list_label(text, static_cast<int32_t>(rng() % 4) - 1, 7, locale);
    }
  }
}

TEST(Robustness, RandomResolverAndPlannerInput) {
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    std::vector<ResolverParagraph> paragraphs;
    std::vector<ReferenceRenumberParagraph> renumber;
    // Zero to 29 paragraphs per round.
    int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      std::optional<Numbering> numbering;
      if (rng() % 5 != 0) numbering = random_numbering(rng);
      // About one start in three is a random 32-bit value, so starts can be negative and out of
      // order.
      int32_t start = static_cast<int32_t>(rng() % 3 == 0 ? rng() : i * 10);
      // Ids come from only 20 values, so duplicate ids occur. The start and end are equal.
      paragraphs.push_back({"p" + std::to_string(rng() % 20), start, start, numbering});
      // para_ids run 0 to 9, so several paragraphs often share one.
      renumber.push_back({"p" + std::to_string(i), static_cast<int32_t>(rng() % 10), 0, 0, numbering, "fp"});
    }
    std::vector<ReferenceAnchorRequest> anchors;
    std::vector<ReferenceRenumberRangeAnchor> renumber_anchors;
    for (int i = 0; i < 20; ++i) {
      ReferenceAnchorRequest a;
      a.id = "a" + std::to_string(i);
      a.numbering = random_numbering(rng);
      a.paragraph_start = static_cast<int32_t>(rng());
      if (rng() % 3 == 0) a.end_numbering = random_numbering(rng);
      if (rng() % 3 == 0) a.relative_jou_prefix = rng() % 2 ? "前条" : "次";
      // The count is either 0 to 4 or the largest uint64_t.
      if (rng() % 3 == 0) a.relative_jou_count = rng() % 2 ? rng() % 5 : std::numeric_limits<uint64_t>::max();
      if (rng() % 4 == 0) a.target_paragraph_id = "p" + std::to_string(rng() % 20);
      if (rng() % 4 == 0) a.target_end_paragraph_id = "p" + std::to_string(rng() % 20);
      anchors.push_back(a);
      ReferenceRenumberRangeAnchor r;
      r.id = a.id;
      r.current_text = r.previous_detected_text = random_text(rng, 5);
      r.numbering = a.numbering;
      r.end_numbering = a.end_numbering;
      r.info.jou = AnchorTextInformationElement{"第", NumType::Kanji, NumType::ZenkakuNum};
      if (rng() % 2) r.info.kou = AnchorTextInformationElement{"同項", NumType::HankakuNum, NumType::Kanji};
      if (rng() % 2) r.info.gou = AnchorTextInformationElement{"前号", NumType::ZenkakuNum, NumType::Kanji};
      // The target para_ids may name none of the paragraphs, or several of them.
      r.target_para_id = static_cast<int32_t>(rng() % 10);
      r.target_end_para_id = static_cast<int32_t>(rng() % 10);
      r.target_text_fingerprint = r.target_end_text_fingerprint = "fp";
      renumber_anchors.push_back(r);
    }
    auto results = resolve_all(paragraphs, anchors);
    // `resolve_all` must answer every anchor, and any index it gives must stay inside
    // `paragraphs`.
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), anchors.size());
    for (const ReferenceResolution& r : *results) {
      if (r.target_index) ASSERT_LT(*r.target_index, paragraphs.size());
      if (r.popover_end_index) ASSERT_LE(*r.popover_end_index, paragraphs.size());
    }
    (void)plan_reference_renumbering(renumber, renumber_anchors);
  }
}

}  // namespace
}  // namespace numbering_matcher
