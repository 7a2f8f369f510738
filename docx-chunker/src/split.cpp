/*
 * Cuts a document's annotated lines into chunks. split_into_chunks walks the lines in order and
 * asks should_split_before whether each line after the first opens a new chunk; it then folds
 * every blank-only chunk into the chunk after it. chunk_document annotates the paragraphs first
 * and labels each chunk with the first para_id among its text lines. chunk_raw_text turns a chunk
 * back into newline-joined text.
 */
#include <algorithm>

#include "docx_chunker/chunk.h"
#include "docx_chunker/matcher.h"

namespace docx_chunker {

namespace {

const TextLine* text_line(const std::vector<AnnotatedLine>& lines, std::size_t i) {
  return i < lines.size() ? std::get_if<TextLine>(&lines[i]) : nullptr;
}

bool is_kind(const std::vector<AnnotatedLine>& lines, std::size_t i, LineKind kind) {
  const TextLine* line = text_line(lines, i);
  return line && line->kind == kind;
}

bool is_table(const AnnotatedLine& line) { return std::holds_alternative<TableBlock>(line); }
bool is_page_break(const AnnotatedLine& line) { return std::holds_alternative<PageBreak>(line); }

// An empty chunk counts as blank-only, because all_of over no elements is true. Any table or page
// break makes a chunk non-blank.
bool is_blank_only(const std::vector<AnnotatedLine>& chunk) {
  return std::all_of(chunk.begin(), chunk.end(), [](const AnnotatedLine& line) {
    const TextLine* t = std::get_if<TextLine>(&line);
    return t && t->kind == LineKind::Blank;
  });
}

}  // namespace

bool should_split_before(std::size_t i, const std::vector<AnnotatedLine>& lines,
                         const std::vector<uint64_t>& article_marks, bool closing_seen,
                         bool disable_table_splitting) {
  const AnnotatedLine& cur_line = lines[i];
  const AnnotatedLine& prev_line = lines[i - 1];
  if (is_kind(lines, i, LineKind::TableOfContents)) return true;
  // A table keeps the one line after it; the next line starts afresh.
  if (!disable_table_splitting && i >= 2 && is_table(lines[i - 2])) return true;
  if (is_page_break(cur_line) || is_page_break(prev_line)) return true;
  if (is_table(cur_line)) return !is_table(prev_line);

  const TextLine& cur = std::get<TextLine>(cur_line);
  const TextLine* prev = std::get_if<TextLine>(&prev_line);
  // The current line counts as following a break when the previous item is not a text line, is
  // blank or ends in a line feed, or when the current text starts with a line feed.
  const bool after_break = !prev || prev->kind == LineKind::Blank || prev->text.ends_with('\n') ||
                           cur.text.starts_with('\n') || cur.text.starts_with("\r\n");

  switch (cur.kind) {
    case LineKind::Caption:
      if (is_kind(lines, i + 1, LineKind::Article) || is_kind(lines, i + 2, LineKind::Article)) return true;
      break;
    case LineKind::Chapter:
    case LineKind::Appendix:
    case LineKind::ClosingStatement:
      return true;
    // An article heading stays with a caption one or two lines above it. Example: in Caption,
    // Article, the caption opens the chunk and the article joins it. Two articles in a row always
    // split.
    case LineKind::Article: {
      if (prev && prev->kind == LineKind::Article) return true;
      const bool captioned = (prev && prev->kind == LineKind::Caption) ||
                             (i >= 2 && is_kind(lines, i - 2, LineKind::Caption));
      if (!captioned) return true;
      break;
    }
    case LineKind::BracketCaption:
      if (!(prev && prev->kind == LineKind::BracketCaption)) return true;
      break;
    default:
      break;
  }

  // Marks count from 1, so this protects the lines after the first article
  // heading up to the one right after the last.
  if (!article_marks.empty()) {
    const auto [lo, hi] = std::minmax_element(article_marks.begin(), article_marks.end());
    if (*lo <= i && i <= *hi) return false;
  }
  // Dates and party lines start a chunk only before any closing statement. split_into_chunks sets
  // closing_seen before it asks about a line, so the closing line itself already counts as seen.
  if (!closing_seen && after_break &&
      (cur.kind == LineKind::WesternDate || cur.kind == LineKind::PartyLine || cur.kind == LineKind::EraDate)) {
    return true;
  }
  // An absent list level compares unequal to 0, so unnumbered lines never split here.
  // Hyphen-numbered lines such as "1-2 本文" stay with the previous chunk.
  if (cur.list_level == 0u && cur.indent < 50 && after_break) return !is_hyphen_number(cur.text);
  return false;
}

std::vector<std::vector<AnnotatedLine>> split_into_chunks(const std::vector<AnnotatedLine>& lines,
                                                          const std::vector<uint64_t>& article_marks,
                                                          bool disable_table_splitting) {
  std::vector<std::vector<AnnotatedLine>> raw(1);
  bool closing_seen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= 1) {
      if (is_kind(lines, i, LineKind::ClosingStatement)) closing_seen = true;
      if (should_split_before(i, lines, article_marks, closing_seen, disable_table_splitting)) raw.emplace_back();
    }
    raw.back().push_back(lines[i]);
  }

  std::vector<std::vector<AnnotatedLine>> merged;
  std::vector<AnnotatedLine> pending;
  // Blank-only chunks wait in pending and are placed in front of the next non-blank chunk, so [A],
  // [blank], [B] becomes [A], [blank, B]. Anything still pending at the end is not returned, and
  // empty input gives no chunks at all.
  for (std::vector<AnnotatedLine>& chunk : raw) {
    if (is_blank_only(chunk)) {
      std::move(chunk.begin(), chunk.end(), std::back_inserter(pending));
      continue;
    }
    pending.insert(pending.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    merged.push_back(std::move(pending));
    pending.clear();
  }
  return merged;
}

std::vector<DocxChunk> chunk_document(const ooxml_parser::OoxmlDocument& document, const ChunkOptions& options) {
  Annotation annotation = annotate_paragraphs(document.paragraphs, options.enable_branch_splitting);
  std::vector<DocxChunk> out;
  for (auto& lines : split_into_chunks(annotation.lines, annotation.article_marks, options.disable_table_splitting)) {
    DocxChunk chunk;
    for (const AnnotatedLine& line : lines) {
      const TextLine* t = std::get_if<TextLine>(&line);
      if (t && t->para_id) {
        chunk.para_id = t->para_id;
        break;
      }
    }
    chunk.lines = std::move(lines);
    out.push_back(std::move(chunk));
  }
  return out;
}

// A non-text item adds an empty line but still gets its separator, so the output has one line per
// item.
std::string chunk_raw_text(const std::vector<AnnotatedLine>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    if (const TextLine* t = std::get_if<TextLine>(&lines[i])) out += t->text;
  }
  return out;
}

}  // namespace docx_chunker
