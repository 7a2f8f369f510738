/*
 * Turns reference documents into flat lists of Paragraphs for golden comparisons.
 * markdown_paragraphs splits Markdown into headings, body paragraphs, list items and table cells,
 * each made of inline spans with bold flags. statute_paragraphs walks a parsed statute XML tree
 * and maps its title, part and chapter titles, captions, paragraphs and items onto the same kinds.
 * The unnamed-namespace helpers do the trimming, span splitting and XML text gathering.
 * testdata_dir and read_file find and load the inputs, and a non-empty environment variable takes
 * precedence over the compiled-in folder.
 */
#include "golden_corpus.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kovo_xml/document.h"

namespace golden {

namespace {

// '\n' is not included because lines are already split on it before trimming.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool all_of(std::string_view s, std::string_view allowed) {
  for (char c : s) {
    if (allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// "[text](target)" becomes "text"; "**x**" a bold span. Anything else stays
// as written.
std::vector<Span> inline_spans(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  // The link pass runs first. A '[' followed later by "](" and then a ')' keeps only the text
  // between the brackets, provided that text has no newline, so "see [docs](a.md) now" becomes
  // "see docs now". A '[' without both parts is copied as is.
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '[') {
      const size_t close = text.find("](", i);
      const size_t end = close == std::string_view::npos ? close : text.find(')', close);
      if (end != std::string_view::npos && text.substr(i, close - i).find('\n') == std::string_view::npos) {
        plain.append(text.substr(i + 1, close - i - 1));
        i = end + 1;
        continue;
      }
    }
    plain.push_back(text[i]);
    ++i;
  }
  std::vector<Span> spans;
  bool bold = false;
  std::string_view rest = plain;
  // In the bold pass, each "**" toggles bold and splits a span. "a **b** c" gives {"a ", plain},
  // {"b", bold}, {" c", plain}. Adjacent marks produce no empty span, because of the mark > 0
  // test.
  for (;;) {
    const size_t mark = rest.find("**");
    // An opening mark without its closing one is literal text.
    if (mark == std::string_view::npos || (!bold && rest.find("**", mark + 2) == std::string_view::npos)) {
      if (!rest.empty()) spans.push_back({std::string(rest), bold});
      break;
    }
    if (mark > 0) spans.push_back({std::string(rest.substr(0, mark)), bold});
    bold = !bold;
    rest.remove_prefix(mark + 2);
  }
  return spans;
}

// "12. " (kept as the item's own label) or "- " / "* " / "+ " (written "・").
bool list_marker(std::string_view line, std::string& label, size_t& consumed) {
  // "12. item" gives the label "12. " and consumes 4 characters; "- item" gives "・" and consumes
  // 2. A number needs both the dot and a following space, so a trimmed "12." alone is not a
  // marker.
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 < line.size() && line[digits] == '.' && line[digits + 1] == ' ') {
    label = std::string(line.substr(0, digits + 1)) + " ";
    consumed = digits + 2;
    return true;
  }
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
    label = "・";
    consumed = 2;
    return true;
  }
  return false;
}

