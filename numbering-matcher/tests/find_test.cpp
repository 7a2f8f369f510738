/*
 * Tests reference classification for Japanese and English text, the policies that decide which
 * classified hits find_references keeps, and the per-paragraph and batch drivers. Evidence ranges
 * are checked by describing them against the text and comparing the start of the result.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "numbering_matcher/find.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

using testing::article;

TEST(Classification, JapaneseVerdicts) {
  struct Case {
    const char* text;
    ReferenceKind kind;
    const char* reason;
    const char* evidence;  // text covered by the evidence range
  };
  // Each verdict's evidence starts at the word that decided it: an attachment word, an
  // outside-document word, or the reference itself when no signal is found.
  const Case cases[] = {
      {"別紙第3条に定める", ReferenceKind::form_or_attachment, "form_or_attachment_reference", "別紙"},
      {"覚書第二条に定める", ReferenceKind::ambiguous, "ambiguous_external_document_term", "覚書"},
      {"本契約第二条に定める", ReferenceKind::internal_reference, "no_external_reference_signal", "第二条"},
  };
  for (const Case& c : cases) {
    auto classified = classify_references(c.text, NumberingLocale::ja, std::nullopt, nullptr);
    ASSERT_EQ(classified.size(), 1u) << c.text;
    const ReferenceClassification& v = classified[0].classification;
    EXPECT_EQ(v.kind, c.kind) << c.text;
    EXPECT_EQ(v.reason, c.reason) << c.text;
    NumberingHit evidence;
    evidence.range = v.evidence_range;
    // Only the range of this placeholder hit matters. The check expects the covered text to lead
    // the description, so it compares that prefix.
    EXPECT_EQ(testing::describe(c.text, evidence).substr(0, std::string_view(c.evidence).size()), c.evidence) << c.text;
  }
  // References to another law, the rest of their enumeration included, are
  // classed as such and never as the document's own.
  const std::pair<const char*, std::vector<std::string>> foreign[] = {
      {"破産法第百四条から第百七条までの規定は", {"第百四条", "第百七条"}},
      {"労働基準法第十八条第二項、第二十四条第一項ただし書、第三十二条の二第一項",
       {"第十八条第二項", "第二十四条第一項", "第三十二条の二第一項"}},
      {"民法第三条及び本契約第五条", {"第三条"}},
  };
  // Hits classed as outside law must cover exactly the listed references of each enumeration, with
  // high confidence. For these texts the legacy finder reports at most one hit.
  for (const auto& [text, covered] : foreign) {
    auto classified = classify_references(text, NumberingLocale::ja, std::nullopt, nullptr);
    std::vector<std::string> external;
    for (const ClassifiedHit& h : classified) {
      if (h.classification.kind != ReferenceKind::external_law) continue;
      EXPECT_EQ(h.classification.reason, "external_law_reference");
      EXPECT_EQ(h.classification.confidence, ClassificationConfidence::high);
      std::string d = testing::describe(text, h.hit);
      external.push_back(d.substr(0, d.find(':')));
    }
    EXPECT_EQ(external, covered) << text;
    EXPECT_TRUE(find_references(text, NumberingLocale::ja, std::nullopt, ResolutionPolicy::legacy, nullptr).size() <= 1)
        << text;
  }
  // An outside-document word on its own gives only medium confidence.
  auto medium = classify_references("覚書第二条", NumberingLocale::ja, std::nullopt, nullptr);
  ASSERT_EQ(medium.size(), 1u);
  EXPECT_EQ(medium[0].classification.confidence, ClassificationConfidence::medium);
}

TEST(Classification, EnglishVerdictsAndStrictPolicy) {
  // Evidence starts at byte 14, right after "part Section 3", and runs to the end of the text. The
  // strict policy drops the ambiguous hit; the legacy policy keeps it.
  std::string text = "part Section 3 of the Services Agreement";
  auto classified = classify_references(text, NumberingLocale::en, std::nullopt, nullptr);
  ASSERT_EQ(classified.size(), 1u);
  EXPECT_EQ(classified[0].classification.kind, ReferenceKind::ambiguous);
  EXPECT_EQ(classified[0].classification.evidence_range.start, 14u);
  EXPECT_EQ(classified[0].classification.evidence_range.end, text.size());
  EXPECT_TRUE(find_references(text, NumberingLocale::en, std::nullopt, ResolutionPolicy::strict, nullptr).empty());
  EXPECT_EQ(find_references(text, NumberingLocale::en, std::nullopt, ResolutionPolicy::legacy, nullptr).size(), 1u);

  // For an attachment, the evidence range is the hit range itself.
  auto exhibit = classify_references("see Exhibit A", NumberingLocale::en, std::nullopt, nullptr);
  ASSERT_EQ(exhibit.size(), 1u);
  EXPECT_EQ(exhibit[0].classification.kind, ReferenceKind::form_or_attachment);
  EXPECT_EQ(exhibit[0].classification.evidence_range, exhibit[0].hit.range);
}

TEST(FindDriver, LocaleBranchAndClassifications) {
  ParagraphRequest p;
  p.id = "p1";
  p.text = "Section 5 applies.";
  // The automatic locale handles this English text. Classified hits are filled only when the last
  // argument asks for them, and the branch only when parse_branch is set.
  auto r = find_paragraph_numberings(p, NumberingLocale::automatic, ResolutionPolicy::legacy, nullptr, false);
  EXPECT_EQ(r.id, "p1");
  EXPECT_EQ(r.hits.size(), 1u);
  EXPECT_FALSE(r.classified_hits.has_value());
  EXPECT_FALSE(r.branch.has_value());

  p.text = "no references here";
  // Asking for classifications when there is no reference gives an empty list, not an absent one.
  r = find_paragraph_numberings(p, NumberingLocale::automatic, ResolutionPolicy::legacy, nullptr, true);
  ASSERT_TRUE(r.classified_hits.has_value());
  EXPECT_TRUE(r.classified_hits->empty());

  p.text = "第三条　目的";
  p.parse_branch = true;
  p.list_label = "";
  r = find_paragraph_numberings(p, NumberingLocale::automatic, ResolutionPolicy::legacy, nullptr, false);
  ASSERT_TRUE(r.branch.has_value());
  EXPECT_EQ(r.branch->number.num, 3);

  // The third argument becomes the number whenever the label does not fit the given level, as for
  // "3." at level 2, a doubled dot, or an unbranched article at level 2.
  EXPECT_EQ(testing::level(parse_list_label("3.2", 2, 9, NumberingLocale::en)), "3.2=3[2=2]");
  EXPECT_EQ(testing::level(parse_list_label("3.", 2, 9, NumberingLocale::en)), "3.=9");
  EXPECT_FALSE(parse_list_label("3.", 2, 9, NumberingLocale::en).is_jou);
  EXPECT_TRUE(parse_list_label("Article 3", 1, 9, NumberingLocale::en).is_jou);
  EXPECT_EQ(testing::level(parse_list_label("1..2", 2, 9, NumberingLocale::en)), "1..2=9");
  EXPECT_EQ(testing::level(parse_list_label("第三条の二", 1, 9, NumberingLocale::ja)), "第三条=3[の二=2]");
  EXPECT_EQ(testing::level(parse_list_label("第三条", 2, 9, NumberingLocale::ja)), "第三条=9");
}

TEST(FindDriver, ParallelResultsKeepRequestOrderAndCancelStops) {
  std::vector<ParagraphRequest> paragraphs;
  // Each paragraph cites its own article i + 1 and "前条" under context article i + 2, so both hits
  // resolve. The first hit must name i + 1, which shows that the parallel results keep request
  // order.
  for (int i = 0; i < 500; ++i) {
    ParagraphRequest p;
    p.id = "p" + std::to_string(i);
    p.text = "第" + std::to_string(i + 1) + "条及び前条の規定";
    p.context = article("第" + std::to_string(i + 2) + "条", i + 2);
    paragraphs.push_back(std::move(p));
  }
  auto results = find_numberings(paragraphs, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, false);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    EXPECT_EQ((*results)[i].id, paragraphs[i].id);
    ASSERT_EQ((*results)[i].hits.size(), 2u);
    EXPECT_EQ((*results)[i].hits[0].numbering.jou->number.num, static_cast<int32_t>(i + 1));
  }
  // A cancel flag already set before the call makes the batch return no result at all.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(find_numberings(paragraphs, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, false, &cancel));
}

}  // namespace
}  // namespace numbering_matcher
