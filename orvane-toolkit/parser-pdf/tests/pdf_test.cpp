#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "orvane_parser_pdf/pdf.h"

namespace orvane {
namespace {

// A minimal PDF with one page per entry of `pages` (empty: a page without text).
std::string make_pdf(const std::vector<std::string>& pages) {
  std::vector<std::string> objects;
  const std::size_t n = pages.size();
  std::string kids;
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(5 + 2 * i) + " 0 R >>");
    std::string stream;
    int y = 250;
    for (std::size_t start = 0; start <= pages[i].size() && !pages[i].empty();) {
      std::size_t end = pages[i].find('\n', start);
      if (end == std::string::npos) end = pages[i].size();
      stream += "BT /F1 12 Tf 20 " + std::to_string(y) + " Td (" + pages[i].substr(start, end - start) + ") Tj ET\n";
      y -= 60;
      start = end + 1;
    }
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

std::filesystem::path write(const std::string& name, const std::string& bytes) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-pdf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

TEST(PdfText, FormFeedsNumberPages) {
  auto blocks = pdf_text_to_blocks("A\f\fB");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].page, 1u);
  EXPECT_EQ(blocks[1].page, 3u);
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
  EXPECT_TRUE(parse_pdf(write("blank.pdf", make_pdf({"", ""})).string()).value().empty());
}

TEST(ParsePdf, Errors) {
  auto missing = parse_pdf("/nowhere/missing.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
  auto junk = parse_pdf(write("junk.pdf", "this is not a pdf").string());
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().show().rfind("parse: pdf: ", 0), 0u);
}

class FailingEngine : public PdfEngine {
 public:
  std::string_view name() const override { return "pdfium"; }
  Result<std::vector<std::string>> page_texts(const std::string&) override { return CoreError::other("cannot bind"); }
};

class PageEngine : public PdfEngine {
 public:
  std::string_view name() const override { return "pdfium"; }
  Result<std::vector<std::string>> page_texts(const std::string&) override {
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
  set_pdf_engine(nullptr);
}

}  // namespace
}  // namespace orvane
