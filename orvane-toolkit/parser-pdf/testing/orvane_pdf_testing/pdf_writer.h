// Test support: minimal PDF files with one text line per line of each
// page's text (Helvetica, ASCII only), readable by any PDF text extractor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orvane::testing {

// A minimal PDF with one page per entry of `pages` (empty: a page without text).
inline std::string make_pdf(const std::vector<std::string>& pages) {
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

}  // namespace orvane::testing
