/*
 * Tests the Japanese reference scanner, its exclusion rules for outside laws, documents and
 * supplementary provisions, the paragraph-heading parser and article stepping. Most cases are
 * tables checked through describe_all. Its strings list the matched text and then the jou, kou and
 * gou levels. Numbers built from the context are written in half-width digits.
 */
#include <gtest/gtest.h>

#include "ja/exclude.h"
#include "ja/matcher.h"
#include "numbering_matcher/find.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

using testing::article;
using testing::branch;
using testing::describe_all;

struct ScanCase {
  const char* text;
  std::optional<Numbering> context;
  std::vector<std::string> expected;
};

// A context numbering at a given jou and kou, for relative terms such as 前項 and for bare 第N号.
Numbering article_paragraph(std::string a, int32_t an, std::string k, int32_t kn) {
  Numbering n = article(std::move(a), an);
  n.kou = branch(std::move(k), kn);
  return n;
}

TEST(JaScanner, Table) {
  // Relative terms resolve from the context: 前条 under 第五条 is 4, 前項 under kou 2 is 1, 前二条 spans 3
  // to 4. A law name before a reference suppresses it and the rest of its enumeration. 同条 gives a
  // hit only when the text has an earlier reference and a context is given. 同項 with no earlier
  // reference gives nothing, even when the context has a kou.
  const ScanCase cases[] = {
      {"", std::nullopt, {}},
      {"この契約に定めのない事項", std::nullopt, {}},
      {"民法第三条の規定による。", std::nullopt, {}},
      {"第三条第一項第一号及び第二号に掲げる者",
       std::nullopt,
       {"第三条第一項第一号: 第三条=3 第一項=1 第一号=1", "第二号: 第三条=3 第一項=1 第二号=2"}},
      {"前条の規定は、前項の場合に準用する。",
       article_paragraph("第五条", 5, "第二項", 2),
       {"前条: 第4条=4 - -", "前項: 第五条=5 第1項=1 -"}},
      {"前条第二項の規定", article("第五条", 5), {"前条第二項: 第4条=4 第二項=2 -"}},
      {"本条の規定", article("第五条", 5), {"本条: 第五条=5 - -"}},
      {"第十条第二項の規定にかかわらず、同条の", std::nullopt,
       {"第十条第二項: 第十条=10 第二項=2 -"}},
      {"第十条第二項の規定にかかわらず、同条の", article("第十一条", 11),
       {"第十条第二項: 第十条=10 第二項=2 -", "同条: 第10条=10 - -"}},
      {"前二条の規定", article("第五条", 5), {"前二条: 第3条=3 - - .. 第4条=4 - -"}},
      {"次の二条", article("第五条", 5), {"次の二条: 第6条=6 - - .. 第7条=7 - -"}},
      {"民法第三条及び第五条", std::nullopt, {}},
      {"第三条及び第五条", std::nullopt, {"第三条: 第三条=3 - -", "第五条: 第五条=5 - -"}},
      {"民法第三条第一項、第五条及び第七条", std::nullopt, {}},
      {"民法第三条（第五条を除く。）", std::nullopt, {}},
      {"本契約第三条", std::nullopt, {"第三条: 第三条=3 - -"}},
      {"地方自治法（昭和二十二年法律第六十七号）第二条", std::nullopt, {}},
      {"北三丁目第五条", std::nullopt, {}},
      {"第三条", article("第三条", 3), {}},
      {"第三条　目的。第三条の規定", article("第三条", 3), {"第三条: 第三条=3 - -"}},
      {"別表第一に掲げる", std::nullopt, {"別表第一: 別表第一=1 - -"}},
      {"附則第二条の規定", std::nullopt, {"第二条: 附則第二条=2 - -"}},
      {"第二項の規定", article("第五条", 5), {"第二項: 第五条=5 第二項=2 -"}},
      {"２項の規定", article("第五条", 5), {"２項: 第五条=5 ２項=2 -"}},
      {"第四条第三項又は同項第二号", article("第九条", 9),
       {"第四条第三項: 第四条=4 第三項=3 -", "同項第二号: 第四条=4 第3項=3 第二号=2"}},
      {"同項第二号", article_paragraph("第四条", 4, "第三項", 3), {}},
  };
  for (const ScanCase& c : cases) {
    auto hits = scan_references_ja(c.text, c.context, nullptr);
    EXPECT_EQ(describe_all(c.text, hits), c.expected) << c.text;
  }
}

