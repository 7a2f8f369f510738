/*
 * Tests the English reference finder, the English paragraph-heading parser and the checks that
 * exclude references to outside laws, outside documents and schedules. As the expectations show,
 * each described hit is the matched text, a colon, then three levels. An absent level is "-" and a
 * branch is in brackets.
 */
#include <gtest/gtest.h>

#include "en/matcher.h"
#include "test_util.h"

namespace numbering_matcher {
namespace {

using testing::article;
using testing::describe_all;

TEST(EnMatcher, Table) {
  struct Case {
    const char* text;
    std::optional<Numbering> context;
    std::vector<std::string> expected;
  };
  // "5, 6 and 7" gives three hits, "5 through 7" gives the two ends, and "5, 6, and 7" and
  // "Section 5 and 6" stop early. "XXI" is not taken as a Roman numeral. A section followed by an
  // outside law gives nothing, and one scoped to an exhibit gives only the exhibit.
  const Case cases[] = {
      {"", std::nullopt, {}},
      {"See the Agreement", std::nullopt, {}},
      {"See Section 4.2.1(a).", std::nullopt, {"Section 4.2.1(a): Section 4=4[2=2] 1=1 (a)=1"}},
      {"Section 1.2.3.4", std::nullopt, {"Section 1.2.3.4: Section 1=1[2=2] 3=3 4=4"}},
      {"Section 1.2.3.4(b)", std::nullopt, {"Section 1.2.3.4(b): Section 1=1[2=2] 3=3 (b)=2"}},
      {"Section 5(ii)", std::nullopt, {"Section 5(ii): Section 5=5 - -"}},
      {"Sections 5, 6 and 7", std::nullopt,
       {"Sections 5: Sections 5=5 - -", "6: Sections 6=6 - -", "7: Sections 7=7 - -"}},
      {"Sections 5 through 7", std::nullopt, {"Sections 5: Sections 5=5 - -", "7: Sections 7=7 - -"}},
      {"Sections 5, 6, and 7", std::nullopt, {"Sections 5: Sections 5=5 - -", "6: Sections 6=6 - -"}},
      {"Section 5 and 6", std::nullopt, {"Section 5: Section 5=5 - -"}},
      {"Articles IV and V", std::nullopt, {"Articles IV: Articles IV=4 - -", "V: V=5 - -"}},
      {"Articles IV and XXI", std::nullopt, {"Articles IV: Articles IV=4 - -"}},
      {"Section 2 of the Securities Act", std::nullopt, {}},
      {"Section 3 of Exhibit B", std::nullopt, {"Exhibit B: Exhibit B=2 - -"}},
      {"clause (b) of Section 2", std::nullopt,
       {"clause (b): Section 2=2 - (b)=2", "Section 2: Section 2=2 - -"}},
      {"\xC2\xA7 12", std::nullopt, {"\xC2\xA7 12: \xC2\xA7 12=12 - -"}},
      {"\xC2\xA7\xC2\xA7 12 and 13", std::nullopt,
       {"\xC2\xA7\xC2\xA7 12: \xC2\xA7\xC2\xA7 12=12 - -", "13: \xC2\xA7\xC2\xA7 13=13 - -"}},
      {"Section 5. Definitions", article("Section 5", 5), {}},
      {"Section 5. Definitions", article("Article 5", 5), {"Section 5: Section 5=5 - -"}},
      {"this Section", article("Section 7", 7), {"this Section: Section 7=7 - -"}},
      {"the preceding Article", article("Section 7", 7), {"the preceding Article: Article 6=6 - -"}},
      {"the preceding Section", article("Section 1", 1), {"the preceding Section: Section 1=1 - -"}},
      {"Section 9 and the following Section", article("Section 7", 7),
       {"Section 9: Section 9=9 - -", "the following Section: Section 8=8 - -"}},
      {"this Section 5", article("Section 7", 7), {"Section 5: Section 5=5 - -"}},
      {"Section 4.2(a) and the same Section", std::nullopt,
       {"Section 4.2(a): Section 4=4[2=2] - (a)=1", "the same Section: Section 4=4[2=2] - (a)=1"}},
      {"Exhibit B and Section 5, and the same Section", std::nullopt,
       {"Exhibit B: Exhibit B=2 - -", "Section 5: Section 5=5 - -", "the same Section: Section 2=2 - -"}},
      {"Section \xEF\xBC\x95", std::nullopt, {"Section \xEF\xBC\x95: - - -"}},
  };
  // With a context, a heading naming the context itself gives no hit unless the kind differs. "the
  // preceding Section" under Section 1 stays at 1. A section followed by a full-width digit is
  // reported with all levels absent.
  for (const Case& c : cases) {
    EXPECT_EQ(describe_all(c.text, find_english_references(c.text, c.context)), c.expected) << c.text;
  }
}

// Ranges count UTF-16 units. Three ASCII letters, a two-byte character and a space make five units
// before "Section"; the four-byte character plus a space makes three.
TEST(EnMatcher, Utf16RangesAfterNonAscii) {
  std::string text = "caf\xC3\xA9 Section 5";
  auto hits = find_english_references(text, std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].range.start, 5u);
  std::string wide = "\xF0\x9F\x98\x80 Section 5";
  hits = find_english_references(wide, std::nullopt);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].range.start, 3u);
}

