// Markdown, plain text and spreadsheet extraction.
//
// Thread safety: pure functions; calls on different files may run in
// parallel. parse_spreadsheet blocks on file access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvane_parsers/parsed.h"

namespace orvane {

// CommonMark without extensions; blocks run between headings, list ends and
// the end of the text, each carrying the titles of the headings above it.
std::vector<ParsedBlock> parse_markdown(std::string_view text);

// Byte-order mark, else UTF-8, else Shift_JIS (code page 932); blocks at
// blank lines. Never fails.
std::vector<ParsedBlock> parse_plain_text_file(std::string_view bytes);

// An Office Open XML workbook: each sheet as blocks of at most 20 data rows
// repeating the header row. Parse "xlsx: ..." errors.
Result<std::vector<ParsedBlock>> parse_spreadsheet(const std::string& path);
std::vector<ParsedBlock> sheet_row_blocks(std::string_view sheet_name,
                                          const std::vector<std::vector<std::string>>& rows);
// The text of a numeric cell: whole values below 1e15 as integers, others in
// the shortest round-trip decimal form without exponent.
std::string format_cell_number(double value, bool whole_number_rule);

}  // namespace orvane
