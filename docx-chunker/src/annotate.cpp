/*
 * Turns parsed paragraphs into an Annotation in two passes. The first builds one detection text
 * per paragraph, with segments joined and numbering prefixed. It runs detect_heading_style over
 * all of them to pick the heading test for the main text and, from the last appendix heading on,
 * for the appendix. The second pass collapses each run of table paragraphs into one TableBlock. It
 * splits the other paragraphs into segments at page breaks and doubled line breaks. It then
 * classifies each text line with the style's test first and classify_line as the fallback. Article
 * lines get a normalized label, and their position plus one is recorded.
 */
#include "docx_chunker/annotate.h"

#include "docx_chunker/matcher.h"
#include "kovo_unicode/utf.h"

namespace docx_chunker {

namespace {

constexpr char kVerticalTab = '\x0B';  // manual line break
constexpr char kFormFeed = '\x0C';     // page break
// A paragraph whose text holds this mark counts as a table paragraph even when with_in_table is
// false.
constexpr char kCellMark = '\x07';     // table-cell mark

// Removes at most one trailing CR, the paragraph terminator.
std::string_view without_trailing_cr(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// Empty text gives false. The whole string is decoded from the front so that the last code point
// is read complete.
bool ends_with_white_space(std::string_view text) {
  // Walk to the last code point; the control characters and white space of
  // interest never appear as UTF-8 continuation bytes.
  std::size_t pos = 0;
  char32_t last = 0;
  while (pos < text.size()) last = kovo::unicode::decode_utf8(text, pos);
  return !text.empty() && kovo::unicode::is_white_space(last);
}

// Start plus the first-line indent, or start minus any other special indent, with absent values
// taken as 0. Example: start 0 with a 360 hanging indent wraps to 4294966936 and casts back to
// -360.
int32_t paragraph_indent(const ooxml_parser::Paragraph& paragraph) {
  if (!paragraph.indent) return 0;
  // Word's indents are 32-bit; a sum beyond that range wraps like the field.
  uint32_t indent = static_cast<uint32_t>(paragraph.indent->start.value_or(0));
  if (const auto& special = paragraph.indent->special) {
    const uint32_t value = static_cast<uint32_t>(special->value.value_or(0));
    indent = special->kind == ooxml_parser::SpecialIndentKind::FirstLine ? indent + value : indent - value;
  }
  return static_cast<int32_t>(indent);
}

// Either the parser's table flag or a cell mark in the text marks a table paragraph.
bool is_table_paragraph(const ooxml_parser::Paragraph& paragraph) {
  return paragraph.with_in_table || paragraph.text.find(kCellMark) != std::string::npos;
}

// Page breaks are dropped and segments joined with no separator. Unlike the second pass, one
// leading white-space character is always stripped after the numbering, so numbering "1." with
// text " Scope" gives "1.Scope".
std::string detection_text(const ooxml_parser::Paragraph& paragraph) {
  std::string joined;
  for (const Segment& segment : split_segments(without_trailing_cr(paragraph.text))) {
    if (segment) joined += *segment;
  }
  if (paragraph.numbering_text.empty()) return joined;
  return paragraph.numbering_text + std::string(strip_leading_space(joined));
}

}  // namespace

// Never always fails, leaving every line to classify_line; the final return covers values outside
// the enum.
bool run_heading_test(HeadingTest test, std::string_view line) {
  switch (test) {
    case HeadingTest::Article: return is_article_heading(line);
    case HeadingTest::Dai: return is_dai_heading(line);
    case HeadingTest::Numbered: return is_numbered_heading(line);
    case HeadingTest::BracketCaption: return is_bracket_caption(line);
    case HeadingTest::Never: return false;
  }
  return false;
}

// Only one code point is removed: "  a" becomes " a".
std::string_view strip_leading_space(std::string_view text) {
  if (text.empty()) return text;
  std::size_t pos = 0;
  const char32_t first = kovo::unicode::decode_utf8(text, pos);
  return kovo::unicode::is_white_space(first) ? text.substr(pos) : text;
}

// Examples: "a\x0B\x0Bb" gives ["a","b"], "a\x0Cb" gives ["a",page break,"b"], "a\x0C" gives
// ["a",page break] with no empty tail, and "a\x0Bb" gives ["ab"].
std::vector<Segment> split_segments(std::string_view text) {
  std::vector<Segment> out;
  std::string buffer;
  // Starting true makes empty text yield one empty segment, which becomes a Blank line later.
  bool pending = true;  // the buffer holds something not yet emitted
  auto page_break = [&] {
    if (!buffer.empty()) out.emplace_back(std::move(buffer));
    out.emplace_back(std::nullopt);
    buffer.clear();
    pending = false;
  };
  // Byte-wise is enough: U+000B and U+000C are single bytes that never occur
  // inside a multi-byte UTF-8 sequence.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kFormFeed) {
      page_break();
    } else if (c == kVerticalTab) {
      // A lone trailing tab is dropped; the buffer is still flushed after the loop.
      if (i + 1 == text.size()) break;
      const char next = text[i + 1];
      if (next == kVerticalTab) {
        // Unlike a page break, a double line break emits the buffer even when empty, so
        // "\x0B\x0Bb" gives ["","b"].
        out.emplace_back(std::move(buffer));
        buffer.clear();
        pending = false;
        ++i;
      } else if (next == kFormFeed) {
        page_break();
        ++i;
      }
      // Otherwise the tab is dropped and the next character taken as usual.
    } else {
      buffer.push_back(c);
      pending = true;
    }
  }
  if (pending) out.emplace_back(std::move(buffer));
  return out;
}