// Faults found on statutes the tests had not seen: continuations of a
// reference to another law, bare 第N項 and 第N号 carried to the wrong
// article, a range that lost its end branch, terms and resolution numbers.
TEST(JaScanner, ChainsTermsAndCarriedParagraphs) {
  // The context for every case below: jou 50 with kou 1, the levels a bare 第N項 or 第N号 falls back
  // on.
  Numbering fifty_one = article_paragraph("第五十条", 50, "第一項", 1);
  // A bare 第N号 joined by 及び or 又は to a reference inherits that reference's jou and kou. One
  // reached after other text falls back to the context, as the first 第一号 case shows.
  const ScanCase cases[] = {
      {"破産法第百四条から第百七条までの規定は、この場合に準用する。", fifty_one, {}},
      {"労働基準法第十八条第二項、第二十四条第一項ただし書、第三十二条の二第一項の規定", fifty_one, {}},
      {"民法第九十三条第一項ただし書及び第九十四条の規定は", fifty_one, {}},
      {"民法第三条から第五条まで及び第七条並びに第十条の規定", fifty_one, {}},
      {"特許法第百四条の三第一項及び第二項、第百五条、第百五条の二の十二、第百五条の四から第百五条の六まで及び第百六条",
       fifty_one, {}},
      {"犯罪収益の規制等に関する法律（平成十一年法律第百三十六号）第三条第一項第一号から第四号まで若しくは第二項", fifty_one,
       {}},
      {"第二条第三項第二号に該当する場合にあっては、第一号に掲げる事項", fifty_one,
       {"第二条第三項第二号: 第二条=2 第三項=3 第二号=2", "第一号: 第五十条=50 第一項=1 第一号=1"}},
      {"第五十八条第一項各号及び第二項各号に掲げる事項", fifty_one,
       {"第五十八条第一項: 第五十八条=58 第一項=1 -", "第二項: 第五十八条=58 第二項=2 -"}},
      {"前条第三項各号及び第四項に規定する", fifty_one,
       {"前条第三項: 第49条=49 第三項=3 -", "第四項: 第49条=49 第四項=4 -"}},
      {"第四十四条第一項各号（第二号及び第六号を除く。）に掲げる", fifty_one,
       {"第四十四条第一項: 第四十四条=44 第一項=1 -", "第二号: 第四十四条=44 第一項=1 第二号=2",
        "第六号: 第四十四条=44 第一項=1 第六号=6"}},
      {"第二条第二項第三十一号の三から第三十一号の五までに掲げる", fifty_one,
       {"第二条第二項第三十一号の三: 第二条=2 第二項=2 第三十一号=31[の三=3]",
        "第三十一号の五: 第二条=2 第二項=2 第三十一号=31[の五=5]"}},
      {"第一号法定受託事務にあっては", fifty_one, {}},
      {"いわゆる第二号出版権者", fifty_one, {}},
      {"国際連合安全保障理事会決議第千二百六十七号", fifty_one, {}},
      // A paragraph's own leading number is no law number before its references.
      {"２　第二十条及び第百二十一条から第百二十六条までの規定は", fifty_one,
       {"第二十条: 第二十条=20 - -", "第百二十一条: 第百二十一条=121 - -", "第百二十六条: 第百二十六条=126 - -"}},
      {"十一　第二十七条から第二十九条までの規定", fifty_one,
       {"第二十七条: 第二十七条=27 - -", "第二十九条: 第二十九条=29 - -"}},
      {"第四十七条の七　第三十条の二第二項、第三十条の三、第三十一条第一項（第一号に係る部分に限る。以下同じ。）若しくは"
       "第七項（第一号に係る部分に限る。）、第七十一条（第二号に係る部分に限る。）",
       fifty_one,
       {"第四十七条の七: 第四十七条=47[の七=7] - -", "第三十条の二第二項: 第三十条=30[の二=2] 第二項=2 -",
        "第三十条の三: 第三十条=30[の三=3] - -",
        "第三十一条第一項: 第三十一条=31 第一項=1 -", "第一号: 第三十一条=31 第一項=1 第一号=1",
        "第七項: 第三十一条=31 第七項=7 -", "第一号: 第三十一条=31 第七項=7 第一号=1", "第七十一条: 第七十一条=71 - -"}},
      {"第三条第一項、第五条及び第二号", fifty_one, {"第三条第一項: 第三条=3 第一項=1 -", "第五条: 第五条=5 - -"}},
      {"第百六十五条各号（第三号及び第四号を除く。）の規定", fifty_one, {"第百六十五条: 第百六十五条=165 - -"}},
      {"同項中「次に」とあるのは、「第一号に」とする。", fifty_one, {}},
      {"第三十一条第一項第一号、第二項第一号、第四項、第七項第一号若しくは第九項", fifty_one,
       {"第三十一条第一項第一号: 第三十一条=31 第一項=1 第一号=1", "第二項第一号: 第三十一条=31 第二項=2 第一号=1",
        "第四項: 第三十一条=31 第四項=4 -", "第七項第一号: 第三十一条=31 第七項=7 第一号=1",
        "第九項: 第三十一条=31 第九項=9 -"}},
      {"前項第一号及び第二項", fifty_one, {"前項第一号: 第五十条=50 第1項=1 第一号=1", "第二項: 第五十条=50 第二項=2 -"}},
      {"第三項の規定は、第一項第二号又は第三号に規定する保証", fifty_one,
       {"第三項: 第五十条=50 第三項=3 -", "第一項第二号: 第五十条=50 第一項=1 第二号=2",
        "第三号: 第五十条=50 第一項=1 第三号=3"}},
      {"第七十八条第三項の規定は、第一項第二号又は第三号に規定する保証", fifty_one,
       {"第七十八条第三項: 第七十八条=78 第三項=3 -", "第一項第二号: 第五十条=50 第一項=1 第二号=2",
        "第三号: 第五十条=50 第一項=1 第三号=3"}},
      {"第一項各号（第五号を除く。）、第二項各号（第五号を除く。）、第四項第一号若しくは第二号", fifty_one,
       {"第一項: 第五十条=50 第一項=1 -", "第五号: 第五十条=50 第一項=1 第五号=5", "第二項: 第五十条=50 第二項=2 -",
        "第五号: 第五十条=50 第二項=2 第五号=5", "第四項第一号: 第五十条=50 第四項=4 第一号=1",
        "第二号: 第五十条=50 第四項=4 第二号=2"}},
      // What stays as it was.
      {"第一号に掲げる者", fifty_one, {"第一号: 第五十条=50 第一項=1 第一号=1"}},
      {"第一号及び第二号に掲げる者", fifty_one,
       {"第一号: 第五十条=50 第一項=1 第一号=1", "第二号: 第五十条=50 第一項=1 第二号=2"}},
      {"第三条第一項第一号又は第二号に掲げる者", fifty_one,
       {"第三条第一項第一号: 第三条=3 第一項=1 第一号=1", "第二号: 第三条=3 第一項=1 第二号=2"}},
      {"第三条第一項（第二号に係る部分に限る。）", fifty_one, {"第三条第一項: 第三条=3 第一項=1 -",
                                                         "第二号: 第三条=3 第一項=1 第二号=2"}},
      {"第二項及び第三項の規定", fifty_one,
       {"第二項: 第五十条=50 第二項=2 -", "第三項: 第五十条=50 第三項=3 -"}},
  };
  // On failure, the hits actually found are printed one per line after the text.
  for (const ScanCase& c : cases) {
    auto hits = scan_references_ja(c.text, c.context, nullptr);
    std::string found;
    for (const std::string& d : describe_all(c.text, hits)) found += "\n  " + d;
    EXPECT_EQ(describe_all(c.text, hits), c.expected) << c.text << found;
  }
}

