/*
 * Tests the text splitting and parse_pdf against PDFs built by make_pdf. Pages are numbered by
 * form feeds, and blank pages and blank text give no blocks. Errors keep their kind and their
 * "parse: pdf: " prefix. An engine installed with set_pdf_engine is asked first, and the built-in
 * extractor reads the file when that engine returns an error. Each test that installs an engine
 * clears it again with set_pdf_engine(nullptr).
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "orvane_parser_pdf/pdf.h"
#include "orvane_pdf_testing/pdf_writer.h"

namespace orvane {
namespace {

using testing::make_pdf;

// Files go under a directory named after the process id, so parallel test processes never share
// one; the full path is returned for parse_pdf.
std::filesystem::path write(const std::string& name, const std::string& bytes) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-pdf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

TEST(PdfText, FormFeedsNumberPages) {
  // Each form feed advances the page count, so "B" after two of them is on page 3, and the empty
  // page 2 yields no block.
  auto blocks = pdf_text_to_blocks("A\f\fB");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].page, 1u);
  EXPECT_EQ(blocks[1].page, 3u);
  // Two blank lines in a row split blocks, but "\r\n\r\n" leaves one block, and a text of ASCII
  // and ideographic spaces gives nothing.
  EXPECT_EQ(pdf_text_to_blocks("甲\n\n\n乙").size(), 2u);
  EXPECT_EQ(pdf_text_to_blocks("甲\r\n\r\n乙").size(), 1u);
  EXPECT_TRUE(pdf_text_to_blocks(" 　 ").empty());
}

TEST(ParsePdf, PagesWithoutTextGiveNoBlocks) {
  auto path = write("three.pdf", make_pdf({"First page", "", "Third page"}));
  auto blocks = parse_pdf(path.string());
  ASSERT_TRUE(blocks) << blocks.error().show();
  ASSERT_EQ(blocks.value().size(), 2u);
  EXPECT_EQ(blocks.value()[0].text, "First page");
  EXPECT_EQ(blocks.value()[0].page, 1u);
  EXPECT_EQ(blocks.value()[1].page, 3u);
  // When every page is empty, the result is still a success, holding no blocks.
  EXPECT_TRUE(parse_pdf(write("blank.pdf", make_pdf({"", ""})).string()).value().empty());
}

TEST(ParsePdf, Errors) {
  auto missing = parse_pdf("/nowhere/missing.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
  auto junk = parse_pdf(write("junk.pdf", "this is not a pdf").string());
  ASSERT_FALSE(junk);
  // rfind at position 0 is a prefix test: the error text must begin with "parse: pdf: ".
  EXPECT_EQ(junk.error().show().rfind("parse: pdf: ", 0), 0u);
}

class FailingEngine : public PdfEngine {
 public:
  std::string_view name() const override { return "pdfium"; }
  // The error from this engine is what sends parse_pdf to its fallback in the test below.
  Result<std::vector<std::string>> page_texts(const kovo::fs::File&) override { return CoreError::other("cannot bind"); }
};

class PageEngine : public PdfEngine {
 public:
  std::string_view name() const override { return "pdfium"; }
  Result<std::vector<std::string>> page_texts(const kovo::fs::File&) override {
    // The file is ignored; page 1 splits at its blank line into two blocks and page 2 is empty, so
    // three blocks result, the last on page 3.
    return std::vector<std::string>{"甲\n\n乙", "", "丙"};
  }
};

TEST(ParsePdf, InstalledEngineAndItsFallback) {
  auto path = write("engine.pdf", make_pdf({"Fallback text"}));
  set_pdf_engine(std::make_shared<PageEngine>());
  auto paged = parse_pdf(path.string()).value();
  ASSERT_EQ(paged.size(), 3u);
  EXPECT_EQ(paged[2].page, 3u);
  set_pdf_engine(std::make_shared<FailingEngine>());
  auto fallback = parse_pdf(path.string()).value();
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].text, "Fallback text");
  // Cleared so that later tests do not run with this engine.
  set_pdf_engine(nullptr);
}

}  // namespace
}  // namespace orvane
