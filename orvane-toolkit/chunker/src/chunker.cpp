/*
 * Turns a parsed document into chunks. Block texts are joined with blank lines; if the Japanese
 * article pattern, or else the English one, yields at least three sections, each section is
 * chunked under its article heading. Otherwise blocks are cut before chapter lines and chunked one
 * by one under their detected chapter, while Markdown is chunked block by block with neither. Each
 * text goes through split_by_separators, and each piece through ChunkSink, which drops tiny
 * pieces, folds short ones into the previous chunk and enforces the optional per-file budget.
 */
#include "orvane_chunker/chunker.h"

#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

using kovo::unicode::trim_leading_white_space;
using kovo::unicode::trim_white_space;

// The preamble before the first article counts as one of the three sections.
constexpr std::size_t kSectionThreshold = 3;
// Applied both to the trimmed character count and to the count of kana, CJK ideographs and
// letters.
constexpr std::size_t kMinPieceChars = 4;
constexpr std::size_t kSummaryChars = 80;
constexpr std::size_t kChapterLinesLooked = 5;

// Tried in this order, one level per entry. Each part keeps its separator at its end, and the
// final empty entry sends text to fixed windows.
constexpr std::string_view kSeparators[] = {"\n\n", "。", "？", "！", "\n", "、", " ", ""};
constexpr std::size_t kSeparatorCount = std::size(kSeparators);

// 0 is the Japanese article pattern, 1 the English one and 2 the chapter pattern, each compiled
// once on first use. The article patterns are multiline and anchored at line starts, and accept a
// branch form such as 第三条の二. The chapter pattern has no multiline flag, so it is run on single
// lines.
const kovo::regex::Regex& pattern(int which) {
  static const kovo::regex::Regex patterns[] = {
      kovo::regex::Regex::compile(
          R"((?m)^\s*第[0-9０-９一二三四五六七八九十百千万〇零]{1,8}条(?:の[0-9０-９一二三四五六七八九十百千万]{1,4})?)")
          .value(),
      kovo::regex::Regex::compile(
          R"((?m)^\s*(?:ARTICLE\s+(?:[IVXLCDM]+|[0-9]+)(?:\.[0-9]+)*|Article\s+(?:[IVXLCDM]+|[0-9]+)(?:\.[0-9]+)*|SECTION\s+[0-9]+(?:\.[0-9]+)*|Section\s+[0-9]+(?:\.[0-9]+)*|Sec\.\s*[0-9]+(?:\.[0-9]+)*|[0-9]+\.\s+[A-Z][a-zA-Z]))")
          .value(),
      kovo::regex::Regex::compile("^(?:第(?:[0-9]+|[一二三四五六七八九十百千万]+)章|[0-9]+章(?:[ 　\\t]+[^0-9]|[ 　\\t]*$)|Chapter\\s+[0-9]+)")
          .value(),
  };
  return patterns[which];
}
const kovo::regex::Regex& chapter_pattern() { return pattern(2); }

bool starts_chapter(std::string_view line) {
  kovo::regex::Match m;
  return chapter_pattern().find(line, 0, m) == kovo::regex::Status::matched && m.span(0).begin == 0;
}

// Steps back over UTF-8 continuation bytes to the last character's lead byte and drops that
// character while it decodes as white space, so multi-byte spaces are trimmed too. probe is a copy
// because decode_utf8 advances its position.
std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    std::size_t back = s.size() - 1;
    while (back > 0 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    std::size_t probe = back;
    if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(s, probe))) break;
    s = s.substr(0, back);
  }
  return s;
}

// The lines of a text: parts between line feeds, each without a closing
// carriage return; no empty last line after a final line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, stop - start);
    // CRLF endings lose their carriage return. join_lines rejoins with line feeds only.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// Digits and punctuation do not count, so 1.2.3 4.5 has no content characters.
bool is_content_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0x3041 && c <= 0x3093) || (c >= 0x30A1 && c <= 0x30F6) || is_alphabetic(c);
}

std::size_t content_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) n += is_content_char(kovo::unicode::decode_utf8(s, pos)) ? 1 : 0;
  return n;
}

// Marks are in ascending block order, so the last one at or before the block wins. There is no
// chapter before the first mark.
std::optional<std::string> chapter_of(const std::vector<ChapterMark>& marks, std::size_t block_index) {
  std::optional<std::string> title;
  for (const auto& m : marks) {
    if (m.block_index > block_index) break;
    title = m.title;
  }
  return title;
}

// Prepends the chapter unless the path already holds that title anywhere.
std::vector<std::string> with_chapter(std::vector<std::string> path, const std::optional<std::string>& chapter) {
  if (!chapter) return path;
  for (const auto& entry : path)
    if (entry == *chapter) return path;
  path.insert(path.begin(), *chapter);
  return path;
}