TEST(EnParagraphNumbering, Table) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // Only headings at the very start count. A space before a number is refused, but blanks before
  // "(a)" are not, and a number with no dot is refused. An abbreviated "Sec." or "Art." heading
  // followed by running text is refused unless written in capitals. "(ii)" is refused even as a
  // sub-level, and a number too large for int32 gives nothing.
  const Case cases[] = {
      {"Section 5. Definitions", "Section 5=5"},
      {"Section 5.2 Term", "Section 5.2=5[2=2]"},
      {"Section 5.2.7", "Section 5.2.7=5[2=2]"},
      {"ARTICLE IV", "ARTICLE IV=4"},
      {"Article L", ""},
      {"Article XXI", ""},
      {"Section \xEF\xBC\x95", ""},
      {"Sec. 5 of the Agreement shall apply.", ""},
      {"Sec. 5 - Definitions", "Sec. 5=5"},
      {"Art. 5 applies", ""},
      {"ART. 5 applies", "ART. 5=5"},
      {"Sec. 5(a) Term", "Sec. 5=5"},
      {"Section 5 applies here.", "Section 5=5"},
      {"1. Definitions", "1.=1"},
      {"1.2 Definitions", "1.2=1[2=2]"},
      {"1.2. Definitions", "1.2.=1[2=2]"},
      {"1. (a) Definitions", "1.=1[(a)=1]"},
      {"1.2 (b) Term", "1.2=1[(b)=2]"},
      {"1. (ii) Term", "1.=1"},
      {"1 Definitions", ""},
      {" 1. Definitions", ""},
      {"(a) The Buyer", "(a)=1"},
      {"\t (a) The Buyer", "(a)=1"},
      {"(C)(1) Notices", "(C)=3"},
      {"(ii) The Buyer", ""},
      {"99999999999. Title", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto b = parse_paragraph_numbering_en(c.text);
    EXPECT_EQ(b ? testing::level(b) : "", c.expected) << c.text;
  }
  // A dotted-number heading is a jou; a lettered one is not.
  EXPECT_FALSE(parse_paragraph_numbering_en("(a) The Buyer")->is_jou);
  EXPECT_TRUE(parse_paragraph_numbering_en("1. Definitions")->is_jou);
}

TEST(EnExclusion, Tails) {
  // Tails are tested as text following a section number. Names ending in "Agreement" or "Trust"
  // are not laws, while the abbreviated code names are.
  EXPECT_TRUE(names_external_law(" of the Securities Act"));
  EXPECT_FALSE(names_external_law(" of the Stock Option Plan Agreement"));
  EXPECT_TRUE(names_external_law(" of the UCC"));
  EXPECT_FALSE(names_external_law(" of the ABC Trust"));
  EXPECT_TRUE(names_external_law(" of the U.C.C."));
  EXPECT_TRUE(names_external_law(" of the U.S. Bankruptcy Code"));
  // The second argument is the byte position right after the number, here the end of "Section 9";
  // a cut-off law name still counts.
  std::string ucc = "Section 9 of the Uniform Commercial";
  EXPECT_TRUE(is_external_law_reference(ucc, 9));
  // The position is the first comma, right after the first "Section 11". The case expects true
  // because the same section number later names the Securities Act.
  std::string claims = "holders may bring claims under Section 11, and any such claim under Section 11 of the Securities Act";
  EXPECT_TRUE(is_external_law_reference(claims, claims.find(",")));
  std::string doc = "Section 2 of the Stock Option Plan Agreement";
  // A match returns the byte where the outside document's name ends. No "of" tail, or a name
  // listed as the document's own term, gives nullopt.
  EXPECT_EQ(names_external_document(doc, 9, {}), doc.size());
  EXPECT_EQ(names_external_document("Section 2 hereof", 9, {}), std::nullopt);
  EXPECT_EQ(names_external_document("Section 2 of the Agreement", 9, {"Agreement"}), std::nullopt);
  // The arguments are the byte start and end of the section reference. A schedule name right
  // before it, or an "of" clause after it, scopes it; a comma or a missing space breaks the link.
  EXPECT_TRUE(is_schedule_scoped_reference("Exhibit A Section 1", 10, 19));
  EXPECT_FALSE(is_schedule_scoped_reference("Exhibit A, Section 1", 11, 20));
  EXPECT_TRUE(is_schedule_scoped_reference("Section 1 of Exhibit A", 0, 9));
  EXPECT_TRUE(is_schedule_scoped_reference("Section 1 (b) of Annex IV", 0, 9));
  EXPECT_FALSE(is_schedule_scoped_reference("Section 1of Exhibit A", 0, 9));
}

}  // namespace
}  // namespace numbering_matcher