TEST(JaScanner, ReplacementClauseRepeatIsDropped) {
  // No hit may begin with 第三条, neither the one after 法 nor the quoted one in the replacement
  // clause. The check compares the first nine bytes, which hold three Japanese characters.
  std::string text = "法第三条の規定を準用する。この場合において、同条中「第三条」とあるのは「第四条」と読み替えるものとする。";
  auto hits = scan_references_ja(text, article("第九条", 9), nullptr);
  for (const NumberingHit& h : hits) EXPECT_NE(testing::describe(text, h).substr(0, 9), "第三条") << testing::describe(text, h);
}

TEST(JaScanner, RangesCountUtf16UnitsOutsideTheBmp) {
  // The four-byte character counts as two UTF-16 units, so 第三条 spans units 2 to 5.
  std::string text = "\xF0\xA0\x80\x8B第三条";  // a CJK extension B character, then 第三条
  auto hits = scan_references_ja(text, std::nullopt, nullptr);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].range.start, 2u);
  EXPECT_EQ(hits[0].range.end, 5u);
}

TEST(JaExclusion, Rules) {
  struct Case {
    const char* before;
    bool external;
  };
  // Each text is put right before 第二条, and the check is made at the byte where 第二条 starts. A law
  // name directly before counts, but any space breaks the link. The document's own words and an
  // enumeration do not count. 附則 alone, and a preceding digit, are expected as outside.
  const Case cases[] = {
      {"民法", true},          {"民法 ", false},           {"民法\xE3\x80\x80", false}, {"本契約", false},
      {"本契約の", false},     {"本規則", false},          {"本則", false},             {"附則", true},
      {"この条例附則", true},  {"前三条及び", false},      {"", false},                 {"7", true},
  };
  for (const Case& c : cases) {
    std::string text = std::string(c.before) + "第二条";
    JaText t(text);
    EXPECT_EQ(is_external_reference_ja(t, std::string_view(c.before).size()), c.external) << text;
  }
  {
    std::string text = "甲規程第三条";
    JaText t(text);
    // Position 9 is the byte end of the three-character term. A listed own term is not outside; an
    // unlisted name of the same shape is.
    EXPECT_FALSE(is_external_reference_with_terms_ja(t, 9, {"甲規程"}));
    std::string other = "乙規程第三条";
    JaText u(other);
    EXPECT_TRUE(is_external_reference_with_terms_ja(u, 9, {"甲規程"}));
  }
  {
    std::string text = "覚書第二条";
    JaText t(text);
    // An outside-document word is caught by its own check and is not treated as an outside law.
    EXPECT_TRUE(follows_external_document_term_ja(t, 6, {}));
    EXPECT_FALSE(is_external_reference_ja(t, 6));
  }
  {
    std::string text = "別紙3の第二条";
    // Returns the byte start of the appendix word that scopes the reference, here 0.
    EXPECT_EQ(find_preceding_term_ja(text, text.find("第二条"), kAppendixContextWords), 0u);
  }
  {
    std::string text = "附則第二条";
    JaText t(text);
    // 附則 at the start is the document's own supplementary part, at start 0; one under 別表第一 is not.
    EXPECT_EQ(is_own_supplementary_reference_ja(t, 6, {}), 0u);
    std::string other = "別表第一附則第二条";
    JaText u(other);
    EXPECT_EQ(is_own_supplementary_reference_ja(u, other.find("第二条"), {}), std::nullopt);
  }
}

