/*
 * Checks that footnote and endnote parts become paragraphs after the body, but only when
 * read_notes_and_theme is set. Separator-type notes and the note typed "normal" add no paragraphs.
 * Offsets and scopes are recorded per note, and a malformed notes part fails the whole parse.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

namespace ooxml_parser {
namespace {

using ooxml_test::p;
using ooxml_test::PackageBuilder;
using ooxml_test::r;

// Wraps the note elements in a w:footnotes or w:endnotes root that carries the fixture namespaces.
std::string notes(const char* root, const std::string& inner) {
  return std::string("<w:") + root + ooxml_test::kNamespaces + ">" + inner + "</w:" + root + ">";
}

TEST(Notes, NumberingOffsetsAndScopes) {
  const std::string footnotes = notes(
      "footnotes",
      "<w:footnote w:type=\"separator\" w:id=\"-1\">" + p(r("sep")) + "</w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\">" + p(r("cont")) + "</w:footnote>"
      "<w:footnote w:type=\"normal\" w:id=\"5\">" + p(r("skipped")) + "</w:footnote>"
      "<w:footnote w:type=\" \" w:id=\"1\">" + p(r("abc"), "w14:paraId=\"1A2B3C4D\"") + "</w:footnote>"
      "<w:footnote w:id=\"2\">" + p(r("de") + "<w:del><w:r><w:delText>x</w:delText></w:r></w:del>", "w14:paraId=\"+1A\"") +
      "<w:tbl><w:tr><w:tc>" + p(r("t"), "w14:paraId=\"-1\"") + "</w:tc></w:tr></w:tbl></w:footnote>");
  const std::string endnotes = notes("endnotes", "<w:endnote w:id=\"1\">" + p(r("end")) + "</w:endnote>");
  ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = parse_ooxml_package(PackageBuilder()
                                        .body(p(r("body")))
                                        .part("/word/footnotes.xml", footnotes)
                                        .part("/word/endnotes.xml", endnotes)
                                        .flat_opc(),
                                    options);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const auto& ps = parsed.document->paragraphs;
  // Five paragraphs in all: the body, "abc", "de", the table cell inside footnote 2, and the
  // endnote. Each "\r" paragraph end counts in the offsets, so "abc\r" spans 0 to 4 and footnote 2
  // starts at 4.
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_EQ(ps[1].text, "abc\r");
  EXPECT_EQ(ps[1].revision_applied_text, "abc");
  EXPECT_EQ(ps[1].start, 0u);
  EXPECT_EQ(ps[1].end, 4u);
  // paraId is read as hexadecimal: 1A2B3C4D gives 439041101, and "+1A" gives 26, while "-1" gives
  // no id at all.
  EXPECT_EQ(ps[1].para_id, 439041101);
  EXPECT_EQ(ps[1].numbering_scope, (NumberingScope{"footnote-1", "footnote", "", 1}));
  EXPECT_EQ(ps[2].start, 4u);
  EXPECT_EQ(ps[2].text, "de\r");
  EXPECT_EQ(ps[2].para_id, 26);
  EXPECT_EQ(ps[2].deleted_runs->size(), 1u);
  EXPECT_EQ(ps[2].numbering_scope.id, "footnote-2");
  EXPECT_TRUE(ps[3].with_in_table);
  EXPECT_FALSE(ps[3].para_id);
  // Offsets restart at 0 in the endnotes, and each note gets its own scope named after its kind
  // and id.
  EXPECT_EQ(ps[4].start, 0u);
  EXPECT_EQ(ps[4].numbering_scope, (NumberingScope{"endnote-1", "endnote", "", 1}));

  // Without read_notes_and_theme the same package yields only the body paragraph.
  auto without = parse_ooxml_package(
      PackageBuilder().body(p(r("body"))).part("/word/footnotes.xml", footnotes).flat_opc(), ParseOptions{});
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without.document->paragraphs.size(), 1u);
}

TEST(Notes, MalformedNotesPartFailsTheParse) {
  ParseOptions options;
  options.read_notes_and_theme = true;
  auto parsed = parse_ooxml_package(
      PackageBuilder().body(p(r("x"))).part("/word/footnotes.xml", "<w:footnotes><a></w:footnotes>").flat_opc(),
      options);
  EXPECT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error.find("XML error"), std::string::npos);
}

}  // namespace
}  // namespace ooxml_parser