std::size_t path_bytes(const std::vector<std::string>& path) {
  std::size_t n = 0;
  for (const auto& entry : path) n += entry.size();
  return n;
}

// Collects chunks in order. When budget is set, it counts text and path bytes against the per-file
// limits. It keeps references to the source id and options, so it must not outlive them.
class ChunkSink {
 public:
  // `budget`: stop taking chunks once the per-file chunk budget is passed.
  ChunkSink(const Uuid& source_id, const ChunkOptions& options, bool budget)
      : source_id_(source_id), options_(options), budget_(budget) {}

  void add(const std::string& piece, const std::vector<std::string>& path, const ParsedBlock& block, bool prefix) {
    if (full()) return;
    std::string_view trimmed = trim_white_space(piece);
    if (char_count(trimmed) < kMinPieceChars || content_chars(trimmed) < kMinPieceChars) return;
    // The first piece always becomes a chunk, however short. A later piece under min_chars,
    // measured untrimmed, is appended to the previous chunk if it has the same path. This adds one
    // byte for the line feed and is not checked against the chunk count.
    if (char_count(piece) < options_.min_chars && !chunks_.empty() && chunks_.back().heading_path == path) {
      chunks_.back().text += "\n" + piece;
      bytes_ += piece.size() + 1;
      return;
    }
    // Every chunk copies its heading path, so the paths count beside the
    // texts: a long title over many small pieces costs as much as text.
    bytes_ += piece.size() + path_bytes(path);
    // Bytes are already counted, so once the limit is passed full() stays true and every later
    // piece is refused.
    if (budget_ && (chunks_.size() >= kMaxChunksPerFile || bytes_ > kMaxChunkBytes)) {
      exceeded_ = true;
      return;
    }
    Chunk c;
    c.id = Uuid::random_v4();
    c.source_id = source_id_;
    // Merges add no chunk, so ord has no gaps.
    c.ord = static_cast<std::uint32_t>(chunks_.size());
    c.text = piece;
    // Uses the last path entry. It is skipped when that entry has ASCII parentheses or the piece
    // opens with one; full-width parentheses do not block it.
    if (prefix && options_.prefix_heading && !path.empty()) {
      std::string_view h = trim_white_space(path.back());
      if (!h.empty() && h.find('(') == std::string_view::npos && h.find(')') == std::string_view::npos &&
          !trim_leading_white_space(piece).starts_with("("))
        c.text = "(" + std::string(h) + ")\n" + piece;
    }
    c.heading_path = path;
    c.page = block.page;
    c.bbox = block.bbox;
    // The summary is the untrimmed first line of the piece, without the prefix. A piece starting
    // with a line feed gets an empty one.
    std::string_view first = piece;
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    c.summary = std::string(take_chars(first, kSummaryChars));
    chunks_.push_back(std::move(c));
  }

  std::vector<Chunk> take() { return std::move(chunks_); }
  // A merge can push bytes past kMaxChunkBytes without setting exceeded_, so the byte test is
  // repeated here.
  bool full() const { return exceeded_ || (budget_ && bytes_ > kMaxChunkBytes); }

 private:
  const Uuid& source_id_;
  const ChunkOptions& options_;
  const bool budget_;
  bool exceeded_ = false;
  std::size_t bytes_ = 0;
  std::vector<Chunk> chunks_;
};

void chunk_generic(const std::vector<ParsedBlock>& blocks, const std::vector<ChapterMark>& chapters, ChunkSink& sink,
                   const ChunkOptions& options) {
  for (std::size_t i = 0; i < blocks.size() && !sink.full(); ++i) {
    const auto path = with_chapter(blocks[i].heading_path, chapter_of(chapters, i));
    for (const auto& piece : split_by_separators(blocks[i].text, 0, options)) sink.add(piece, path, blocks[i], true);
  }
}

void chunk_sections(const std::vector<ArticleSection>& sections, const std::vector<ParsedBlock>& blocks,
                    const std::vector<std::size_t>& offsets, ChunkSink& sink, const ChunkOptions& options) {
  const auto chapters = detect_chapters(blocks);
  for (const auto& section : sections) {
    if (sink.full()) return;
    // Offsets ascend, so the section's block is the last one starting at or before it. With
    // offsets {0, 12} and section offset 14 it is block 1, whose path, page and bbox are used.
    std::size_t index = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i)
      if (offsets[i] <= section.offset) index = i;
    auto path = with_chapter(blocks[index].heading_path, chapter_of(chapters, index));
    // The article heading goes last in the path, and the heading prefix is not applied.
    if (section.heading) path.push_back(*section.heading);
    for (const auto& piece : split_by_separators(section.text, 0, options)) sink.add(piece, path, blocks[index], false);
  }
}

}  // namespace

