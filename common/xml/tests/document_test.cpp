/*
 * Parses small XML texts with Document::parse and checks the resulting tree: namespace handles and
 * attribute lookup, byte ranges against the source text, node numbering in document order with
 * subtree ends, joining of adjacent text, and the error messages for malformed input, nesting
 * depth and node count.
 */
#include "kovo_xml/document.h"

#include <gtest/gtest.h>

#include <string>

namespace kovo::xml {
namespace {

TEST(XmlDocument, ResolvesNamespacesAndKeepsByteRanges) {
  const std::string text =
      "<?xml version='1.0'?><r:root xmlns:r='urn:r' xmlns:q='urn:q' q:a='1' b='2'>"
      "<r:child>x &amp; y</r:child><q:empty/></r:root>";
  auto parsed = Document::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Document& doc = parsed.value();
  const NsId r = doc.find_namespace("urn:r");
  const NsId q = doc.find_namespace("urn:q");
  EXPECT_EQ(doc.find_namespace("urn:none"), kUnknownNamespace);
  const NodeId root = doc.root();
  EXPECT_TRUE(doc.is_element(root, r, "root"));
  EXPECT_EQ(doc.attribute(root, q, "a").value(), "1");
  // The unprefixed attribute b has no namespace, while q:a is found only under q or by local name
  // alone.
  EXPECT_EQ(doc.attribute(root, kNoNamespace, "b").value(), "2");
  EXPECT_FALSE(doc.attribute(root, kNoNamespace, "a").has_value());
  EXPECT_EQ(doc.attribute_by_local_name(root, "a").value(), "1");

  const NodeId child = doc.first_child_element(root, r, "child");
  ASSERT_NE(child, kNoNode);
  EXPECT_EQ(doc.text(doc.first_child(child)), "x & y");
  const ByteRange cr = doc.byte_range(child);
  // The byte range covers the raw source, so the entity stays written as "&amp;" while the text
  // node holds the decoded "x & y".
  EXPECT_EQ(text.substr(cr.begin, cr.end - cr.begin), "<r:child>x &amp; y</r:child>");

  const NodeId empty = doc.next_element_sibling(child);
  EXPECT_TRUE(doc.is_element(empty, q, "empty"));
  const ByteRange er = doc.byte_range(empty);
  EXPECT_EQ(text.substr(er.begin, er.end - er.begin), "<q:empty/>");
  const ByteRange rr = doc.byte_range(root);
  // The root's end tag closes the text, so its range ends at the last byte.
  EXPECT_EQ(rr.end, text.size());
  EXPECT_EQ(text[rr.begin], '<');
  EXPECT_EQ(text.substr(rr.begin, 7), "<r:root");
}

TEST(XmlDocument, NodesAreInDocumentOrderWithSubtreeEnds) {
  auto parsed = Document::parse("<a><b><c/>t</b><d/></a>");
  ASSERT_TRUE(parsed.ok());
  const Document& doc = parsed.value();
  // Numbers follow document order: a=0, b=1, c=2, text t=3, d=4; b covers c and t, so
  // subtree_end(1) is 4.
  ASSERT_EQ(doc.size(), 5u);  // a b c t d
  EXPECT_EQ(doc.local_name(1), "b");
  EXPECT_EQ(doc.subtree_end(1), 4u);
  EXPECT_EQ(doc.kind(3), NodeKind::Text);
  EXPECT_EQ(doc.parent(4), 0u);
  EXPECT_TRUE(doc.is_descendant(2, 0));
  // d is 4, and 4 is not below subtree_end(1) = 4, so d is not under b.
  EXPECT_FALSE(doc.is_descendant(4, 1));
  EXPECT_EQ(doc.find_ancestor(2, kNoNamespace, "a"), 0u);
  EXPECT_EQ(doc.find_descendant(0, kNoNamespace, "d"), 4u);
}

TEST(XmlDocument, FaultsAreReportedWithPosition) {
  struct Case { std::string text; std::string needle; };
  // Each case needs only to contain its needle: expat's own messages for a mismatch or unfinished
  // text, the session's for a document type, and the position suffix every fault carries.
  const Case cases[] = {
      {"<a><b></a>", "mismatched tag"},
      {"<!DOCTYPE a [<!ENTITY x 'y'>]><a/>", "document type declarations are not allowed"},
      {"<a>", "no element found"},
      {"", "XML error"},
      {"<a><b/>", "line 1"},
  };
  for (const auto& c : cases) {
    auto parsed = Document::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error().find(c.needle), std::string::npos) << parsed.error();
  }
}

TEST(XmlDocument, DepthCapIsAnXmlError) {
  std::string deep;
  // 100000 levels are far past the default 256, so the parse stops at the 257th start tag.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  auto parsed = Document::parse(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("nested deeper than 256 levels"), std::string::npos);

  ParseLimits limits;
  limits.max_depth = 3;
  // With max_depth 3 three levels parse and a fourth is refused.
  EXPECT_TRUE(Document::parse("<a><b><c/></b></a>", limits).ok());
  EXPECT_FALSE(Document::parse("<a><b><c><d/></c></b></a>", limits).ok());
}

TEST(XmlDocument, NodeLimitIsAnXmlError) {
  ParseLimits limits;
  limits.max_nodes = 3;
  // a, b and c are three nodes and fit; d would be the fourth.
  EXPECT_TRUE(Document::parse("<a><b/><c/></a>", limits).ok());
  auto parsed = Document::parse("<a><b/><c/><d/></a>", limits);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("too many nodes"), std::string::npos);
}

TEST(XmlDocument, AdjacentTextPiecesFormOneNode) {
  // Plain text, a CDATA section and a character reference arrive as separate pieces but form one
  // text node, so the tree has just a and that text.
  auto parsed = Document::parse("<a>x<![CDATA[<y>]]>&#x41;z</a>");
  ASSERT_TRUE(parsed.ok());
  const Document& doc = parsed.value();
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.text(1), "x<y>Az");
}

}  // namespace
}  // namespace kovo::xml
