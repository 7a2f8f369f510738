/*
 * Builds test inputs in code. String helpers wrap markup into w:document, w:p and w:r elements.
 * PackageBuilder collects named parts in call order and emits them either as one Flat OPC XML
 * string or as a .docx ZIP archive through libzip. parse_body runs a bare body through the Flat
 * OPC entry point, and TempDir gives each instance its own scratch folder under the system temp
 * directory.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>

namespace ooxml_test {

// Each declaration begins with a space so the string can follow an element name directly.
const char* const kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

std::string document_xml(const std::string& body) {
  return std::string("<w:document") + kNamespaces + "><w:body>" + body + "</w:body></w:document>";
}

std::string p(const std::string& inner, const std::string& attrs) {
  return "<w:p" + (attrs.empty() ? std::string() : " " + attrs) + ">" + inner + "</w:p>";
}

std::string r(const std::string& text, const std::string& rpr) {
  // Text and run properties are pasted verbatim, so callers supply markup that is already escaped.
  return "<w:r>" + (rpr.empty() ? std::string() : "<w:rPr>" + rpr + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

PackageBuilder& PackageBuilder::body(const std::string& body_xml) {
  return part("/word/document.xml", document_xml(body_xml));
}

PackageBuilder& PackageBuilder::part(const std::string& name, const std::string& xml) {
  // Parts are appended and never replaced: adding a name twice puts both copies in the output.
  parts_.emplace_back(name, xml);
  return *this;
}

std::string PackageBuilder::flat_opc() const {
  std::string out =
      "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
      "<pkg:package xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\">";
  for (const auto& [name, xml] : parts_) {
    // Every part is labeled application/xml, and its markup is embedded as is inside pkg:xmlData.
    out += "<pkg:part pkg:name=\"" + name + "\" pkg:contentType=\"application/xml\"><pkg:xmlData>" + xml +
           "</pkg:xmlData></pkg:part>";
  }
  out += "</pkg:package>";
  return out;
}

void PackageBuilder::write_docx(const std::filesystem::path& path) const {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // ASSERT in a void function returns early on failure, leaving the archive unwritten.
  ASSERT_NE(za, nullptr);
  for (const auto& [name, xml] : parts_) {
    // Entries of a .docx carry no leading slash.
    const std::string entry = name.substr(1);
    // With freep 0 libzip does not take ownership, so the strings in parts_ must outlive
    // zip_close, which reads them.
    zip_source_t* src = zip_source_buffer(za, xml.data(), xml.size(), 0);
    ASSERT_GE(zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

ooxml_parser::OoxmlDocument parse_body(const std::string& body, const ooxml_parser::ParseOptions& options) {
  auto result = ooxml_parser::parse_ooxml_package(PackageBuilder().body(body).flat_opc(), options);
  EXPECT_TRUE(result.ok()) << result.error;
  // On failure the test is marked failed, but an empty document comes back so later checks still
  // run.
  return result.document.value_or(ooxml_parser::OoxmlDocument{});
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("ooxml_parser_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ooxml_test
