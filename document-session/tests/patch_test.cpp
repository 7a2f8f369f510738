/*
 * Tests the string-level patch layer on minimal WordprocessingML built by the helpers below. It
 * covers the tag scanner that classifies each tag and skips comments, CDATA and processing
 * instructions, and find_body_start. It also covers locate_paragraph, which returns the byte range
 * of the paragraph with a given paraId, and check_patch_fragment. Last come apply_patches, which
 * applies Replace, Delete and InsertAfter in order, each to the previous result, and the exact
 * error strings each step reports. Most tests are table-driven, and each expectation is tagged
 * with its input so a failing row can be identified.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_session/patch.h"

namespace document_session {
namespace {

// Wraps the markup in document and body tags, so that locate_paragraph has a w:body to search.
std::string body(const std::string& inner) {
  return "<w:document><w:body>" + inner + "</w:body></w:document>";
}

// One paragraph with a double-quoted w14:paraId and a single run; the text defaults to empty.
std::string p(const std::string& id, const std::string& text = "") {
  return "<w:p w14:paraId=\"" + id + "\"><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// Collects the kind of every tag until next_xml_tag returns nothing, so an unterminated construct
// shows up as a shorter list.
std::vector<XmlTagKind> kinds(std::string_view text) {
  std::vector<XmlTagKind> out;
  TagScanner scanner{text};
  while (auto tag = next_xml_tag(scanner)) out.push_back(tag->kind);
  return out;
}

using K = XmlTagKind;

// The rows show that w:pPr and w:proofErr are Other despite their "w:p" prefix. A quoted value may
// hold ">" or the other quote mark, and tags inside comments or CDATA are skipped. "<!-->" and
// "<?>" still let the next tag be found. An unterminated comment, value or tag ends the scan, and
// a stray ">" is ignored.
TEST(TagScanner, ClassifiesAndSkips) {
  struct Case {
    std::string text;
    std::vector<XmlTagKind> expected;
  } cases[] = {
      {"<w:p><w:pPr/><w:proofErr/></w:p>", {K::ParagraphOpen, K::Other, K::Other, K::ParagraphClose}},
      {"<w:p/><w:p />", {K::ParagraphEmpty, K::ParagraphEmpty}},
      {"<w:p\tx='1'>", {K::ParagraphOpen}},
      {"<w:p a=\"x>y\"/>", {K::ParagraphEmpty}},
      {"<w:p a='\"'>", {K::ParagraphOpen}},
      {"<!-- <w:p> --><w:p>", {K::ParagraphOpen}},
      {"<![CDATA[<w:p>]]></w:p >", {K::ParagraphClose}},
      {"<?xml version='1.0'?><w:pPr>", {K::Other}},
      {"<!--><w:p/>", {K::ParagraphEmpty}},
      {"<?><w:p/>", {K::ParagraphEmpty}},
      {"<!-- unterminated <w:p>", {}},
      {"<w:p a=\"unterminated>", {}},
      {"<w:p", {}},
      {"</w:p", {}},
      {"</w:pPr></w:p>", {K::Other, K::ParagraphClose}},
      {"<w:p>>", {K::ParagraphOpen}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.expected) << c.text;
}

TEST(TagScanner, BodyStart) {
  // The offset is just past the opening tag: "<w:body>" is 8 bytes.
  EXPECT_EQ(find_body_start("<w:body><w:p/>"), 8u);
  // "<w:bodyPr/>" (11 bytes) is not w:body; adding "<w:body x='1'>" (14 bytes) gives 25.
  EXPECT_EQ(find_body_start("<w:bodyPr/><w:body x='1'>"), 25u);
  EXPECT_FALSE(find_body_start("<w:body/>").has_value());
  EXPECT_FALSE(find_body_start("<!-- <w:body> -->").has_value());
  EXPECT_FALSE(find_body_start("no tags").has_value());
}

// AA holds the text-box paragraph BB. Its range must run to AA's own closing tag, not BB's. The
// lookups "aa" and "cc" find "AA" and "CC", so id values compare without regard to case, and the
// single-quoted attribute is accepted.
TEST(LocateParagraph, Ranges) {
  const std::string nested = "<w:p w14:paraId=\"AA\"><w:r><w:txbxContent>" + p("BB") + "</w:txbxContent></w:r></w:p>";
  const std::string doc = body(p("11") + "<w:tbl><w:tr><w:tc>" + p("22") + "</w:tc></w:tr></w:tbl>" + nested +
                               "<w:p w14:paraId='CC'/>");
  struct Case {
    std::string id;
    std::string expected_text;
  } cases[] = {
      {"11", p("11")},
      {"22", p("22")},
      {"aa", nested},
      {"BB", p("BB")},
      {"cc", "<w:p w14:paraId='CC'/>"},
  };
  for (const Case& c : cases) {
    auto r = locate_paragraph(doc, c.id);
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
    // The range is half-open, so end - start is its length.
    EXPECT_EQ(doc.substr(r.value().start, r.value().end - r.value().start), c.expected_text) << c.id;
  }
}

// The rows show that a missing </w:body> means no body and that paragraphs after </w:body> are not
// searched. A duplicate counts even when one copy sits in a table. The attribute name is
// case-sensitive. A paragraph still open at </w:body> is reported as unclosed, and a "</w:body"
// inside a comment does not end the body.
TEST(LocateParagraph, Failures) {
  struct Case {
    std::string text;
    std::string id;
    std::string error;
  } cases[] = {
      {"<w:document>" + p("11") + "</w:document>", "11", "w:body not found"},
      {"<w:body>" + p("11"), "11", "w:body not found"},
      {body(p("11")), "12", "paragraph not found: paraId=12"},
      {body(p("11") + "<w:tbl><w:tc>" + p("11") + "</w:tc></w:tbl>"), "11", "duplicate paraId in document: paraId=11"},
      {body(p("11")) + p("22"), "22", "paragraph not found: paraId=22"},
      {body("<!-- " + p("11") + " -->"), "11", "paragraph not found: paraId=11"},
      {body("<![CDATA[" + p("11") + "]]>"), "11", "paragraph not found: paraId=11"},
      {body("<w:p W14:paraId=\"11\"/>"), "11", "paragraph not found: paraId=11"},
      {body("<w:p w14:paraid=\"11\"/>"), "11", "paragraph not found: paraId=11"},
      {"<w:body><w:p w14:paraId='11'><w:r></w:body>", "11", "unclosed paragraph: paraId=11"},
      {body("<!-- </w:body -->" + p("11")), "11", "paragraph not found: paraId=11"},
      {body(p("11")), "", "paragraph not found: paraId="},
  };
  for (const Case& c : cases) {
    auto r = locate_paragraph(c.text, c.id);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Spaces around "=", U+3000 before the quote, a newline between attributes and an unquoted value
// followed by a quoted one are all accepted forms. The last check shows that a prefix of the id
// does not match.
TEST(LocateParagraph, AttributeForms) {
  for (const std::string& tag : std::vector<std::string>{"<w:p w14:paraId = '0a1B'/>", "<w:p w14:paraId=\u3000\"0A1B\"/>",
                                "<w:p w14:paraId=0A1B w14:paraId=\"0a1b\"/>", "<w:p x=\"1\"\nw14:paraId='0A1B'>"}) {
    // An opening tag gets its </w:p>, so the paragraph is closed.
    const std::string doc = body(tag + (tag.ends_with("/>") ? "" : "</w:p>"));
    EXPECT_TRUE(locate_paragraph(doc, "0A1B").ok()) << tag;
  }
  EXPECT_FALSE(locate_paragraph(body("<w:p w14:paraId='0A1'/>"), "0A1B").ok());
}

// A nullopt result means the fragment is valid. Surrounding white space, U+3000 included, is
// allowed, and paragraphs nested in w:txbxContent do not count against the single top-level w:p.
// An unterminated tag yields no tags at all, so it fails the count test.
TEST(CheckFragment, Table) {
  struct Case {
    std::string fragment;
    std::optional<std::string> error;
  } cases[] = {
      {" <w:p/>\n", std::nullopt},
      {"<w:p><w:r><w:t>x</w:t></w:r></w:p>", std::nullopt},
      {"<w:p><w:txbxContent><w:p/></w:txbxContent></w:p>", std::nullopt},
      {"\u3000<w:p></w:p>\u3000", std::nullopt},
      {"<w:p/><w:p/>", "patch fragment must contain exactly one <w:p> element"},
      {"<w:p></w:p><!-- c -->", "patch fragment must end at the closing </w:p>"},
      {"<w:p/></w:p>", "unbalanced </w:p> in patch fragment"},
      {"<w:p>", "unclosed <w:p> in patch fragment"},
      {"<w:pPr/>", "patch fragment must be a single <w:p> element"},
      {"", "patch fragment must be a single <w:p> element"},
      {"text<w:p/>", "patch fragment must be a single <w:p> element"},
      {"<w:p w14:paraId=\"1\"", "patch fragment must contain exactly one <w:p> element"},
      {"<w:p/>tail", "patch fragment must end at the closing </w:p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_patch_fragment(c.fragment), c.error) << c.fragment;
}

// Each patch sees the output of the one before. This is why a later patch can address paragraph
// 44, which an earlier InsertAfter created. A nullopt anchor inserts at the start of the body and
// keeps the fragment's surrounding white space as given.
TEST(ApplyPatches, Edits) {
  const std::string doc = body(p("11", "a") + p("22", "b"));
  struct Case {
    std::vector<SessionPatch> patches;
    std::string expected;
  } cases[] = {
      {{Replace{"11", p("33", "c")}}, body(p("33", "c") + p("22", "b"))},
      {{Delete{"22"}}, body(p("11", "a"))},
      {{InsertAfter{std::nullopt, " <w:p/>\n"}}, body(" <w:p/>\n" + p("11", "a") + p("22", "b"))},
      {{InsertAfter{"11", "<w:p w14:paraId='44'/>"}}, body(p("11", "a") + "<w:p w14:paraId='44'/>" + p("22", "b"))},
      {{InsertAfter{"11", "<w:p w14:paraId='44'/>"}, Delete{"44"}}, doc},
      {{InsertAfter{"22", "<w:p w14:paraId='44'/>"}, Replace{"44", p("55")}}, body(p("11", "a") + p("22", "b") + p("55"))},
  };
  for (const Case& c : cases) {
    auto r = apply_patches(doc, c.patches);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), c.expected);
  }
}

// With a self-closing anchor, the new paragraph goes right after its "/>".
TEST(ApplyPatches, InsertAfterEmptyElementAnchor) {
  const std::string doc = body("<w:p w14:paraId='11'/>");
  auto r = apply_patches(doc, {InsertAfter{"11", "<w:p/>"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), body("<w:p w14:paraId='11'/><w:p/>"));
}

// Only the paragraph is removed; no replacement paragraph is put into the emptied cell.
TEST(ApplyPatches, DeleteLastParagraphOfCellLeavesCellEmpty) {
  const std::string doc = body("<w:tbl><w:tc>" + p("11") + "</w:tc></w:tbl>");
  auto r = apply_patches(doc, {Delete{"11"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), body("<w:tbl><w:tc></w:tc></w:tbl>"));
}

// The second Delete fails because the first already removed 11. Fragments are checked before the
// anchor is looked up, so an invalid fragment is reported even when its anchor 99 is missing.
TEST(ApplyPatches, FirstFailureWins) {
  const std::string doc = body(p("11"));
  struct Case {
    std::vector<SessionPatch> patches;
    std::string error;
  } cases[] = {
      {{Delete{"11"}, Delete{"11"}}, "paragraph not found: paraId=11"},
      {{Replace{"99", "<w:pPr/>"}}, "patch fragment must be a single <w:p> element"},
      {{Replace{"99", "<w:p/>"}}, "paragraph not found: paraId=99"},
      {{InsertAfter{"99", "<w:p/><w:p/>"}}, "patch fragment must contain exactly one <w:p> element"},
  };
  for (const Case& c : cases) {
    auto r = apply_patches(doc, c.patches);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // An InsertAfter with no anchor still needs a w:body to insert into.
  auto r = apply_patches("<w:document/>", {InsertAfter{std::nullopt, "<w:p/>"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "w:body not found");
}

}  // namespace
}  // namespace document_session
