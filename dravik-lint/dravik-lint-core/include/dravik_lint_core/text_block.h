// The segmented form of one input text: a TextBlock of TextLines with their
// Tokens. Built by parse_blocks (segmentation.h), immutable afterwards, shared
// between the block cache and every run that uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravik_shared/token.h"

namespace dravik_lint_core {

// Flags of the languages a text contains: 1 Japanese, 2 English, 3 both;
// 0 means "not restricted to any store".
using LanguageBits = std::uint8_t;

struct TextLine {
  // Byte range within `text` of the line's leading numbering marker.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> numbering_marker;
  // The line without its line break.
  std::string text;
  // Empty in blocks skipped by a mixed-language run.
  std::vector<dravik_shared::Token> tokens;
};

struct TextBlock {
  std::vector<TextLine> lines;
  // Characters of each line's text, one entry per line.
  std::vector<std::uint64_t> line_char_counts;
  LanguageBits language = 0;
};

using SharedTextBlock = std::shared_ptr<const TextBlock>;

}  // namespace dravik_lint_core
