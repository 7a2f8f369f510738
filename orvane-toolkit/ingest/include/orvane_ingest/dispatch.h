// Parses one source file with the parser of its kind.
//
// parse_file is the entry point of ingestion: it classifies the path, runs
// the parser and turns an unexpected fault of the parser into a Parse error
// instead of taking the caller down. parse_opened_file does the same over a
// file already open, which the parser reads through its descriptor only.
// They block: run them on the blocking pool.
//
//   auto parsed = orvane::parse_file("/docs/規程.docx");
//   if (!parsed) return parsed.error();
//   chunk(parsed.value().blocks);
#pragma once

#include <string>
#include <vector>

#include "kovo_fs/regular_file.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

Result<ParsedDocument> parse_file(const std::string& path);
Result<std::vector<ParsedBlock>> parse_file_blocking(const std::string& path, FileKind kind);
// `path` names the open file: its ending gives the kind, and it labels
// errors; it is never opened.
Result<ParsedDocument> parse_opened_file(const kovo::fs::File& file, const std::string& path);

}  // namespace orvane
