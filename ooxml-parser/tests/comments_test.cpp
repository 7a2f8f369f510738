/*
 * Checks how the parser builds the comment list when comments are requested. Entries come from
 * comments.xml in part order, and ids seen only as body marks are appended after them. Anchors and
 * orders come from range starts, range ends and reference runs in the body. The resolved flag
 * comes from commentsExtended.xml, matched by paragraph id. The helpers write comment markup and
 * marks as strings, and parse wraps them into a Flat OPC package, adding each optional part only
 * when its text is non-empty.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::PackageBuilder;
using ooxml_test::r;

ParseOptions with_comments() {
  ParseOptions o;
  o.include_comments = true;
  return o;
}

std::string comments_part(const std::string& inner) {
  return std::string("<w:comments") + ooxml_test::kNamespaces + ">" + inner + "</w:comments>";
}
// The id is taken as a string so malformed values can be written; the author is always "Au", and
// extra is pasted inside the start tag as raw attributes.
std::string comment(const std::string& id, const std::string& paragraphs, const std::string& extra = "") {
  return "<w:comment w:id=\"" + id + "\" w:author=\"Au\"" + extra + ">" + paragraphs + "</w:comment>";
}
std::string start(int id) { return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>"; }
std::string end(int id) { return "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/>"; }
std::string ref(int id) { return "<w:r><w:commentReference w:id=\"" + std::to_string(id) + "\"/></w:r>"; }

// An empty comments or extended string leaves that part out of the package. A failed parse is
// flagged by EXPECT but still returns an empty document, so the caller's assertions run and fail
// instead of crashing.
OoxmlDocument parse(const std::string& body, const std::string& comments, const std::string& extended = "",
                    const ParseOptions& options = with_comments()) {
  PackageBuilder b;
  b.body(body);
  if (!comments.empty()) b.part("/word/comments.xml", comments);
  if (!extended.empty()) b.part("/word/commentsExtended.xml", extended);
  auto parsed = parse_ooxml_package(b.flat_opc(), options);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  return parsed.document.value_or(OoxmlDocument{});
}

TEST(Comments, OrderFollowsRangeStartsWhileListKeepsPartOrder) {
  // Of five entries three survive: " 5 " is read as 5 after trimming, while "12a" and the entry
  // with no id are dropped, so the kept list in part order is 7, 3, 5.
  const std::string part = comments_part(comment("7", p(r("seven"))) + comment("3", p(r("three"))) +
                                         comment(" 5 ", p(r("five"))) + comment("12a", p(r("bad"))) +
                                         "<w:comment w:author=\"x\"/>");
  const OoxmlDocument doc = parse(p(start(7) + r("a") + end(7) + start(3) + r("b") + end(3) + start(5) + r("c") + end(5)), part);
  ASSERT_TRUE(doc.comments);
  ASSERT_EQ(doc.comments->size(), 3u);
  EXPECT_EQ(doc.comments->at(0).id, 7);
  EXPECT_EQ(doc.comments->at(0).order, 0u);
  EXPECT_EQ(doc.comments->at(1).order, 1u);
  EXPECT_EQ(doc.comments->at(2).id, 5);
  EXPECT_EQ(doc.comments->at(2).order, 2u);
  // Comment 7's range opens at offset 0 and closes after "a" at offset 1; both para ids are empty
  // because the paragraph carries no w14:paraId.
  EXPECT_EQ(doc.comments->at(0).anchor, (CommentAnchor{std::nullopt, 0, std::nullopt, 1}));
}

TEST(Comments, AnchorsAndOrdersFromMarks) {
  const std::string part = comments_part(comment("1", p(r("x"))) + comment("2", p(r("y"))) + comment("3", p(r("z"))));
  // Body marks in order: start 9 before any paragraph, then reference 1 and start 4 in paragraph
  // 00000001, then end 4, end 2, reference 4 and a second start 4 in paragraph 00000002.
  const OoxmlDocument doc =
      parse(start(9) + p(ref(1) + r("ab") + start(4) + "<w:r><w:drawing/></w:r>" + r("c"), "w14:paraId=\"00000001\"") +
                p(r("d") + end(4) + end(2) + ref(4) + start(4), "w14:paraId=\"00000002\""),
            part);
  ASSERT_TRUE(doc.comments);
  const auto& c = *doc.comments;
  // 1: reference only → order, no anchor.
  EXPECT_EQ(c[0].id, 1);
  EXPECT_FALSE(c[0].anchor);
  ASSERT_TRUE(c[0].order);
  // 2: end only → anchor start equals end, no order.
  EXPECT_EQ(c[1].anchor, (CommentAnchor{2, 1, 2, 1}));
  EXPECT_FALSE(c[1].order);
  // 3: no marks at all.
  EXPECT_FALSE(c[2].anchor);
  EXPECT_FALSE(c[2].order);
  // Body-only ids follow: 4 (range across paragraphs, the drawing counts), then 9 (start between paragraphs).
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[3].id, 9);
  EXPECT_EQ(c[3].order, 0u);
  EXPECT_FALSE(c[3].anchor);
  EXPECT_EQ(c[4].id, 4);
  // Range 4 starts at offset 3, after the one position of reference 1's run and the two of "ab",
  // and ends at offset 1 after "d"; the later second start 4 does not move the anchor.
  EXPECT_EQ(c[4].anchor, (CommentAnchor{1, 3, 2, 1}));
  // An id found only in the body has no part entry, so its author stays empty.
  EXPECT_EQ(c[4].author, "");
  // Orders number first marks in body order: start 9 gets 0, reference 1 gets 1 and start 4 gets
  // 2.
  EXPECT_EQ(c[4].order, 2u);
  EXPECT_EQ(c[0].order, 1u);
}

TEST(Comments, TextsAndDoneFlags) {
  const std::string part = comments_part(
      comment("1", p(r("a")) + p("") + p(r("b")), " w:initials=\"I\" w:date=\"2024-01-01\"") +
      comment("2", p(r("keep") + "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + r("new") + "</w:ins>",
                     "w14:paraId=\"0A1B2C3D\"")) +
      comment("3", p(r("t"), "w14:paraId=\"00000003\"")) + comment("4", p(r("u"), "w14:paraId=\"00000004\"")));
  const std::string extended =
      std::string("<w15:commentsEx") + ooxml_test::kNamespaces + ">" +
      "<w15:commentEx w15:paraId=\"0A1B2C3D\" w15:done=\"1\"/><w15:commentEx w15:paraId=\"00000003\" w15:done=\"True\"/>"
      "<w15:commentEx w15:paraId=\"00000004\" w15:done=\"0\"/></w15:commentsEx>";
  const OoxmlDocument doc = parse(p(r("x")), part, extended);
  ASSERT_TRUE(doc.comments);
  const auto& c = *doc.comments;
  // Paragraphs of a comment are joined with "\n", so the empty middle paragraph leaves a blank
  // line.
  EXPECT_EQ(c[0].text, "a\n\nb");
  EXPECT_EQ(c[0].initials, "I");
  EXPECT_EQ(c[0].date, "2024-01-01");
  // Deleted text is left out and inserted text is kept.
  EXPECT_EQ(c[1].text, "keepnew");
  // Resolution is looked up through the w14:paraId of the comment's paragraph: done="1" marks
  // comment 2 resolved, while "True" for comment 3 and "0" for comment 4 leave both unresolved.
  EXPECT_TRUE(c[1].resolved);
  EXPECT_FALSE(c[2].resolved);
  EXPECT_FALSE(c[3].resolved);
}

TEST(Comments, AbsentWhenNotAskedOrNothingToReport) {
  const std::string part = comments_part(comment("1", p(r("a"))));
  // Default ParseOptions leave comments off, so the field is empty even with a mark and a part;
  // with comments on, no part and no marks also yield no list.
  EXPECT_FALSE(parse(p(start(1) + r("a")), part, "", ParseOptions{}).comments);
  EXPECT_FALSE(parse(p(r("a")), "").comments);
  // Unreadable comments part: only the body's marks remain.
  const OoxmlDocument broken = parse(p(start(1) + r("a")), "<w:comments><oops></w:comments>");
  // The parse itself still reports success, as the EXPECT inside parse requires.
  ASSERT_TRUE(broken.comments);
  ASSERT_EQ(broken.comments->size(), 1u);
  EXPECT_EQ(broken.comments->at(0).author, "");
}

}  // namespace
}  // namespace ooxml_parser
