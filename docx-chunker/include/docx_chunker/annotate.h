// First half of the chunker: the paragraphs of a parsed document turned into
// a flat list of annotated lines (text lines with their kind, one marker per
// run of table paragraphs, one per page break), plus the positions of the
// article headings.
//
// Pure functions; they keep nothing between calls and never fail. Several may
// run at once on different threads (they share only the read-only patterns).
//
//   docx_chunker::Annotation a = docx_chunker::annotate_paragraphs(doc.paragraphs, false);
//   for (const auto& line : a.lines) if (auto* t = std::get_if<docx_chunker::TextLine>(&line)) use(t->kind);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ooxml_parser/document.h"

namespace docx_chunker {

enum class LineKind : uint8_t {
  Caption,
  Chapter,
  Article,
  GeneralCondition,
  NumberedHeading,
  ParenNumber,
  CircledNumber,
  ParenLetter,
  BracketCaption,
  Appendix,
  PartyLine,
  EraDate,
  ClosingStatement,
  WesternDate,
  BodyText,
  Blank,
  TableOfContents,
};

struct TextLine {
  std::string text;
  std::optional<uint32_t> list_level;
  std::optional<int32_t> para_id;
  int32_t indent = 0;
  LineKind kind = LineKind::BodyText;
  bool operator==(const TextLine&) const = default;
};

// One maximal run of consecutive table paragraphs.
struct TableBlock {
  bool operator==(const TableBlock&) const = default;
};

struct PageBreak {
  bool operator==(const PageBreak&) const = default;
};

using AnnotatedLine = std::variant<TextLine, TableBlock, PageBreak>;

struct Annotation {
  std::vector<AnnotatedLine> lines;
  // For every Article text line, its index in `lines` plus one; ascending.
  std::vector<uint64_t> article_marks;
};

// The line test that a document's heading style applies.
enum class HeadingTest : uint8_t { Article, Dai, Numbered, BracketCaption, Never };

bool run_heading_test(HeadingTest test, std::string_view line);

struct StyleRule {
  LineKind kind = LineKind::BodyText;
  HeadingTest test = HeadingTest::Never;
  bool operator==(const StyleRule&) const = default;
};

struct AppendixStyle {
  std::size_t start = 0;  // index of the paragraph from which it applies
  StyleRule rule;
  bool operator==(const AppendixStyle&) const = default;
};

struct HeadingStyle {
  StyleRule main;
  std::optional<AppendixStyle> appendix;
  bool operator==(const HeadingStyle&) const = default;
};

// A text segment of a paragraph, or a page break (none).
using Segment = std::optional<std::string>;

// Splits a paragraph text (one trailing U+000D already removed) at its page
// breaks (U+000C) and doubled manual line breaks (U+000B U+000B); a single
// U+000B is dropped.
std::vector<Segment> split_segments(std::string_view text);

// The style of a document from one detection text per paragraph.
HeadingStyle detect_heading_style(const std::vector<std::string>& detection_texts);

LineKind classify_line(std::string_view line, bool enable_branch_splitting);

// `text` without its first character when that is White_Space.
std::string_view strip_leading_space(std::string_view text);

Annotation annotate_paragraphs(const std::vector<ooxml_parser::Paragraph>& paragraphs, bool enable_branch_splitting);

}  // namespace docx_chunker
