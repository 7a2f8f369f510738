#pragma once

#include <optional>

#include "pull_reader.h"
#include "ooxml_parser/paragraph_indent.h"

namespace ooxml_parser {

// Reads the attributes of one w:ind tag in document order; absent when no
// attribute was accepted.
std::optional<ParagraphIndent> read_indent_attributes(const PullEvent& tag);

}  // namespace ooxml_parser
