// Paragraph indentation as written in a document: twentieths of a point for
// the plain values, hundredths of a character width for the *_chars values.
// Plain values; copy freely.
#pragma once

#include <cstdint>
#include <optional>

namespace ooxml_parser {

enum class SpecialIndentKind { FirstLine, Hanging };

struct SpecialIndent {
  SpecialIndentKind kind = SpecialIndentKind::FirstLine;
  std::optional<int32_t> value;
  std::optional<int32_t> chars;
  bool operator==(const SpecialIndent&) const = default;
};

struct ParagraphIndent {
  std::optional<int32_t> start;
  std::optional<int32_t> start_chars;
  std::optional<int32_t> end;
  std::optional<int32_t> end_chars;
  std::optional<SpecialIndent> special;
  bool operator==(const ParagraphIndent&) const = default;

  bool empty() const { return !start && !start_chars && !end && !end_chars && !special; }
};

// Overlays `over` on `base`: each of start, start_chars, end and end_chars
// where `over` has it, and the special as a whole when `over` has one.
inline void merge_indent(ParagraphIndent& base, const ParagraphIndent& over) {
  if (over.start) base.start = over.start;
  if (over.start_chars) base.start_chars = over.start_chars;
  if (over.end) base.end = over.end;
  if (over.end_chars) base.end_chars = over.end_chars;
  if (over.special) base.special = over.special;
}

}  // namespace ooxml_parser