// main_test ends up as the test of the last Article or Dai heading before any appendix heading.
// Dai is recorded second, so it wins when a line passes both. After an appendix heading, headings
// set the appendix rule, which starts at the appendix index current when it was recorded. Once
// seen, after_appendix stays set.
HeadingStyle detect_heading_style(const std::vector<std::string>& detection_texts) {
  bool after_appendix = false, heading_seen = false, numbered_before_heading = false;
  bool numbered_after_appendix = false, caption_seen = false, caption_after_appendix = false;
  std::size_t latest_appendix = 0;
  std::optional<HeadingTest> main_test;
  std::optional<AppendixStyle> appendix_test;

  auto record = [&](HeadingTest test) {
    if (!after_appendix) {
      main_test = test;
    } else {
      appendix_test = AppendixStyle{latest_appendix, StyleRule{LineKind::Article, test}};
    }
  };

  for (std::size_t j = 0; j < detection_texts.size(); ++j) {
    const std::string& text = detection_texts[j];
    if (is_appendix_heading(text)) {
      after_appendix = true;
      latest_appendix = j;
    }
    // Dotted article labels choose the Article test, but they pass it only through classify_line's
    // ArticleDotted check.
    const bool article = is_article_heading(text) || pattern_matches(Pattern::ArticleDotted, text);
    const bool dai = is_dai_heading(text);
    if (article) record(HeadingTest::Article);
    if (dai) record(HeadingTest::Dai);
    const bool numbered = is_numbered_heading(text);
    if (article || dai) {
      heading_seen = true;
      // A numbered line that is also an article or Dai heading counts toward the appendix fallback
      // but never toward numbered_before_heading.
      if (numbered && after_appendix) numbered_after_appendix = true;
    } else if (numbered) {
      if (!heading_seen) numbered_before_heading = true;
      if (after_appendix) numbered_after_appendix = true;
    }
    if (pattern_matches(Pattern::BracketCaption, text)) {
      caption_seen = true;
      if (after_appendix) caption_after_appendix = true;
    }
  }

  HeadingStyle style;
  // Fallbacks in order: numbered lines before any heading, then any bracket caption. Otherwise the
  // default rule never matches and classify_line decides every line.
  if (main_test) {
    style.main = {LineKind::Article, *main_test};
  } else if (numbered_before_heading) {
    style.main = {LineKind::Article, HeadingTest::Numbered};
  } else if (caption_seen) {
    style.main = {LineKind::BracketCaption, HeadingTest::BracketCaption};
  }
  if (!after_appendix) return style;
  if (appendix_test) {
    style.appendix = appendix_test;
  } else if (numbered_after_appendix) {
    style.appendix = AppendixStyle{latest_appendix, {LineKind::Article, HeadingTest::Numbered}};
  } else if (caption_after_appendix) {
    style.appendix = AppendixStyle{latest_appendix, {LineKind::BracketCaption, HeadingTest::BracketCaption}};
  } else {
    // An appendix always gets a rule; the default one switches the main test off from that
    // paragraph on.
    style.appendix = AppendixStyle{latest_appendix, {}};
  }
  return style;
}

