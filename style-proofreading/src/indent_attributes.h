#pragma once

#include <optional>

#include "pull_reader.h"
#include "style_proofreading/paragraph_indent.h"

namespace style_proofreading {

// Reads the attributes of one w:ind tag in document order; absent when no
// attribute was accepted.
std::optional<ParagraphIndent> read_indent_attributes(const PullEvent& tag);

}  // namespace style_proofreading
