// The JSON form of a parsed document, as the add-in receives it: compact,
// keys in declaration order, fixed null/omission rules. Writing cannot fail.
// Thread-safe (pure function of its input).
//
//   std::string out;
//   ooxml_parser::serialize_parsed_document(parsed.document ? &*parsed.document : nullptr, out);
#pragma once

#include <string>

#include "ooxml_parser/document.h"

namespace ooxml_parser {

// Appends the document object to out, or null when document is null.
void serialize_parsed_document(const OoxmlDocument* document, std::string& out);

}  // namespace ooxml_parser