std::vector<std::string> split_by_chars(std::string_view text, std::size_t window, std::size_t overlap) {
  // The byte offset `chars` characters after `from`, or the end; walked
  // afresh for each window rather than indexing every character up front.
  auto advance = [&](std::size_t from, std::size_t chars) {
    std::size_t at = from;
    for (; chars > 0 && at < text.size(); --chars) {
      ++at;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  };
  std::vector<std::string> pieces;
  // The next window starts window - overlap characters later. 1000 characters with 350 and 60
  // start at 0, 290, 580 and 870, and the last window is 130 long. If overlap is not below window,
  // the step is one character.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = advance(pos, window);
    pieces.emplace_back(text.substr(pos, end - pos));
    if (end >= text.size()) break;
    pos = advance(pos, window > overlap ? window - overlap : 1);
  }
  return pieces;
}

std::vector<std::string> split_by_separators(std::string_view text, std::size_t level, const ChunkOptions& options) {
  // Text within max_chars comes back whole and untrimmed.
  if (char_count(text) <= options.max_chars) return {std::string(text)};
  if (level >= kSeparatorCount || kSeparators[level].empty())
    return split_by_chars(text, options.target_chars, options.overlap_chars);
  const std::string_view sep = kSeparators[level];
  std::vector<std::string> merged;
  std::string buffer;
  // The parts are taken one by one as the separator is found, never listed.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t at = text.find(sep, start);
    std::size_t end = at == std::string_view::npos ? text.size() : at + sep.size();
    const std::string_view part = text.substr(start, end - start);
    start = end;
    // Parts gather until the next one would pass target_chars. The buffer is then flushed and
    // restarted with the last overlap_chars of the flushed piece. Seven 100-character sentences
    // give 300, then 60 + 200 = 260 twice. A single part is never cut at this level.
    if (!buffer.empty() && char_count(buffer) + char_count(part) > options.target_chars) {
      merged.push_back(buffer);
      buffer = options.overlap_chars == 0 ? std::string() : std::string(last_chars(merged.back(), options.overlap_chars));
    }
    buffer += part;
  }
  if (!buffer.empty()) merged.push_back(std::move(buffer));
  std::vector<std::string> out;
  // Pieces still over max_chars are split at the next level. A level whose separator never occurs
  // yields one piece, which is passed on whole.
  for (auto& piece : merged) {
    if (char_count(piece) > options.max_chars) {
      for (auto& sub : split_by_separators(piece, level + 1, options)) out.push_back(std::move(sub));
    } else {
      out.push_back(std::move(piece));
    }
  }
  return out;
}

// Moves article start m back to a caption line between the previous start p and m. The text before
// m must end with white space after a closing ) or ）, and the opener must stand on that line with
// only white space before it. The caption may hold no line feed or further opener; otherwise m
// stays. For 前文\n（目的）\n第一条 the result is the offset of （目的）.
std::size_t find_caption_start(std::string_view joined, std::size_t m, std::size_t p) {
  if (m <= p) return m;
  std::string_view seg = joined.substr(p, m - p);
  std::string_view t = trim_end(seg);
  if (t.empty() || t.size() == seg.size()) return m;
  std::string_view opener;
  std::size_t closer;
  if (t.ends_with(")")) {
    opener = "(";
    closer = t.size() - 1;
  } else if (t.ends_with("）")) {
    opener = "（";
    closer = t.size() - std::string_view("）").size();
  } else {
    return m;
  }
  std::size_t newline = seg.substr(0, closer).rfind('\n');
  std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t open = seg.substr(0, closer).rfind(opener);
  if (open == std::string_view::npos || open < line_start) return m;
  if (!trim_white_space(seg.substr(line_start, open - line_start)).empty()) return m;
  std::string_view inner = seg.substr(open + opener.size(), closer - open - opener.size());
  if (inner.find('\n') != std::string_view::npos || inner.find('(') != std::string_view::npos ||
      inner.find("（") != std::string_view::npos)
    return m;
  return p + line_start;
}

// Each match closes the running section and starts a new one at its caption line or match start.
// Non-empty trimmed text before it is kept under the previous heading, which is absent for the
// preamble. offset is the untrimmed byte start in joined.
std::vector<ArticleSection> collect_article_sections(std::string_view joined, bool english) {
  std::vector<ArticleSection> sections;
  std::optional<std::string> heading;
  std::size_t previous = 0;
  pattern(english ? 1 : 0).for_each_match(joined, [&](const kovo::regex::Match& hit) {
    const std::size_t start = find_caption_start(joined, hit.span(0).begin, previous);
    if (previous < start) {
      std::string_view text = trim_white_space(joined.substr(previous, start - previous));
      if (!text.empty()) sections.push_back({std::string(text), heading, previous});
    }
    std::string_view h = trim_white_space(hit.group_text(joined, 0));
    heading = std::string(english ? take_chars(h, 80) : h);
    previous = start;
    return true;
  });
  std::string_view rest = trim_white_space(joined.substr(previous));
  if (!rest.empty()) sections.push_back({std::string(rest), heading, previous});
  return sections;
}