// The first passing test wins, so the order matters: a line that is both a paren number and a
// closing statement is ParenNumber. Empty or blank-pattern lines are Blank.
LineKind classify_line(std::string_view line, bool enable_branch_splitting) {
  if (is_appendix_heading(line)) return LineKind::Appendix;
  if (is_caption_line(line)) return LineKind::Caption;
  if (is_chapter_heading(line)) return LineKind::Chapter;
  if (is_article_heading(line)) return LineKind::Article;
  if (pattern_matches(Pattern::ArticleDotted, line)) return LineKind::Article;
  if (enable_branch_splitting && is_article_branch_heading(line)) return LineKind::Article;
  if (pattern_matches(Pattern::GcClause, line)) return LineKind::GeneralCondition;
  if (pattern_matches(Pattern::ArabicNumberHeading, line)) return LineKind::NumberedHeading;
  if (is_paren_number(line)) return LineKind::ParenNumber;
  if (is_circled_number(line)) return LineKind::CircledNumber;
  if (is_paren_letter(line)) return LineKind::ParenLetter;
  if (is_closing_statement(line)) return LineKind::ClosingStatement;
  if (is_table_of_contents(line)) return LineKind::TableOfContents;
  if (is_bracket_caption(line)) return LineKind::BracketCaption;
  if (is_party_line(line)) return LineKind::PartyLine;
  if (is_era_date_line(line)) return LineKind::EraDate;
  if (is_western_date_line(line)) return LineKind::WesternDate;
  if (!line.empty() && !is_blank_line(line)) return LineKind::BodyText;
  return LineKind::Blank;
}

Annotation annotate_paragraphs(const std::vector<ooxml_parser::Paragraph>& paragraphs, bool enable_branch_splitting) {
  std::vector<std::string> detection;
  detection.reserve(paragraphs.size());
  for (const auto& paragraph : paragraphs) detection.push_back(detection_text(paragraph));
  const HeadingStyle style = detect_heading_style(detection);
  detection.clear();

  Annotation out;
  std::size_t j = 0;
  while (j < paragraphs.size()) {
    if (is_table_paragraph(paragraphs[j])) {
      while (j < paragraphs.size() && is_table_paragraph(paragraphs[j])) ++j;
      out.lines.emplace_back(TableBlock{});
      continue;
    }
    const ooxml_parser::Paragraph& paragraph = paragraphs[j];
    // j counts table paragraphs too, matching the indices of the detection texts.
    const StyleRule& rule = style.appendix && j >= style.appendix->start ? style.appendix->rule : style.main;
    const int32_t indent = paragraph_indent(paragraph);
    bool first_text = true;
    for (Segment& segment : split_segments(without_trailing_cr(paragraph.text))) {
      if (!segment) {
        out.lines.emplace_back(PageBreak{});
        continue;
      }
      TextLine line;
      // Numbering goes only on the first text segment; the segment's leading space is dropped when
      // the numbering already ends in white space.
      if (first_text && !paragraph.numbering_text.empty()) {
        line.text = paragraph.numbering_text;
        line.text += ends_with_white_space(paragraph.numbering_text) ? strip_leading_space(*segment)
                                                                      : std::string_view(*segment);
      } else {
        line.text = std::move(*segment);
      }
      // A line passing the style's test takes the rule's kind even where classify_line would
      // choose another.
      line.kind = run_heading_test(rule.test, line.text) ? rule.kind : classify_line(line.text, enable_branch_splitting);
      if (line.kind == LineKind::Article) {
        line.text = normalize_article_label(line.text);
        // Before the push, size() is the new line's index; a line that becomes the third entry
        // records 3.
        out.article_marks.push_back(out.lines.size() + 1);
      }
      // Only the first text line carries the list level; para_id and indent go on every line of
      // the paragraph.
      if (first_text) line.list_level = paragraph.list_level_number;
      line.para_id = paragraph.para_id;
      line.indent = indent;
      first_text = false;
      out.lines.emplace_back(std::move(line));
    }
    ++j;
  }
  return out;
}

}  // namespace docx_chunker
