// Fixtures built in code: WordprocessingML snippets, a Flat OPC package
// builder and a .docx writer on libzip.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ooxml_parser/document.h"
#include "ooxml_parser/parse.h"

namespace ooxml_test {

// Namespace declarations of the usual prefixes (w, w14, w15, mc, r, wp, a, v, o).
extern const char* const kNamespaces;

// <w:document ...><w:body>{body}</w:body></w:document>
std::string document_xml(const std::string& body);
// A w:p with optional attributes written inside the start tag.
std::string p(const std::string& inner, const std::string& attrs = "");
// A w:r holding one w:t (xml:space preserve).
std::string r(const std::string& text, const std::string& rpr = "");

class PackageBuilder {
 public:
  PackageBuilder& body(const std::string& body_xml);
  // Part name with the leading slash, as in Flat OPC ("/word/styles.xml").
  PackageBuilder& part(const std::string& name, const std::string& xml);
  std::string flat_opc() const;
  void write_docx(const std::filesystem::path& path) const;

 private:
  std::vector<std::pair<std::string, std::string>> parts_;
};

// Parses a bare body through the Flat OPC entry point.
ooxml_parser::OoxmlDocument parse_body(const std::string& body, const ooxml_parser::ParseOptions& options = {});

// Scratch folder removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ooxml_test
