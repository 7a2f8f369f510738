// Entry points of the Word document model.
//
// A parse is synchronous, keeps no state between calls and touches no file
// except the .docx it is given; any number of parses may run at once on
// different threads. The result is the whole document or one error text,
// never a partial document.
//
//   ooxml_parser::ParseOptions options;
//   options.include_comments = true;
//   auto parsed = ooxml_parser::parse_ooxml_package(flat_opc_text, options);
//   if (!parsed.ok()) log(parsed.error);
//   for (const auto& p : parsed.document->paragraphs) use(p.text);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ooxml_parser/document.h"

namespace ooxml_parser {

struct ParseOptions {
  // Flat OPC only: read theme, styles and notes, give paragraphs styled runs
  // and append footnote and endnote paragraphs.
  bool read_notes_and_theme = false;
  bool include_comments = false;
  bool include_revisions = false;
};

struct ParseResult {
  std::optional<OoxmlDocument> document;
  std::string error;  // set exactly when document is absent
  bool ok() const { return document.has_value(); }
};

// A Flat OPC package (root pkg:package), or the bare XML of a document part.
ParseResult parse_ooxml_package(std::string_view text, const ParseOptions& options);

// A .docx archive. Only a regular file is read; notes, theme and styled runs
// are never produced, whatever read_notes_and_theme says.
ParseResult parse_docx_file(const std::filesystem::path& path, const ParseOptions& options);

}  // namespace ooxml_parser
