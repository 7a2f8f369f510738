// Paragraph text of Word documents (.docx).
//
// Reads only "word/document.xml": one block per non-empty paragraph, in
// document order, no headings and no pages. Blocking; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovo_fs/regular_file.h"
#include "kovo_zip/archive.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

Result<std::vector<ParsedBlock>> parse_docx(const std::string& path);
// The same over a file already open, read from its first byte.
Result<std::vector<ParsedBlock>> parse_docx(const kovo::fs::File& file);
// The same over an opened package; the text-budget error beyond
// kMaxExtractedTextBytes, Parse "docx: " + the part-cap text beyond
// kMaxTextPartBytes.
Result<std::vector<ParsedBlock>> parse_docx_package(kovo::zip::Archive& package);
// With a budget, the walk stops once the text kept would not fit in it.
std::vector<ParsedBlock> docx_paragraph_blocks(std::string_view xml, TextBudget* budget = nullptr);

}  // namespace orvane
