// Parses one source file with the parser of its kind.
//
// parse_file is the entry point of ingestion: it classifies the path, runs
// the parser and turns an unexpected fault of the parser into a Parse error
// instead of taking the caller down. It blocks: run it on the blocking pool.
//
//   auto parsed = orvane::parse_file("/docs/規程.docx");
//   if (!parsed) return parsed.error();
//   chunk(parsed.value().blocks);
#pragma once

#include <string>
#include <vector>

#include "orvane_parsers/parsed.h"

namespace orvane {

Result<ParsedDocument> parse_file(const std::string& path);
Result<std::vector<ParsedBlock>> parse_file_blocking(const std::string& path, FileKind kind);

}  // namespace orvane
