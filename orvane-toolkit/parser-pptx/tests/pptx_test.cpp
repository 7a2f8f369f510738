/*
 * Builds small packages with the test zip writer and checks parse_pptx end to end. It covers
 * number order, ordinal labels, placeholder filtering in notes and encrypted parts. It also checks
 * the text rules of pptx_slide_text and the parsing of pptx_slide_number.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "orvane_parser_pptx/pptx.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

// Wraps the given paragraphs in one shape's txBody; para makes a paragraph with a single run.
std::string slide(const std::string& paragraphs) {
  return "<p:sld xmlns:p=\"urn:p\" xmlns:a=\"urn:a\"><p:cSld><p:spTree><p:sp><p:txBody>" + paragraphs +
         "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}
std::string para(const std::string& text) { return "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>"; }

TEST(Pptx, SlidesInNumberOrderWithNotes) {
  auto path = testing::temp_file("deck.pptx");
  const std::string notes =
      "<p:notes xmlns:p=\"urn:p\" xmlns:a=\"urn:a\"><p:cSld><p:spTree>"
      "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/></p:nvPr></p:nvSpPr><p:txBody>" + para("補足") + "</p:txBody></p:sp>"
      "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr><p:txBody>" + para("2") + "</p:txBody></p:sp>"
      "</p:spTree></p:cSld></p:notes>";
  // Entries are written out of order. slide2 has no text and gives no block but still takes
  // position 2, so slide10 becomes Slide 3, page 3. Its notes keep the body text and drop the 2 in
  // the sldNum shape.
  ASSERT_TRUE(testing::write_zip(path, {{"ppt/slides/slide10.xml", slide(para("十"))},
                                        {"ppt/slides/slide1.xml", slide(para("甲") + para("乙"))},
                                        {"ppt/slides/slide2.xml", slide("")},
                                        {"ppt/notesSlides/notesSlide10.xml", notes}}));
  auto blocks = parse_pptx(path.string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 3u);
  EXPECT_EQ(blocks.value()[0].text, "甲\n乙");
  EXPECT_EQ(blocks.value()[0].heading_path, std::vector<std::string>{"Slide 1"});
  EXPECT_EQ(blocks.value()[1].text, "十");
  EXPECT_EQ(blocks.value()[1].page, 3u);
  EXPECT_EQ(blocks.value()[2].text, "補足");
  EXPECT_EQ(blocks.value()[2].heading_path, (std::vector<std::string>{"Slide 3", "Notes"}));
}

TEST(Pptx, EncryptedSlidePartsAreLeftOut) {
  auto path = testing::temp_file("locked.pptx");
  // The last argument names the entries written encrypted; slide2 is dropped before numbering, so
  // slide3 is labelled Slide 2.
  ASSERT_TRUE(testing::write_zip(path,
                                 {{"ppt/slides/slide1.xml", slide(para("一"))},
                                  {"ppt/slides/slide2.xml", slide(para("秘"))},
                                  {"ppt/slides/slide3.xml", slide(para("三"))}},
                                 {"ppt/slides/slide2.xml"}));
  auto blocks = parse_pptx(path.string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 2u);
  EXPECT_EQ(blocks.value()[1].text, "三");
  EXPECT_EQ(blocks.value()[1].heading_path, std::vector<std::string>{"Slide 2"});
}

TEST(Pptx, TextRulesAndErrors) {
  // The line break adds nothing and the spaces around the reference are not kept, giving A&BC.
  EXPECT_EQ(pptx_slide_text(slide("<a:p><a:r><a:t>A &amp; B</a:t></a:r><a:br/><a:r><a:t>C</a:t></a:r></a:p>")), "A&BC");
  EXPECT_EQ(pptx_slide_number("ppt/slides/slide7.xml"), 7u);
  EXPECT_FALSE(pptx_slide_number("ppt/slides/slideA.xml"));
  auto plain = testing::temp_file("plain.pptx");
  { std::ofstream(plain) << "no zip"; }
  // A file that is not a ZIP yields a Parse error whose text starts with zip:.
  EXPECT_EQ(parse_pptx(plain.string()).error().show().rfind("parse: zip: ", 0), 0u);
  auto empty = testing::temp_file("empty.pptx");
  ASSERT_TRUE(testing::write_zip(empty, {{"ppt/slides/slide1.xml", slide("")}}));
  // A slide without text gives an empty success, not an error.
  EXPECT_TRUE(parse_pptx(empty.string()).value().empty());
}

}  // namespace
}  // namespace orvane