TEST(JaParagraphNumbering, Table) {
  struct Case {
    const char* text;
    std::string expected;  // "" for none
  };
  // A jou heading must be 第N条 or 別表第N at the start, with at most one の branch, and must not run on
  // after 条. A bare N条 is refused. 附則 alone is a jou with number 0. Dotted and parenthesised
  // numbers parse as non-jou levels, and "1.5倍" is refused.
  const Case cases[] = {
      {"", ""},
      {"第３条\xE3\x80\x80（目的）", "第３条=3 jou"},
      {"第3条の2 目的", "第3条=3[の2=2] jou"},
      {"第3条", "第3条=3 jou"},
      {"\xE3\x80\x80第3条件", ""},
      {"3条件を満たす", ""},
      {"1条西2丁目", ""},
      {"三条市", ""},
      {"別表第１の２\xE3\x80\x80様式", "別表第１=1[の２=2] jou"},
      {"別表第1の2の3", ""},
      {"附則", "附則=0 jou"},
      {"附則\xE3\x80\x80（施行期日）", "附則=0 jou"},
      {"附則第二条", ""},
      {"1. 総則", "1=1"},
      {"1.5倍", ""},
      {"（1）定義", "（1）=1"},
      {"(iv) 定義", "(iv)=4"},
  };
  for (const Case& c : cases) {
    auto b = parse_paragraph_numbering_ja(c.text);
    std::string got;
    if (b) got = testing::level(b) + (b->is_jou ? " jou" : "");
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(JaArticleArithmetic, StepsAndBranches) {
  auto with_branch = [](std::string t, int32_t n, std::string b, int32_t bn) {
    NumberingBranch out = branch(std::move(t), n, true);
    out.branch = NumberingElement{std::move(b), bn};
    return out;
  };
  // Next of an unbranched article adds one. Next of の二 is の二の二, of の2 is の3, and of の二の三 is の二の四.
  // Previous of article 1 stays at 1; previous of の二 is the bare article, and of の三 is の二.
  EXPECT_EQ(testing::level(next_article(branch("第三条", 3, true))), "第4条=4");
  EXPECT_EQ(testing::level(next_article(with_branch("第三条", 3, "の二", 2))), "第三条=3[の二の二=2]");
  EXPECT_EQ(testing::level(next_article(with_branch("第3条", 3, "の2", 2))), "第3条=3[の3=3]");
  EXPECT_EQ(testing::level(next_article(with_branch("第三条", 3, "の二の三", 2))), "第三条=3[の二の四=2]");
  EXPECT_EQ(testing::level(previous_article(branch("第一条", 1, true))), "第1条=1");
  EXPECT_EQ(testing::level(previous_article(branch("第三条", 3, true))), "第2条=2");
  EXPECT_EQ(testing::level(previous_article(with_branch("第三条", 3, "の二", 2))), "第三条=3");
  EXPECT_EQ(testing::level(previous_article(with_branch("第三条", 3, "の三", 3))), "第三条=3[の二=2]");
  EXPECT_FALSE(step_article(branch("第1条", 1, true), true, 1).has_value());
}

}  // namespace
}  // namespace numbering_matcher
