/*
 * Checks how tracked insertions, deletions and paragraph-mark changes become the parsed revisions
 * and each paragraph's revision-applied text. Bodies are built from the p and r fixtures plus the
 * local ins and del builders, then parsed with parse_body, mostly with include_revisions set.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::parse_body;
using ooxml_test::r;

ParseOptions with_revisions() {
  ParseOptions o;
  o.include_revisions = true;
  return o;
}

// Wraps one run in a w:ins with id 1. An empty date leaves out w:date, so an undated revision can
// be built.
std::string ins(const std::string& text, const std::string& author = "A", const std::string& date = "D1") {
  return "<w:ins w:id=\"1\" w:author=\"" + author + "\"" + (date.empty() ? "" : " w:date=\"" + date + "\"") + ">" +
         r(text) + "</w:ins>";
}
// Wraps deleted text in w:delText inside a w:del with id 2. Unlike ins, the date attribute is
// always written.
std::string del(const std::string& text, const std::string& author = "A", const std::string& date = "D1") {
  return "<w:del w:id=\"2\" w:author=\"" + author + "\" w:date=\"" + date + "\"><w:r><w:delText>" + text +
         "</w:delText></w:r></w:del>";
}

// revisions is absent without the option, and also with the option when the body holds no change.
TEST(TrackedChanges, RevisionsNeedTheOptionAndAChange) {
  EXPECT_FALSE(parse_body(p(ins("x"))).revisions);
  EXPECT_FALSE(parse_body(p(r("x")), with_revisions()).revisions);
  // Deleted text stays out of the applied text either way.
  EXPECT_EQ(parse_body(p(r("a") + del("b"))).paragraphs[0].revision_applied_text, "a");
}

TEST(TrackedChanges, MergingRules) {
  struct Case { const char* name; std::string body; std::vector<std::pair<std::string, std::string>> expected; };
  const Case cases[] = {
      {"same author and date merge", p(ins("a") + ins("b")), {{"追加", "ab"}}},
      {"different dates split", p(ins("a", "A", "D1") + ins("b", "A", "D2")), {{"追加", "a"}, {"追加", "b"}}},
      {"insertion then deletion", p(ins("a") + del("b")), {{"追加", "a"}, {"削除", "b"}}},
      {"moves make none", p("<w:moveFrom w:author=\"A\">" + r("m") + "</w:moveFrom><w:moveTo w:author=\"A\">" + r("n") +
                            "</w:moveTo>"), {}},
  };
  // Revisions are flattened to (kind, text) pairs. An absent list gives no pairs, so the moves
  // case holds whether revisions is absent or empty.
  for (const auto& c : cases) {
    const OoxmlDocument doc = parse_body(c.body, with_revisions());
    std::vector<std::pair<std::string, std::string>> got;
    if (doc.revisions) {
      for (const Revision& rev : *doc.revisions) got.emplace_back(rev.kind, rev.text);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The bare w:ins has no author or date, so it does not merge with B's insertion. The anchor's 10
// matches the paragraph id 0000000A read as hexadecimal, and 2 to 4 covers ab after xy.
TEST(TrackedChanges, OrderAuthorDateAndAnchor) {
  const OoxmlDocument doc =
      parse_body(p(r("xy") + "<w:ins w:id=\"1\">" + r("ab") + "</w:ins>" + ins("c", "B", "D2"), "w14:paraId=\"0000000A\""),
                 with_revisions());
  ASSERT_TRUE(doc.revisions);
  ASSERT_EQ(doc.revisions->size(), 2u);
  const Revision& first = doc.revisions->at(0);
  EXPECT_EQ(first.author, "");
  EXPECT_FALSE(first.date);
  EXPECT_EQ(first.anchor, (CommentAnchor{10, 2, 10, 4}));
  EXPECT_EQ(first.order, 0u);
  EXPECT_EQ(doc.revisions->at(1).order, 1u);
  EXPECT_EQ(doc.revisions->at(1).date, "D2");
}

// The first paragraph's mark is inserted by the same author and date, so the insertion of ab runs
// through the mark, written as \r, into cd in the next paragraph. The bookmarkEnd between them
// does not break it.
TEST(TrackedChanges, InsertionAcrossATrackedParagraphMark) {
  const std::string mark = "<w:pPr><w:rPr><w:ins w:id=\"9\" w:author=\"A\" w:date=\"D1\"/></w:rPr></w:pPr>";
  const OoxmlDocument doc = parse_body(p(mark + r("x") + ins("ab"), "w14:paraId=\"00000001\"") +
                                           "<w:bookmarkEnd w:id=\"0\"/>" + p(ins("cd"), "w14:paraId=\"00000002\""),
                                       with_revisions());
  ASSERT_TRUE(doc.revisions);
  ASSERT_EQ(doc.revisions->size(), 1u);
  const Revision& rev = doc.revisions->at(0);
  EXPECT_EQ(rev.text, "ab\rcd");
  EXPECT_EQ(rev.anchor, (CommentAnchor{1, 1, 2, 2}));
}

// The insertion carried by the mark ends at the table, so the cell's cd forms a second revision.
TEST(TrackedChanges, MarkBeforeATableDoesNotContinue) {
  const std::string mark = "<w:pPr><w:rPr><w:ins w:author=\"A\" w:date=\"D1\"/></w:rPr></w:pPr>";
  const OoxmlDocument doc = parse_body(p(mark + ins("ab")) + "<w:tbl><w:tr><w:tc>" + p(ins("cd")) +
                                           "</w:tc></w:tr></w:tbl>",
                                       with_revisions());
  ASSERT_TRUE(doc.revisions);
  ASSERT_EQ(doc.revisions->size(), 2u);
  EXPECT_EQ(doc.revisions->at(0).text, "ab\r");
}

// A mark with both w:ins and w:del counts as a deletion by the w:del author. In a table cell the
// same paragraph is the cell's last, and its mark gives no revision.
TEST(TrackedChanges, MarkWithInsAndDelIsADeletionAndLastCellMarkIsNotRecorded) {
  const std::string both = "<w:pPr><w:rPr><w:ins w:author=\"I\"/><w:del w:author=\"X\"/></w:rPr></w:pPr>";
  const OoxmlDocument doc = parse_body(p(both + r("a")) + p(r("b")), with_revisions());
  ASSERT_TRUE(doc.revisions);
  EXPECT_EQ(doc.revisions->at(0).kind, "削除");
  EXPECT_EQ(doc.revisions->at(0).author, "X");
  EXPECT_EQ(doc.revisions->at(0).text, "\r");
  const OoxmlDocument cell = parse_body("<w:tbl><w:tr><w:tc>" + p(both + r("a")) + "</w:tc></w:tr></w:tbl>",
                                        with_revisions());
  EXPECT_FALSE(cell.revisions);
}

// A w:del in the row properties moves the cell text into deleted_texts without making a revision.
TEST(TrackedChanges, DeletedRowTextIsDeletedWithoutRevision) {
  const OoxmlDocument doc = parse_body(
      "<w:tbl><w:tr><w:trPr><w:del w:author=\"A\"/></w:trPr><w:tc>" + p(r("gone")) + "</w:tc></w:tr></w:tbl>",
      with_revisions());
  EXPECT_EQ(doc.paragraphs[0].revision_applied_text, "");
  EXPECT_EQ(doc.paragraphs[0].deleted_texts.size(), 1u);
  EXPECT_FALSE(doc.revisions);
}

TEST(TrackedChanges, DeletedParagraphMarkMergesAcceptedText) {
  const std::string deleted_mark = "<w:pPr><w:rPr><w:del w:author=\"A\"/></w:rPr></w:pPr>";
  // Parsed without revisions, a deleted mark pulls the next paragraph's accepted text into its own
  // and leaves that paragraph empty.
  const OoxmlDocument doc = parse_body(p(r("one")) + p(deleted_mark + r("two")) + p(r("three")));
  EXPECT_EQ(doc.paragraphs[1].revision_applied_text, "twothree");
  EXPECT_EQ(doc.paragraphs[2].revision_applied_text, "");
  // A fully deleted paragraph is never a target.
  const OoxmlDocument gone = parse_body(p(deleted_mark + r("a")) + p(deleted_mark + del("b")) + p(r("c")));
  EXPECT_EQ(gone.paragraphs[0].revision_applied_text, "ac");
  EXPECT_EQ(gone.paragraphs[1].revision_applied_text, "");
}

}  // namespace
}  // namespace ooxml_parser
