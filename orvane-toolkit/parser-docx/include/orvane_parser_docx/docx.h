// Paragraph text of Word documents (.docx).
//
// Reads only "word/document.xml": one block per non-empty paragraph, in
// document order, no headings and no pages. Blocking; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvane_parsers/parsed.h"

namespace orvane {

Result<std::vector<ParsedBlock>> parse_docx(const std::string& path);
std::vector<ParsedBlock> docx_paragraph_blocks(std::string_view xml);

}  // namespace orvane