// Cuts before each line after the first that starts a chapter once leading white space is removed.
// Pieces keep the block's path, page and bbox, and blank pieces are dropped. A block with no text,
// or only blank text, is kept as it is.
std::vector<ParsedBlock> split_blocks_at_chapters(const std::vector<ParsedBlock>& blocks) {
  std::vector<ParsedBlock> out;
  for (const auto& block : blocks) {
    const auto lines = lines_of(block.text);
    if (lines.empty()) {
      out.push_back(block);
      continue;
    }
    auto emit = [&](std::string text) { out.push_back({std::move(text), block.heading_path, block.page, block.bbox}); };
    std::size_t cut = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::string_view line = trim_leading_white_space(lines[i]);
      if (line.empty() || !starts_chapter(line)) continue;
      std::string run = join_lines(lines, cut, i);
      if (!trim_white_space(run).empty()) emit(std::move(run));
      cut = i;
    }
    std::string tail = join_lines(lines, cut, lines.size());
    if (!trim_white_space(tail).empty()) emit(std::move(tail));
    else if (cut == 0) out.push_back(block);
  }
  return out;
}

// Records at most one chapter per block, taken from its first five lines, with titles cut to 80
// characters. Titles under 2 characters are ignored. Titles under 7 take the first non-blank of
// the next three lines, so 第一章, blank, 総則 gives 第一章 総則. Only a repeat of the last recorded title
// is skipped.
std::vector<ChapterMark> detect_chapters(const std::vector<ParsedBlock>& blocks) {
  std::vector<ChapterMark> marks;
  std::optional<std::string> last;
  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    const auto lines = lines_of(blocks[bi].text);
    for (std::size_t li = 0; li < lines.size() && li < kChapterLinesLooked; ++li) {
      std::string_view line = trim_leading_white_space(lines[li]);
      if (!starts_chapter(line)) continue;
      std::string title(trim_white_space(take_chars(line, 80)));
      if (char_count(title) < 2) continue;
      if (char_count(title) < 7) {
        for (std::size_t j = li + 1; j < lines.size() && j <= li + 3; ++j) {
          std::string_view next = trim_white_space(lines[j]);
          if (next.empty()) continue;
          title += " " + std::string(take_chars(next, 60));
          break;
        }
      }
      if (title != last) {
        marks.push_back({bi, title});
        last = title;
      }
      break;
    }
  }
  return marks;
}

namespace {

void chunk_into(const ParsedDocument& doc, ChunkSink& sink, const ChunkOptions& options) {
  if (doc.kind == FileKind::Markdown) {
    chunk_generic(doc.blocks, {}, sink, options);
    return;
  }
  std::string joined;
  std::vector<std::size_t> offsets;
  // The blank lines joining blocks are also the first split level. offsets holds each block's byte
  // start in joined.
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    if (i > 0) joined += "\n\n";
    offsets.push_back(joined.size());
    joined += doc.blocks[i].text;
  }
  // Japanese is tried first, and the first pattern to reach the threshold decides. Sections own
  // copies of their text, so joined is released.
  for (bool english : {false, true}) {
    auto sections = collect_article_sections(joined, english);
    if (sections.size() >= kSectionThreshold) {
      joined = std::string();
      chunk_sections(sections, doc.blocks, offsets, sink, options);
      return;
    }
  }
  joined = std::string();
  const auto cut = split_blocks_at_chapters(doc.blocks);
  chunk_generic(cut, detect_chapters(cut), sink, options);
}

}  // namespace

std::vector<Chunk> chunk_parsed_blocks(const ParsedDocument& doc, const Uuid& source_id, const ChunkOptions& options) {
  ChunkSink sink(source_id, options, false);
  chunk_into(doc, sink, options);
  return sink.take();
}

Result<std::vector<Chunk>> chunk_within_budget(const ParsedDocument& doc, const Uuid& source_id,
                                               const ChunkOptions& options) {
  ChunkSink sink(source_id, options, true);
  chunk_into(doc, sink, options);
  // Once the budget is passed, the chunks gathered so far are dropped and the error is returned.
  if (sink.full()) return chunk_budget_exceeded();
  return sink.take();
}

}  // namespace orvane
