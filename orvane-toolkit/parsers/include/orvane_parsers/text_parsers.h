// Markdown, plain text and spreadsheet extraction.
//
// Thread safety: pure functions; calls on different files may run in
// parallel. parse_spreadsheet blocks on file access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovo_fs/regular_file.h"
#include "kovo_zip/archive.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

// CommonMark without extensions; blocks run between headings, list ends and
// the end of the text, each carrying the titles of the headings above it.
std::vector<ParsedBlock> parse_markdown(std::string_view text);
// The same within the budget of one file: more than `text_limit` bytes of
// block text and copied headings give the text-budget error; a parse whose
// tree needs more than `tree_limit` bytes is abandoned with Parse
// "markdown: the parsed document needs more than <limit> MiB, the limit for
// one file".
inline constexpr std::uint64_t kMaxMarkdownTreeBytes = std::uint64_t{192} << 20;
Result<std::vector<ParsedBlock>> parse_markdown_within_budget(std::string_view text,
                                                              std::uint64_t text_limit = kMaxExtractedTextBytes,
                                                              std::uint64_t tree_limit = kMaxMarkdownTreeBytes);

// Byte-order mark, else UTF-8, else Shift_JIS (code page 932); blocks at
// blank lines. Never fails.
std::vector<ParsedBlock> parse_plain_text_file(std::string_view bytes);
// The same over a file, read in pieces so that only the text kept is held
// (twice without a byte-order mark: first to choose the encoding). Io with
// the system's text; the text-budget error beyond kMaxExtractedTextBytes.
Result<std::vector<ParsedBlock>> parse_plain_text_path(const std::string& path);
// The same over a file already open, read from its first byte.
Result<std::vector<ParsedBlock>> parse_plain_text(const kovo::fs::File& file);
// parse_plain_text_file decoded in pieces of `piece` bytes, as a file is
// read: the result does not depend on where the pieces end.
std::vector<ParsedBlock> parse_plain_text_pieces(std::string_view bytes, std::size_t piece);

// An Office Open XML workbook: each sheet as blocks of at most 20 data rows
// repeating the header row. Parse "xlsx: ..." errors.
Result<std::vector<ParsedBlock>> parse_spreadsheet(const std::string& path);
// The same over a file already open; `name` (its path) tells the format.
Result<std::vector<ParsedBlock>> parse_spreadsheet(const kovo::fs::File& file, std::string_view name);
// The same over an opened package (`ooxml`: the name said .xlsx, .xlsm or
// .xlam), each part read as a stream. The text-budget error beyond
// kMaxExtractedTextBytes of cell and rendered text, chunk_budget_exceeded()
// beyond kMaxChunksPerFile blocks, Parse "xlsx: " + the part-cap text beyond
// kMaxSheetPartBytes, and Parse "xlsx: <part>: <reason>" for a part that is
// present but cannot be read or does not parse. A sheet whose part is
// missing gives no blocks.
Result<std::vector<ParsedBlock>> parse_spreadsheet_package(kovo::zip::Archive& archive, bool ooxml);
std::vector<ParsedBlock> sheet_row_blocks(std::string_view sheet_name,
                                          const std::vector<std::vector<std::string>>& rows);
// The text of a numeric cell: whole values below 1e15 as integers, others in
// the shortest round-trip decimal form without exponent.
std::string format_cell_number(double value, bool whole_number_rule);

}  // namespace orvane