std::vector<std::string_view> table_cells(std::string_view row) {
  // "| a | b |" gives "a" and "b". Outer bars are dropped first, so a row without them splits the
  // same way, and an empty row gives one empty cell.
  row = trim(row);
  if (!row.empty() && row.front() == '|') row.remove_prefix(1);
  if (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string_view> cells;
  for (;;) {
    const size_t bar = row.find('|');
    cells.push_back(trim(row.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    row.remove_prefix(bar + 1);
  }
  return cells;
}

}  // namespace

std::string Paragraph::text() const {
  // Concatenates the spans' text, dropping the bold flags.
  std::string out;
  for (const Span& s : spans) out += s.text;
  return out;
}

std::vector<Paragraph> markdown_paragraphs(std::string_view markdown) {
  std::vector<std::string_view> lines;
  // pos <= size makes text ending in '\n' yield a final empty line, and empty input yields a
  // single empty line.
  for (size_t pos = 0; pos <= markdown.size();) {
    const size_t nl = markdown.find('\n', pos);
    lines.push_back(markdown.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  size_t first = 0;
  // A leading "---" line opens front matter, which is skipped through the next "---". With no
  // closing line, nothing is skipped.
  if (!lines.empty() && trim(lines[0]) == "---") {
    for (size_t i = 1; i < lines.size(); ++i) {
      if (trim(lines[i]) == "---") {
        first = i + 1;
        break;
      }
    }
  }

  std::vector<Paragraph> out;
  // The paragraph being gathered from consecutive lines.
  std::optional<Paragraph> open;
  std::string open_text;
  int tables = 0;
  int table_row = -1;  // >= 0 while inside a table
  // Turns the gathered text into spans and emits the paragraph only if it has spans. An empty text
  // therefore yields nothing.
  auto flush = [&] {
    if (!open) return;
    open->spans = inline_spans(open_text);
    if (!open->spans.empty()) out.push_back(std::move(*open));
    open.reset();
    open_text.clear();
  };
  for (size_t i = first; i < lines.size(); ++i) {
    const std::string_view raw = lines[i];
    const std::string_view line = trim(raw);
    size_t indent = 0;
    while (indent < raw.size() && (raw[indent] == ' ' || raw[indent] == '\t')) indent += raw[indent] == '\t' ? 4 : 1;
    // A blank line, or a rule of three or more '-' or '*', ends the open paragraph and any table.
    if (line.empty() || (line.size() >= 3 && (all_of(line, "-") || all_of(line, "*")))) {
      flush();
      table_row = -1;
      continue;
    }
    if (line.front() == '|') {
      flush();
      // Rows made only of '|', ':', '-' and spaces add no cells and leave table_row unchanged.
      if (all_of(line, "|:- ")) continue;  // the alignment row
      // A row that follows a non-table line starts a new table. tables counts from 1, so p.table
      // is zero-based, and rows count from 0 including the header row.
      if (table_row < 0) ++tables;
      ++table_row;
      int column = 0;
      for (std::string_view cell : table_cells(line)) {
        Paragraph p;
        p.kind = Block::kTableCell;
        p.table = tables - 1;
        p.row = table_row;
        p.column = column++;
        p.spans = inline_spans(cell);
        out.push_back(std::move(p));
      }
      continue;
    }
    table_row = -1;
    // "## Scope" becomes a level-2 heading "Scope". Seven marks, or "#tag" without a space, fall
    // through and become ordinary text. The heading is emitted at once, so the next line cannot
    // join it.
    if (line.front() == '#') {
      size_t level = 0;
      while (level < line.size() && line[level] == '#') ++level;
      if (level <= 6 && level < line.size() && line[level] == ' ') {
        flush();
        open = Paragraph{};
        open->kind = Block::kHeading;
        open->level = static_cast<int>(level);
        open_text = std::string(trim(line.substr(level)));
        flush();
        continue;
      }
    }
    std::string label;
    size_t consumed = 0;
    if (list_marker(line, label, consumed)) {
      flush();
      open = Paragraph{};
      open->kind = Block::kListItem;
      // The same rounding as below: indents of 1 to 4 give level 1, and 5 to 8 give level 2.
      open->level = static_cast<int>((indent + 3) / 4);
      open_text = label + std::string(trim(line.substr(consumed)));
      continue;
    }
    if (open) {
      // Lines of one paragraph join without a break; Latin words keep a space.
      if (!open_text.empty() && is_ascii_alnum(open_text.back()) && is_ascii_alnum(line.front())) open_text += ' ';
      open_text += line;
      continue;
    }
    open = Paragraph{};
    // An indented line that starts no paragraph becomes a list item with no label, its level taken
    // from the indentation.
    open->kind = indent > 0 ? Block::kListItem : Block::kBody;
    open->level = static_cast<int>((indent + 3) / 4);
    open_text = std::string(line);
  }
  flush();
  return out;
}

namespace {

bool is_whitespace_only(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// The text of an element's subtree without ruby readings; the columns of a
// sentence are separated by an ideographic space, as statutes are printed.
std::string element_text(const kovo::xml::Document& doc, kovo::xml::NodeId element) {
  std::string out;
  // kNoNode gives an empty text, so callers can pass a missing child from child_named directly.
  if (element == kovo::xml::kNoNode) return out;
  bool seen_column = false;
  const kovo::xml::NodeId end = doc.subtree_end(element);
  // The loop relies on a subtree's nodes being numbered from element+1 up to subtree_end. Jumping
  // to subtree_end(n) therefore skips an Rt element along with all of its text.
  for (kovo::xml::NodeId n = element + 1; n < end;) {
    if (doc.is_element(n)) {
      const std::string_view name = doc.local_name(n);
      if (name == "Rt") {
        n = doc.subtree_end(n);
        continue;
      }
      if (name == "Column") {
        if (seen_column) out += "　";
        seen_column = true;
      }
    } else if (!is_whitespace_only(doc.text(n))) {
      out += doc.text(n);
    }
    ++n;
  }
  return out;
}

kovo::xml::NodeId child_named(const kovo::xml::Document& doc, kovo::xml::NodeId n, std::string_view name) {
  return doc.first_child_element(n, kovo::xml::kNoNamespace, name);
}

Paragraph titled(Block kind, int level, std::string title, std::string sentence) {
  Paragraph p;
  p.kind = kind;
  p.level = level;
  if (!title.empty()) {
    p.spans.push_back({std::move(title), true});
    sentence = "　" + sentence;
  }
  p.spans.push_back({std::move(sentence), false});
  return p;
}

}  // namespace

StatuteResult statute_paragraphs(std::string_view xml) {
  StatuteResult result;
  auto parsed = kovo::xml::Document::parse(xml);
  if (!parsed.ok()) {
    // A parse failure returns the parser's error with no paragraphs. A missing LawBody does the
    // same with its own message.
    result.error = parsed.error();
    return result;
  }
  const kovo::xml::Document& doc = parsed.value();
  const kovo::xml::NodeId body = child_named(doc, doc.root(), "LawBody");
  if (body == kovo::xml::kNoNode) {
    result.error = "no LawBody";
    return result;
  }
  if (const auto title = child_named(doc, body, "LawTitle"); title != kovo::xml::kNoNode) {
    Paragraph p;
    p.kind = Block::kHeading;
    p.level = 1;
    p.spans.push_back({element_text(doc, title), false});
    result.paragraphs.push_back(std::move(p));
  }
  const kovo::xml::NodeId main = child_named(doc, body, "MainProvision");
  if (main == kovo::xml::kNoNode) return result;
  // Visits every element under MainProvision in document order. Elements not named below are
  // passed over, but their descendants are still visited, so nested paragraphs and items come out
  // in reading order.
  for (kovo::xml::NodeId n = main + 1; n < doc.subtree_end(main); ++n) {
    if (!doc.is_element(n)) continue;
    const std::string_view name = doc.local_name(n);
    if (name == "PartTitle" || name == "ChapterTitle") {
      result.paragraphs.push_back(titled(Block::kHeading, 2, "", element_text(doc, n)));
    } else if (name == "SectionTitle" || name == "SubsectionTitle" || name == "DivisionTitle") {
      result.paragraphs.push_back(titled(Block::kHeading, 3, "", element_text(doc, n)));
    } else if (name == "ArticleCaption") {
      result.paragraphs.push_back(titled(Block::kBody, 0, "", element_text(doc, n)));
    } else if (name == "Paragraph") {
      std::string title = element_text(doc, child_named(doc, n, "ParagraphNum"));
      const kovo::xml::NodeId parent = doc.parent(n);
      // A Paragraph with no number of its own, directly inside an Article, is titled with the
      // article's title instead.
      if (title.empty() && parent != kovo::xml::kNoNode && doc.local_name(parent) == "Article") {
        title = element_text(doc, child_named(doc, parent, "ArticleTitle"));
      }
      result.paragraphs.push_back(
          titled(Block::kBody, 0, std::move(title), element_text(doc, child_named(doc, n, "ParagraphSentence"))));
    } else if (name == "Item" || (name.starts_with("Subitem") && name.size() <= 9)) {
      const std::string element(name);
      const int level = name == "Item" ? 0 : std::atoi(element.c_str() + 7);
      result.paragraphs.push_back(titled(Block::kListItem, level, element_text(doc, child_named(doc, n, element + "Title")),
                                         element_text(doc, child_named(doc, n, element + "Sentence"))));
    }
  }
  return result;
}

std::filesystem::path testdata_dir() {
  // A non-empty KOVO_TESTDATA_DIR overrides the folder fixed at build time. An empty value is
  // treated as unset.
  if (const char* dir = std::getenv("KOVO_TESTDATA_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir);
  }
  return std::filesystem::path(KOVO_TESTDATA_DIR);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt, which is distinct from an empty file, whose result
  // is "".
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace golden
