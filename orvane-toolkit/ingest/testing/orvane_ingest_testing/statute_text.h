// Test support: the articles of an e-Gov statute XML file as plain text, one
// article per paragraph block ("（caption）\n第N条　sentences\n２　...").
#pragma once

#include <string>
#include <string_view>

#include "kovo_xml/document.h"

namespace orvane::testing {

// Joins the text nodes inside n's subtree, which node ids lay out as the range n+1 to
// subtree_end(n). Whitespace-only nodes such as indentation are dropped, and other text nodes are
// kept whole. A missing node gives an empty string, so callers can pass child_named results
// straight in.
inline std::string element_text(const kovo::xml::Document& doc, kovo::xml::NodeId n) {
  std::string out;
  if (n == kovo::xml::kNoNode) return out;
  for (kovo::xml::NodeId i = n + 1; i < doc.subtree_end(n); ++i)
    if (!doc.is_element(i) && doc.text(i).find_first_not_of(" \t\r\n") != std::string_view::npos) out += doc.text(i);
  return out;
}

inline kovo::xml::NodeId child_named(const kovo::xml::Document& doc, kovo::xml::NodeId n, std::string_view local) {
  for (auto c = doc.first_element_child(n); c != kovo::xml::kNoNode; c = doc.next_element_sibling(c))
    if (doc.local_name(c) == local) return c;
  return kovo::xml::kNoNode;
}

// Empty when the XML does not parse.
inline std::string statute_articles_text(std::string_view xml) {
  auto parsed = kovo::xml::Document::parse(xml);
  if (!parsed.ok()) return {};
  const auto& doc = parsed.value();
  auto main = kovo::xml::kNoNode;
  // Only the first MainProvision in document order is read, and an XML without one also gives an
  // empty string.
  for (kovo::xml::NodeId n = 0; n < doc.size() && main == kovo::xml::kNoNode; ++n)
    if (doc.is_element(n) && doc.local_name(n) == "MainProvision") main = n;
  if (main == kovo::xml::kNoNode) return {};
  std::string out;
  for (kovo::xml::NodeId a = main; a < doc.subtree_end(main); ++a) {
    if (!doc.is_element(a) || doc.local_name(a) != "Article") continue;
    // Articles are separated by a blank line, so each article forms one paragraph block.
    if (!out.empty()) out += "\n\n";
    if (auto caption = child_named(doc, a, "ArticleCaption"); caption != kovo::xml::kNoNode)
      out += element_text(doc, caption) + "\n";
    std::string label = element_text(doc, child_named(doc, a, "ArticleTitle"));
    bool first = true;
    for (auto p = doc.first_element_child(a); p != kovo::xml::kNoNode; p = doc.next_element_sibling(p)) {
      if (doc.local_name(p) != "Paragraph") continue;
      if (!first) out += "\n";
      // The first paragraph is labelled with the article title, e.g. 第三条, and later ones with
      // their own number, e.g. ２, each followed by an ideographic space.
      std::string num = first ? label : element_text(doc, child_named(doc, p, "ParagraphNum"));
      out += num + "　" + element_text(doc, child_named(doc, p, "ParagraphSentence"));
      for (auto item = doc.first_element_child(p); item != kovo::xml::kNoNode; item = doc.next_element_sibling(item))
        if (doc.local_name(item) == "Item")
          out += "\n" + element_text(doc, child_named(doc, item, "ItemTitle")) + "　" +
                 element_text(doc, child_named(doc, item, "ItemSentence"));
      first = false;
    }
    // Jumps to the last node of the article's subtree so the loop's increment resumes at the node
    // after the article.
    a = doc.subtree_end(a) - 1;
  }
  return out;
}

}  // namespace orvane::testing
