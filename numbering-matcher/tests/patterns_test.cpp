/*
 * Tests the compiled patterns of the Japanese and English matchers and the built-in dictionary
 * lookups. Each pattern's source length is pinned in bytes, so any edit to a pattern's text fails
 * here until the count is updated. Tables of sample texts check re_matches against expected
 * outcomes. Other cases pin capture group numbers and names through Captures, and check
 * read_dictionary_terms on present and absent keys.
 */
#include <gtest/gtest.h>

#include "dictionary.h"
#include "en/patterns.h"
#include "ja/matcher.h"
#include "ja/patterns.h"

namespace numbering_matcher {
namespace {

// pattern().size() counts the bytes of the source text, so changing a pattern means changing its
// number here.
TEST(JaPatterns, TextsHaveTheirFixedLengths) {
  struct Case {
    const Regex& (*get)();
    std::size_t bytes;
    const char* name;
  };
  const Case cases[] = {
      {ja_article_label_re, 324, "article label"},
      {ja_article_heading_re, 377, "article heading"},
      {ja_paragraph_number_heading_re, 283, "paragraph number heading"},
      {ja_item_marker_heading_re, 1079, "item marker heading"},
      {ja_provision_reference_re, 630, "provision reference"},
      {ja_appendix_reference_re, 440, "appendix reference"},
      {ja_prev_next_article_re, 442, "prev next article"},
      {ja_relative_article_count_re, 140, "relative article count"},
      {ja_this_article_re, 435, "this article"},
      {ja_same_article_re, 536, "same article"},
      {ja_relative_paragraph_re, 324, "relative paragraph"},
      {ja_relative_paragraph_count_re, 140, "relative paragraph count"},
      {ja_relative_item_count_re, 140, "relative item count"},
      {ja_relative_item_re, 28, "relative item"},
      {ja_paragraph_reference_re, 539, "paragraph reference"},
      {ja_article_tail_re, 351, "article tail"},
      {ja_prev_next_tail_re, 20, "prev next tail"},
      {ja_paragraph_tail_re, 242, "paragraph tail"},
      {ja_paragraph_amendment_follow_re, 267, "paragraph amendment"},
      {ja_item_reference_re, 246, "item reference"},
      {ja_relative_paragraph_tail_re, 36, "relative paragraph tail"},
      {ja_item_tail_re, 242, "item tail"},
      {ja_item_amendment_follow_re, 267, "item amendment"},
      {ja_to_suru_follow_re, 18, "to suru"},
      {ja_conjoined_item_re, 286, "conjoined item"},
      {ja_conjoined_paragraph_re, 395, "conjoined paragraph"},
      {ja_foreign_prefix_tail_re, 504, "foreign prefix tail"},
      {ja_named_law_tail_re, 159, "named law tail"},
      {ja_law_number_re, 140, "law number"},
      {ja_article_chain_tail_re, 529, "article chain tail"},
      {ja_article_chain_multi_tail_re, 529, "article chain multi tail"},
      {ja_paragraph_chain_tail_re, 480, "paragraph chain tail"},
      {ja_non_provision_follow_re, 158, "non provision follow"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.get().pattern().size(), c.bytes) << c.name;
}

// An article heading needs text after the label, so "第三条" alone fails as a heading but passes as a
// label, and "第3条." fails. The relative paragraph tail refuses a trailing newline.
TEST(JaPatterns, EdgeCases) {
  struct Case {
    const Regex& (*get)();
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {ja_article_heading_re, "第三条\xE3\x80\x80本文", true},
      {ja_article_heading_re, "第３条の２（目的）", true},
      {ja_article_heading_re, "第三条", false},
      {ja_article_heading_re, "第3条.", false},
      {ja_article_label_re, "第三条", true},
      {ja_paragraph_number_heading_re, "２．総則", true},
      {ja_paragraph_number_heading_re, "3 総則", true},
      {ja_item_marker_heading_re, "(1)定義", true},
      {ja_item_marker_heading_re, "（ア）定義", true},
      {ja_item_marker_heading_re, "［iv］定義", true},
      {ja_item_marker_heading_re, "a) 定義", true},
      {ja_item_marker_heading_re, "イ\xE3\x80\x80定義", true},
      {ja_item_marker_heading_re, "イ", false},
      {ja_non_provision_follow_re, "例による", true},
      {ja_non_provision_follow_re, "件", true},
      {ja_non_provision_follow_re, "西五丁目", true},
      {ja_non_provision_follow_re, "大阪市", true},
      {ja_non_provision_follow_re, "の規定により市", false},
      {ja_foreign_prefix_tail_re, "民法", true},
      {ja_foreign_prefix_tail_re, "規則第", true},
      {ja_foreign_prefix_tail_re, "北三丁目", true},
      {ja_foreign_prefix_tail_re, "7", true},
      {ja_foreign_prefix_tail_re, "この", false},
      {ja_relative_paragraph_tail_re, "前項\n", false},
      {ja_relative_paragraph_tail_re, "前項", true},
  };
  for (const Case& c : cases) EXPECT_EQ(re_matches(c.get(), c.text), c.match) << c.text;
}

// A leading zero is refused in both half-width and full-width digits, and "〇" or "万" alone is not
// a number.
TEST(JaPatterns, NumberFragmentRejectsLeadingZero) {
  const Regex& re = ja_item_reference_re();
  for (const char* ok : {"第1号", "第12号", "第１２号", "第十二号", "第百五号"}) EXPECT_TRUE(re.full_match(ok)) << ok;
  for (const char* bad : {"第0号", "第03号", "第０３号", "第〇号", "第万号"}) EXPECT_FALSE(re.full_match(bad)) << bad;
}

// In "第五条の二第三項第一号", group 1 is the article, 3 its number and 4 its branch. Group 5 is the
// paragraph and 7 its number, group 9 the item and 11 its number. Groups 8 and 12 are branch
// groups that did not take part, and they read as empty text.
TEST(JaPatterns, ProvisionReferenceGroups) {
  const Regex& re = ja_provision_reference_re();
  std::string text = "第五条の二第三項第一号";
  auto m = re_first(re, text);
  ASSERT_TRUE(m);
  Captures c{&re, &*m, text};
  EXPECT_EQ(c.text(1), "第五条");
  EXPECT_EQ(c.text(3), "五");
  EXPECT_EQ(c.text(4), "の二");
  EXPECT_EQ(c.text(5), "第三項");
  EXPECT_EQ(c.text(7), "三");
  EXPECT_EQ(c.text(8), "");
  EXPECT_EQ(c.text(9), "第一号");
  EXPECT_EQ(c.text(11), "一");
  EXPECT_EQ(c.text(12), "");
}

// Terms come back in dictionary order, and an unknown key gives an empty list. The English
// external document pattern refuses a comma break and a plural name.
TEST(Dictionary, Lookups) {
  auto self = read_dictionary_terms(builtin_dictionary_ja(), "ja.self_reference");
  EXPECT_EQ(self, (std::vector<std::string_view>{"本契約", "本書", "本規約", "本規程", "本合意書", "本覚書"}));
  EXPECT_EQ(read_dictionary_terms(builtin_dictionary_ja(), "ja.external_document").size(), 5u);
  EXPECT_TRUE(read_dictionary_terms(builtin_dictionary_ja(), "ja.missing").empty());
  const Regex& re = en_external_document_re();
  EXPECT_TRUE(re_matches(re, " of the Master Services Agreement"));
  EXPECT_TRUE(re_matches(re, "(as amended) of the Policy"));
  EXPECT_FALSE(re_matches(re, " of the Services, Agreement"));
  EXPECT_FALSE(re_matches(re, " of the Agreements"));
}

// The kind word ignores case and may touch the number, but an abbreviation is refused. The "num"
// capture keeps four levels of "1.2.3.4.5". A numbered paragraph needs a capitalised word after
// its number, so "2.5 million" fails and "2.5 Million" passes.
TEST(EnPatterns, EdgeCases) {
  EXPECT_TRUE(re_matches(en_kind_number_re(), "Section5"));
  EXPECT_TRUE(re_matches(en_kind_number_re(), "SECTION 5"));
  EXPECT_FALSE(re_matches(en_kind_number_re(), "Sec 5"));
  EXPECT_FALSE(re_matches(en_kind_roman_re(), "Sec 5"));
  {
    const Regex& re = en_kind_number_re();
    std::string t = "Section 1.2.3.4.5";
    auto m = re_first(re, t);
    ASSERT_TRUE(m);
    EXPECT_EQ((Captures{&re, &*m, t}).text("num"), "1.2.3.4");
  }
  EXPECT_FALSE(re_matches(en_list_number_re(), ", and 7"));
  EXPECT_TRUE(re_matches(en_list_number_re(), " through 7"));
  EXPECT_FALSE(re_matches(en_heading_re(), "Articles 5"));
  EXPECT_FALSE(re_matches(en_numbered_paragraph_re(), "1 Definitions"));
  EXPECT_FALSE(re_matches(en_numbered_paragraph_re(), "1. definitions"));
  EXPECT_FALSE(re_matches(en_numbered_paragraph_re(), "2.5 million"));
  EXPECT_TRUE(re_matches(en_numbered_paragraph_re(), "2.5 Million"));
  EXPECT_TRUE(re_matches(en_letter_label_re(), "(a) The Buyer"));
  EXPECT_TRUE(re_matches(en_letter_label_re(), "(a)(1) The Buyer"));
  EXPECT_FALSE(re_matches(en_letter_label_re(), "(a) the Buyer"));
  EXPECT_FALSE(re_matches(en_preceding_kind_re(), "the preceding Sections"));
}

}  // namespace
}  // namespace numbering_matcher
