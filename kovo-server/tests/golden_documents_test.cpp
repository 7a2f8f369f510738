// Real contracts, work rules and statutes written as Word documents and sent
// through the full route table on loopback: POST /parse-ooxml (as a .docx
// file and as Flat OPC), POST /style-proofread, then POST /lint/check with
// the parsed paragraph texts. A compact summary of
// each document's answers is compared with its reviewed file under
// tests/golden/; KOVO_UPDATE_GOLDEN=1 rewrites those files instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app_state.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "fixtures.h"
#include "golden_corpus.h"
#include "route_table.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using golden::Block;
using golden::Paragraph;
using kovo::json::Value;

// Selects which converter source_paragraphs calls: markdown_paragraphs for kMarkdown and
// statute_paragraphs for kStatute.
enum class SourceKind { kMarkdown, kStatute };

// One input document. Its name serves as the SCOPED_TRACE label, the .docx file name, part of the
// lint id and the golden file name, so it must be unique among kSources.
struct Source {
  const char* name;
  SourceKind kind;
  // Joined onto golden::testdata_dir(), both for reading the file and in the "cannot read"
  // message.
  const char* path;  // under testdata/
};

// Three contracts, two sets of work rules (one with a table), three statutes.
const Source kSources[] = {
    {"nda", SourceKind::kMarkdown, "documents/h13-contract-templates/contracts/nda-sample.md"},
    {"service_agreement", SourceKind::kMarkdown, "documents/h13-contract-templates/contracts/service-agreement-sample.md"},
    {"building_lease", SourceKind::kMarkdown, "documents/keiyaku-css-sample/contract.md"},
    {"work_rules", SourceKind::kMarkdown, "documents/h13-contract-templates/regulations/work-rules-sample.md"},
    {"travel_rules", SourceKind::kMarkdown, "documents/tuqulore-employee-handbook/03_出張旅費規程.md"},
    {"labour_contract_act", SourceKind::kStatute, "statutes/rodo-keiyaku-ho/419AC0000000128.xml"},
    {"product_liability_act", SourceKind::kStatute, "statutes/seizobutsu-sekinin-ho/406AC0000000085.xml"},
    {"e_consumer_contract_act", SourceKind::kStatute,
     "statutes/denshi-shohisha-keiyaku-tokurei-ho/413AC0000000095.xml"},
};

// The fonts every document is written in, and the settings it is checked
// against: body and tables agree with them, headings do not.
constexpr const char* kSettings =
    R"({"body":{"japanese_font_name":"ＭＳ 明朝","alpha_numeric_font_name":"Century","font_size":10.5},)"
    R"("table":{"japanese_font_name":"ＭＳ 明朝","alpha_numeric_font_name":"Century","font_size":9},)"
    R"("footnote":{},"endnote":{}})";

// Document defaults give every run the body fonts and w:sz 21 half-points (10.5 pt), so body
// paragraphs match kSettings without any run properties. Heading style 1 switches to other fonts,
// and styles 2 and 3 inherit those fonts through basedOn, changing only the size. That is why
// every heading differs from the settings.
constexpr const char* kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Century\" w:hAnsi=\"Century\" w:eastAsia=\"ＭＳ 明朝\" w:cs=\"Times New Roman\"/>"
    "<w:kern w:val=\"2\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"ja-JP\"/>"
    "</w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/>"
    "<w:pPr><w:widowControl w:val=\"0\"/><w:jc w:val=\"both\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"a\"/>"
    "<w:next w:val=\"a\"/><w:pPr><w:keepNext/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:eastAsia=\"ＭＳ ゴシック\"/><w:sz w:val=\"28\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"1\"/>"
    "<w:next w:val=\"a\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"3\"><w:name w:val=\"heading 3\"/><w:basedOn w:val=\"2\"/>"
    "<w:next w:val=\"a\"/><w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:style>"
    "</w:styles>";

// Replaces the four listed ASCII characters with entities and copies every other byte as it is.
// UTF-8 multibyte sequences pass through untouched, because none of their bytes equals these
// characters.
std::string xml_escaped(std::string_view text) {
  std::string out;
  // The output is never shorter than the input, so the input size is a lower bound for the
  // reservation.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Table cells are set in 9 pt; the header row in a Gothic face.
std::string runs_xml(const Paragraph& p, bool in_table) {
  // Builds one w:r per span. The rPr children are added in the order rFonts, b, sz, which is the
  // order the schema requires inside w:rPr.
  std::string out;
  for (const golden::Span& s : p.spans) {
    std::string rpr;
    // The header row gets a different East Asian face than kSettings' table font, which guarantees
    // a style issue on row 0, as expect_issue requires.
    if (in_table && p.row == 0) rpr += "<w:rFonts w:eastAsia=\"ＭＳ ゴシック\"/>";
    if (s.bold) rpr += "<w:b/>";
    // Size 18 half-points is 9 pt, matching the "table" font_size in kSettings, so table data rows
    // raise no issue.
    if (in_table) rpr += "<w:sz w:val=\"18\"/>";
    out += ooxml_test::r(xml_escaped(s.text), rpr);
  }
  return out;
}

// Builds one w:p per Paragraph. Headings get a style, list items an indent, and body text and
// table cells get no paragraph properties.
std::string paragraph_xml(const Paragraph& p) {
  switch (p.kind) {
    case Block::kHeading:
      // Only styles "1" to "3" exist in kStyles, so the level is clamped: a level 5 heading uses
      // style 3, and level 0 would use style 1.
      return ooxml_test::p("<w:pPr><w:pStyle w:val=\"" + std::to_string(std::clamp(p.level, 1, 3)) + "\"/></w:pPr>" +
                           runs_xml(p, false));
    case Block::kListItem:
      // The indent grows by 420 per nesting level: level 0 gives 420 and level 1 gives 840. No
      // style is set, so list items keep the default fonts and raise no issue.
      return ooxml_test::p("<w:pPr><w:ind w:left=\"" + std::to_string(420 * (p.level + 1)) + "\"/></w:pPr>" +
                           runs_xml(p, false));
    default:
      return ooxml_test::p(runs_xml(p, p.kind == Block::kTableCell));
  }
}

// The body: paragraphs in order; the cells of one table become a w:tbl.
std::string body_xml(const std::vector<Paragraph>& paragraphs) {
  // i is advanced inside the loop, either by one for a plain paragraph or to the end of a table.
  // Both branches make progress, so the loop ends.
  std::string body;
  for (size_t i = 0; i < paragraphs.size();) {
    if (paragraphs[i].kind != Block::kTableCell) {
      body += paragraph_xml(paragraphs[i++]);
      continue;
    }
    // A table is a run of consecutive table-cell paragraphs with the same table index. A change of
    // index starts a new w:tbl even when no other paragraph lies between the two tables.
    const int table = paragraphs[i].table;
    size_t end = i;
    int columns = 0;
    // columns ends as the largest column index plus one. For example, cells with columns 0, 1 and
    // 2 give 3.
    while (end < paragraphs.size() && paragraphs[end].kind == Block::kTableCell && paragraphs[end].table == table) {
      columns = std::max(columns, paragraphs[end].column + 1);
      ++end;
    }
    body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
    // Integer division: 3 columns get 2666 each, and the total width is not padded back to 8000.
    for (int c = 0; c < columns; ++c) body += "<w:gridCol w:w=\"" + std::to_string(8000 / columns) + "\"/>";
    body += "</w:tblGrid>";
    // A row is a run of consecutive cells with the same row value. Rows are not padded to the
    // grid, so a short row is written with fewer w:tc.
    for (size_t row_start = i; row_start < end;) {
      size_t row_end = row_start;
      while (row_end < end && paragraphs[row_end].row == paragraphs[row_start].row) ++row_end;
      body += "<w:tr>";
      for (size_t c = row_start; c < row_end; ++c) body += "<w:tc>" + paragraph_xml(paragraphs[c]) + "</w:tc>";
      body += "</w:tr>";
      row_start = row_end;
    }
    body += "</w:tbl>";
    i = end;
  }
  // The section properties close the body as its last child, after any final table.
  return body + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
}

// The .docx and the Flat OPC form are both produced from this one builder, so the two forms carry
// the same body and styles.
ooxml_test::PackageBuilder word_package(const std::vector<Paragraph>& paragraphs) {
  ooxml_test::PackageBuilder builder;
  builder.body(body_xml(paragraphs)).part("/word/styles.xml", kStyles);
  return builder;
}

// These are the paragraphs whose fonts differ from kSettings by construction: headings through
// their styles and table header rows through the Gothic face.
bool expect_issue(const Paragraph& p) {
  return p.kind == Block::kHeading || (p.kind == Block::kTableCell && p.row == 0);
}

// On the Markdown path, error is never written, so the caller's empty string means success. On the
// statute path, the converter's error is copied even when some paragraphs came back.
std::vector<Paragraph> source_paragraphs(const Source& source, std::string& error) {
  const auto text = golden::read_file(golden::testdata_dir() / source.path);
  if (!text) {
    error = "cannot read " + (golden::testdata_dir() / source.path).string();
    return {};
  }
  if (source.kind == SourceKind::kMarkdown) return golden::markdown_paragraphs(*text);
  auto statute = golden::statute_paragraphs(*text);
  error = statute.error;
  return std::move(statute.paragraphs);
}

// Callers place the result directly as a JSON value with no quotes of their own.
std::string json_text(std::string_view s) {
  std::string out;
  kovo::json::append_escaped(out, s);
  return out;
}

// Builds {"lintId":…,"texts":[…]}, with a comma before every text but the first. An empty list
// gives "texts":[].
std::string lint_body(const std::string& id, const std::vector<std::string>& texts) {
  std::string out = "{\"lintId\":" + json_text(id) + ",\"texts\":[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ",") + json_text(texts[i]);
  return out + "]}";
}

// Counts UTF-16 code units. Each byte that is not a continuation byte (10xxxxxx) starts a
// character. Lead bytes of 0xF0 and above begin 4-byte sequences, which need a surrogate pair. So
// "甲a" counts 2, and one 4-byte character counts 2. Lint span ends are checked against this count.
uint64_t utf16_length(std::string_view utf8) {
  uint64_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// finish() must succeed too, so trailing bytes after the first value also count as failure. On
// failure the test records a non-fatal failure and returns a default Value, so later lookups run
// instead of crashing.
Value parse_json(const std::string& body) {
  kovo::json::Reader reader(body);
  Value value;
  if (!reader.read_value(value) || !reader.finish()) {
    ADD_FAILURE() << "reply is not JSON: " << body.substr(0, 300);
    return Value();
  }
  return value;
}

// Absent keys give a reference to one static value. It stays valid after return, and chained calls
// such as member(member(x, "a"), "b") read through missing members.
const Value& member(const Value& v, std::string_view key) {
  static const Value kNull;
  const Value* found = v.find(key);
  return found == nullptr ? kNull : *found;
}

// Non-strings, including absent members, read as the empty string.
std::string str(const Value& v) { return v.is_string() ? v.as_string() : std::string(); }
// The elements of an array; none for anything else (an absent category).
const Value::Array& elements(const Value& v) {
  // The static empty array makes range-for loops over absent or non-array members run zero times.
  static const Value::Array kEmpty;
  return v.is_array() ? v.as_array() : kEmpty;
}
// Only unsigned numbers count. Absent members and any other kind read as 0.
uint64_t num(const Value& v) { return v.kind() == Value::Kind::kUnsigned ? v.as_unsigned() : 0; }

// Every span object of a lint result: objects with "block", "start" and
// "end". Walked with an explicit stack; the reply's depth is the reader's.
std::vector<const Value*> all_spans(const Value& root) {
  // Depth-first walk that pops from the back, so spans come out in no document order; callers only
  // check each span on its own. An object that is itself a span is still descended into, so spans
  // nested inside it are found too. The pointers stay valid only while root lives.
  std::vector<const Value*> spans;
  std::vector<const Value*> stack = {&root};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (const Value& child : v->as_array()) stack.push_back(&child);
    } else if (v->is_object()) {
      if (v->find("block") != nullptr && v->find("start") != nullptr && v->find("end") != nullptr) spans.push_back(v);
      for (const auto& [key, child] : v->as_object()) stack.push_back(&child);
    }
  }
  return spans;
}

// --- the summary -----------------------------------------------------------

// Listed entries per section; a golden file stays a short review aid.
constexpr size_t kListCap = 40;

// Collects the golden summary. The file is exactly out_, so any change of wording or order here
// changes every golden file.
class Summary {
 public:
  // Every line ends with "\n", including the last one.
  void line(const std::string& text) { out_ += text + "\n"; }
  // Writes up to kListCap entries, then how many were left out.
  void list(const std::vector<std::string>& entries, const std::string& indent = "    ") {
    // With 45 entries, 40 lines are written, then "... 5 more".
    for (size_t i = 0; i < entries.size() && i < kListCap; ++i) line(indent + entries[i]);
    if (entries.size() > kListCap) line(indent + "... " + std::to_string(entries.size() - kListCap) + " more");
  }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

// The names serve as map keys in summarise_source. The default case covers kBody.
const char* kind_name(Block kind) {
  switch (kind) {
    case Block::kHeading: return "heading";
    case Block::kListItem: return "list item";
    case Block::kTableCell: return "table cell";
    default: return "body";
  }
}

// The std::map orders kinds alphabetically, so the counts line is stable, for example " body=12
// heading=3". Kinds with no paragraphs are not listed.
void summarise_source(Summary& s, const Source& source, const std::vector<Paragraph>& paragraphs) {
  s.line(std::string("source ") + source.path);
  std::map<std::string, int> kinds;
  for (const Paragraph& p : paragraphs) ++kinds[kind_name(p.kind)];
  std::string counts;
  for (const auto& [kind, n] : kinds) counts += " " + kind + "=" + std::to_string(n);
  s.line("paragraphs " + std::to_string(paragraphs.size()) + ":" + counts);
}

// The parsed paragraphs that hold text, in document order, without the
// end-of-row records that the model adds after each table row.
struct ParsedParagraphs {
  // Pointers into the parse reply's paragraph array; they are valid only while that reply Value
  // lives.
  std::vector<const Value*> content;
  size_t row_ends = 0;
  // The largest "end" over all records, including row ends.
  uint64_t end = 0;
};

// The caller must pass an array, because as_array() is called unchecked; the test asserts
// is_array() first.
ParsedParagraphs content_paragraphs(const Value& paragraphs) {
  ParsedParagraphs out;
  for (const Value& p : paragraphs.as_array()) {
    out.end = std::max(out.end, num(member(p, "end")));
    // Only an exact boolean true marks a row end. A missing table_cell reads as null and counts as
    // content.
    if (member(member(p, "table_cell"), "is_row_end") == Value(true)) {
      ++out.row_ends;
    } else {
      out.content.push_back(&p);
    }
  }
  return out;
}

// The model's text without the paragraph mark (and the cell mark in tables).
std::string paragraph_text(const Value& p) {
  // The cell mark is removed before the paragraph mark, because cells end in "\r\a". So "A\r\a"
  // gives "A" and "本文\r" gives "本文", while the reverse order would leave "\r" on cells.
  std::string text = str(member(p, "text"));
  if (text.ends_with('\a')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

// Only an exact true in with_in_table counts as a table paragraph.
void summarise_parse(Summary& s, const ParsedParagraphs& parsed) {
  size_t in_table = 0;
  for (const Value* p : parsed.content) in_table += member(*p, "with_in_table") == Value(true) ? 1 : 0;
  s.line("parse-ooxml: " + std::to_string(parsed.content.size()) + " paragraphs (" + std::to_string(in_table) +
         " in tables) and " + std::to_string(parsed.row_ends) + " row ends, text ends at " +
         std::to_string(parsed.end));
}

// Index of the paragraph that starts at `start` (absolute offsets of the
// parsed document), or -1.
int paragraph_at(const ParsedParagraphs& parsed, uint64_t start) {
  // Linear search for an exact start offset. Row-end records are not in content, so an offset that
  // hits one gives -1. The index counts content paragraphs only, which matches the source index
  // once the sizes are asserted equal.
  for (size_t i = 0; i < parsed.content.size(); ++i) {
    if (num(member(*parsed.content[i], "start")) == start) return static_cast<int>(i);
  }
  return -1;
}

// Groups issues by target and kind, and lists each issue with its paragraph index (-1 when none
// starts there), its offsets, its text and the actual and expected values.
void summarise_style(Summary& s, const Value& issues, const ParsedParagraphs& parsed) {
  std::map<std::string, int> per_kind;
  std::vector<std::string> entries;
  for (const Value& issue : issues.as_array()) {
    // The font script is appended after "/" only when present: kind "a" with script "b" gives
    // "a/b", and with no script it gives "a".
    const std::string kind = str(member(issue, "kind")) +
                             (str(member(issue, "font_script")).empty() ? "" : "/" + str(member(issue, "font_script")));
    ++per_kind[str(member(issue, "target")) + " " + kind];
    entries.push_back("p" + std::to_string(paragraph_at(parsed, num(member(issue, "paragraph_start")))) + " " +
                      std::to_string(num(member(issue, "start"))) + "-" + std::to_string(num(member(issue, "end"))) +
                      " " + kind + " " + json_text(str(member(issue, "text"))) + " " + str(member(issue, "actual")) +
                      " -> " + str(member(issue, "expected")));
  }
  // The total counts every issue, even though the listed entries are capped at kListCap.
  s.line("style-proofread: " + std::to_string(issues.as_array().size()) + " issues");
  for (const auto& [kind, n] : per_kind) s.line("  " + kind + ": " + std::to_string(n));
  s.list(entries, "  ");
}

// Formats a span as, for example, "p3 10-14": the block index, then the start and end offsets.
std::string span_text(const Value& span) {
  return "p" + std::to_string(num(member(span, "block"))) + " " + std::to_string(num(member(span, "start"))) + "-" +
         std::to_string(num(member(span, "end")));
}

// Up to five spans, then how many more.
std::string spans_text(const Value& spans) {
  // Seven spans give the first five, then ", +2". No spans give "[]".
  std::string out;
  const auto& list = elements(spans);
  for (size_t i = 0; i < list.size() && i < 5; ++i) out += (i == 0 ? "" : ", ") + span_text(list[i]);
  if (list.size() > 5) out += ", +" + std::to_string(list.size() - 5);
  return "[" + out + "]";
}

// Findings of one lint reply; returns how many there were.
size_t summarise_lint(Summary& s, const Value& result) {
  size_t findings = 0;
  s.line("lint/check:");
  const Value& ng = member(member(result, "ng_word"), "lints");
  std::vector<std::string> entries;
  for (const Value& lint : elements(ng)) {
    // The replacement is shown only when replaceTo is a string.
    const Value& replace = member(lint, "replaceTo");
    entries.push_back(span_text(member(lint, "span")) + " " + str(member(lint, "name")) + " " +
                      json_text(str(member(lint, "word"))) + (replace.is_string() ? " -> " + json_text(str(replace)) : ""));
  }
  s.line("  ng_word: " + std::to_string(entries.size()));
  s.list(entries);
  findings += entries.size();
  // Both categories share one shape: groups, each with a key and items that have text, count and
  // spans.
  for (const char* category : {"unamiously", "oversight"}) {
    entries.clear();
    for (const Value& group : elements(member(member(result, category), "inconsisitencies"))) {
      std::string entry = json_text(str(member(group, "key"))) + ":";
      for (const Value& item : elements(member(group, "items"))) {
        entry += " " + json_text(str(member(item, "text"))) + "x" + std::to_string(num(member(item, "count"))) + " " +
                 spans_text(member(item, "spans"));
      }
      entries.push_back(entry);
    }
    s.line(std::string("  ") + category + ": " + std::to_string(entries.size()) + " groups");
    s.list(entries);
    findings += entries.size();
  }
  // Definitions and undefined referrers share one entry list, so the kListCap limit applies to
  // both together.
  const Value& refs = member(result, "reference_resolver");
  entries.clear();
  for (const Value& d : elements(member(refs, "definitions"))) {
    const Value& referrer = member(d, "referrer");
    const Value& referee = member(d, "referee");
    entries.push_back(json_text(str(member(referrer, "text"))) + " " + span_text(member(referrer, "span")) + " <- " +
                      json_text(str(member(referee, "text"))) + " " + span_text(member(referee, "span")) + ", used " +
                      std::to_string(elements(member(d, "referrer_occurrence")).size()) + " times");
  }
  for (const Value& m : elements(member(refs, "undefined_referrers"))) {
    entries.push_back("undefined " + json_text(str(member(m, "text"))) + " " + span_text(member(m, "span")));
  }
  // The header reports the two counts separately, before the capped list.
  s.line("  reference_resolver: " + std::to_string(elements(member(refs, "definitions")).size()) + " definitions, " +
         std::to_string(elements(member(refs, "undefined_referrers")).size()) + " undefined referrers");
  s.list(entries);
  // Counted before capping, so the total matches the reply, not the listed lines.
  findings += entries.size();
  return findings;
}

// --- golden files ------------------------------------------------------------

std::filesystem::path golden_dir() {
  // A non-empty KOVO_SOURCE_DIR wins. Otherwise the build-time GOLDEN_SOURCE_DIR is used, with the
  // same relative folder in both cases.
  if (const char* dir = std::getenv("KOVO_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir) / "kovo-server/tests/golden";
  }
  return std::filesystem::path(GOLDEN_SOURCE_DIR) / "kovo-server/tests/golden";
}

// Only the exact value "1" turns on rewriting; "true" or "0" do not.
bool update_golden() {
  const char* flag = std::getenv("KOVO_UPDATE_GOLDEN");
  return flag != nullptr && std::string_view(flag) == "1";
}

// getline drops each newline, so a final "\n" does not add an empty last line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line diff (longest common subsequence) with two lines of context around
// each change: "-" expected, "+" actual.
std::string line_diff(const std::string& expected, const std::string& actual) {
  const auto a = split_lines(expected);
  const auto b = split_lines(actual);
  // lcs[i][j] holds the length of the longest common subsequence of a[i..] and b[j..]. The extra
  // zero row and column end the recurrence. Memory grows with the product of both line counts.
  std::vector<std::vector<uint32_t>> lcs(a.size() + 1, std::vector<uint32_t>(b.size() + 1, 0));
  // i-- > 0 visits size()-1 down to 0 and stops without wrapping the unsigned index.
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::vector<std::pair<char, std::string>> ops;
  size_t i = 0, j = 0;
  // Equal lines are kept. Otherwise a line of a is dropped when that keeps at least as long a
  // subsequence. Ties prefer "-", so for a={x,y} and b={x,z} the result is " x", "-y", "+z".
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ops.emplace_back(' ', a[i++]);
      ++j;
    } else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.emplace_back('-', a[i++]);
    } else {
      ops.emplace_back('+', b[j++]);
    }
  }
  std::string out;
  size_t last_written = 0;
  // An op is printed when any op within two positions of it is a change. An "@@" header marks each
  // gap, and the output's first line when it is not op 0. Its number is the 1-based position in
  // the op list, not a line of either file.
  for (size_t k = 0; k < ops.size(); ++k) {
    bool near_change = false;
    for (size_t d = (k >= 2 ? k - 2 : 0); d <= std::min(ops.size() - 1, k + 2); ++d) near_change |= ops[d].first != ' ';
    if (!near_change) continue;
    if (k > last_written + 1 || (out.empty() && k > 0)) out += "@@ line " + std::to_string(k + 1) + "\n";
    out += std::string(1, ops[k].first) + " " + ops[k].second + "\n";
    last_written = k;
  }
  return out;
}

// Update mode writes in binary, so no newline translation happens, and returns without comparing,
// so this check always passes in that mode.
void compare_with_golden(const std::string& name, const std::string& actual) {
  const auto path = golden_dir() / (name + ".txt");
  if (update_golden()) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const auto expected = golden::read_file(path);
  if (!expected) {
    ADD_FAILURE() << "no golden file " << path << "; run with KOVO_UPDATE_GOLDEN=1 to write it";
    return;
  }
  if (*expected != actual) {
    ADD_FAILURE() << "summary of " << name << " differs from " << path
                  << " (rewrite with KOVO_UPDATE_GOLDEN=1 after review):\n"
                  << line_diff(*expected, actual);
  }
}

// --- the server --------------------------------------------------------------

class GoldenDocumentsTest : public ::testing::Test {
 protected:
  // The token provider lambda returns a shared copy of the same 64-character token that post()
  // sends as the Bearer header. The server and token live from here until TearDownTestSuite.
  static void SetUpTestSuite() {
    token_ = new std::string(64, 'g');
    auto token = std::make_shared<const std::string>(*token_);
    auto router = build_route_table(AppState{}, ServerOptions{}, std::make_shared<const std::string>(64, 's'),
                                    [token] { return token; });
    server_ = new testing::TestServer(router, 4);
  }
  // Each pointer is deleted and then reset, so nothing dangling remains after the suite.
  static void TearDownTestSuite() {
    delete server_;
    delete token_;
    server_ = nullptr;
    token_ = nullptr;
  }

  // EXPECT is used rather than ASSERT, so a failed request still returns what parse_json made of
  // it. The reply body is cut to 300 characters in messages.
  static Value post(const std::string& path, const std::string& body) {
    const auto reply = testing::request(server_->port(), http::verb::post, path,
                                        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token_}},
                                        body);
    EXPECT_EQ(reply.status, 200u) << path << ": " << reply.body.substr(0, 300);
    Value value = parse_json(reply.body);
    EXPECT_EQ(str(member(value, "status")), "success") << path << ": " << reply.body.substr(0, 300);
    return value;
  }

  static testing::TestServer* server_;
  static std::string* token_;
};

testing::TestServer* GoldenDocumentsTest::server_ = nullptr;
std::string* GoldenDocumentsTest::token_ = nullptr;

TEST_F(GoldenDocumentsTest, RealDocumentsThroughTheRoutes) {
  // Holds the .docx file of every source for the whole test.
  ooxml_test::TempDir dir;
  // Summed across all sources and checked only after the loop.
  size_t lint_findings = 0;
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    std::string error;
    const std::vector<Paragraph> paragraphs = source_paragraphs(source, error);
    // ASSERT ends the whole test, so later sources are skipped as well.
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(paragraphs.empty());
    Summary summary;
    summarise_source(summary, source, paragraphs);

    const auto package = word_package(paragraphs);
    const auto docx = dir.path() / (std::string(source.name) + ".docx");
    package.write_docx(docx);
    const std::string flat_opc = package.flat_opc();

    // The .docx and the Flat OPC form of one document parse alike, and the
    // paragraphs are those of the source, in order.
    const Value from_file = post("/parse-ooxml", "{\"file_path\":" + json_text(docx.string()) + "}");
    const Value from_xml = post("/parse-ooxml", "{\"xml\":" + json_text(flat_opc) + "}");
    // The whole "result" members are compared by Value equality, not only the paragraph lists.
    EXPECT_TRUE(member(from_file, "result") == member(from_xml, "result"));
    const Value& parsed_list = member(member(from_file, "result"), "paragraphs");
    ASSERT_TRUE(parsed_list.is_array());
    const ParsedParagraphs parsed = content_paragraphs(parsed_list);
    // Equal counts let index i of the parsed content stand for source paragraph i in every check
    // below.
    ASSERT_EQ(parsed.content.size(), paragraphs.size());
    // One row-end record is expected per distinct (table, row) pair. For example, a table with 3
    // rows and another with 2 rows give 5.
    std::set<std::pair<int, int>> rows;
    for (const Paragraph& p : paragraphs) {
      if (p.kind == Block::kTableCell) rows.emplace(p.table, p.row);
    }
    EXPECT_EQ(parsed.row_ends, rows.size());
    std::vector<std::string> texts;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      const Value& p = *parsed.content[i];
      const std::string raw = str(member(p, "text"));
      EXPECT_TRUE(raw.ends_with('\r') || raw.ends_with("\r\a")) << "paragraph " << i;
      texts.push_back(paragraph_text(p));
      EXPECT_EQ(texts.back(), paragraphs[i].text()) << "paragraph " << i;
      // Every table cell must be flagged as in a table, and nothing else may be.
      EXPECT_EQ(member(p, "with_in_table") == Value(true), paragraphs[i].kind == Block::kTableCell) << "paragraph " << i;
    }
    summarise_parse(summary, parsed);

    // Body text and tables are written as the settings expect, headings and
    // table header rows are not: every issue lies in one of those, and each
    // of those has one.
    const Value style = post("/style-proofread", "{\"xml\":" + json_text(flat_opc) + ",\"settings\":" + kSettings + "}");
    const Value& issues = member(style, "issues");
    ASSERT_TRUE(issues.is_array());
    std::vector<bool> has_issue(paragraphs.size(), false);
    for (const Value& issue : issues.as_array()) {
      // Each issue must name the start of a content paragraph; otherwise the test stops.
      const int at = paragraph_at(parsed, num(member(issue, "paragraph_start")));
      ASSERT_GE(at, 0) << str(member(issue, "id"));
      EXPECT_TRUE(expect_issue(paragraphs[at])) << "paragraph " << at << ": " << str(member(issue, "id"));
      has_issue[at] = true;
      EXPECT_EQ(str(member(issue, "coordinate_mode")), "absolute");
    }
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      // Paragraphs with empty text are not required to carry an issue.
      if (expect_issue(paragraphs[i]) && !paragraphs[i].text().empty()) {
        EXPECT_TRUE(has_issue[i]) << "paragraph " << i << ": " << paragraphs[i].text();
      }
    }
    summarise_style(summary, issues, parsed);

    // The proofreading checks over the paragraph texts as the model gave
    // them: only the word checks and the defined-term resolution answer, and
    // every span lies inside its paragraph.
    const Value lint = post("/lint/check", lint_body(std::string("golden-") + source.name, texts));
    const Value& result = member(lint, "result");
    ASSERT_TRUE(result.is_object()) << source.name;
    // The four named categories may be null or an object; any other category in the reply must be
    // null.
    for (const auto& [category, value] : result.as_object()) {
      const bool answered = category == "ng_word" || category == "unamiously" || category == "oversight" ||
                            category == "reference_resolver";
      // A category without findings is null.
      EXPECT_TRUE(answered ? value.is_null() || value.is_object() : value.is_null()) << category;
    }
    // Each span's block must index a sent text, and start ≤ end ≤ that text's UTF-16 length.
    for (const Value* span : all_spans(result)) {
      const uint64_t block = num(member(*span, "block"));
      ASSERT_LT(block, texts.size());
      EXPECT_LE(num(member(*span, "start")), num(member(*span, "end")));
      EXPECT_LE(num(member(*span, "end")), utf16_length(texts[block])) << "paragraph " << block;
    }
    lint_findings += summarise_lint(summary, result);
    // The same texts again are answered alike (from the facade's memo of its
    // last call).
    EXPECT_TRUE(member(post("/lint/check", lint_body(std::string("golden-again-") + source.name, texts)), "result") ==
                result);

    // The summary stays under 50 KiB; kListCap is what keeps real documents within this bound.
    EXPECT_LT(summary.text().size(), 50u * 1024);
    // Reached only when no ASSERT above stopped the test.
    compare_with_golden(source.name, summary.text());
  }
  // Real contracts and statutes give the word checks something to say.
  EXPECT_GT(lint_findings, 0u);
}

// The converter itself, on small inputs.
TEST(GoldenCorpusTest, MarkdownBlocks) {
  // The input covers: front matter that yields nothing, soft breaks joined without a space in
  // Japanese and with one in English, a kept "1." marker, a nested bullet shown as "・" at level 1,
  // a table whose alignment row is dropped and whose link keeps only its text, a thematic break,
  // and an unclosed "**" left literal.
  const auto paragraphs = golden::markdown_paragraphs(
      "---\ntitle: x\n---\n# 契約書\n**甲**と乙は、\n次のとおり合意する。\n\n1. 第一号\n    - 細目\n"
      "| 区分 | 額 |\n| :- | -: |\n| A | [1円](http://x) |\n---\nEnglish\ntext **open");
  struct Expected {
    Block kind;
    int level;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {Block::kHeading, 1, "契約書"},        {Block::kBody, 0, "甲と乙は、次のとおり合意する。"},
      {Block::kListItem, 0, "1. 第一号"},    {Block::kListItem, 1, "・細目"},
      {Block::kTableCell, 0, "区分"},        {Block::kTableCell, 0, "額"},
      {Block::kTableCell, 0, "A"},           {Block::kTableCell, 0, "1円"},
      {Block::kBody, 0, "English text **open"},
  };
  ASSERT_EQ(paragraphs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(paragraphs[i].kind, expected[i].kind) << i;
    EXPECT_EQ(paragraphs[i].level, expected[i].level) << i;
    EXPECT_EQ(paragraphs[i].text(), expected[i].text) << i;
  }
  // "甲" is one bold span and the rest of the sentence a plain one.
  ASSERT_EQ(paragraphs[1].spans.size(), 2u);
  EXPECT_TRUE(paragraphs[1].spans[0].bold);
  EXPECT_FALSE(paragraphs[1].spans[1].bold);
  // The data row is row 1 because the alignment row is not counted.
  EXPECT_EQ(paragraphs[7].row, 1);
  EXPECT_EQ(paragraphs[7].column, 1);
}

// The statute input covers: a ruby reading dropped, an article title joined to the first sentence
// by a full-width space, an empty ParagraphNum, item columns joined by a full-width space, and
// supplementary provisions left out.
TEST(GoldenCorpusTest, StatuteArticles) {
  const auto result = golden::statute_paragraphs(
      "<Law><LawBody><LawTitle>テスト法</LawTitle><MainProvision><Chapter><ChapterTitle>第一章　総則</ChapterTitle>"
      "<Article><ArticleCaption>（目的）</ArticleCaption><ArticleTitle>第一条</ArticleTitle>"
      "<Paragraph><ParagraphNum/><ParagraphSentence><Sentence>この法律は、<Ruby>目<Rt>もく</Rt></Ruby>的を定める。"
      "</Sentence></ParagraphSentence><Item><ItemTitle>一</ItemTitle><ItemSentence><Column><Sentence>甲</Sentence>"
      "</Column><Column><Sentence>乙をいう。</Sentence></Column></ItemSentence></Item></Paragraph>"
      "<Paragraph><ParagraphNum>２</ParagraphNum><ParagraphSentence><Sentence>前項の規定。</Sentence>"
      "</ParagraphSentence></Paragraph></Article></Chapter></MainProvision>"
      "<SupplProvision><Paragraph><ParagraphSentence><Sentence>附則</Sentence></ParagraphSentence></Paragraph>"
      "</SupplProvision></LawBody></Law>");
  ASSERT_TRUE(result.error.empty()) << result.error;
  std::vector<std::string> texts;
  for (const Paragraph& p : result.paragraphs) texts.push_back(p.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"テスト法", "第一章　総則", "（目的）", "第一条　この法律は、目的を定める。",
                                             "一　甲　乙をいう。", "２　前項の規定。"}));
  // The article title "第一条" is the first span of its paragraph, and it is bold.
  EXPECT_TRUE(result.paragraphs[3].spans[0].bold);
  // Truncated XML must give a non-empty error.
  EXPECT_FALSE(golden::statute_paragraphs("<Law><LawBody>").error.empty());
}

}  // namespace
}  // namespace kovo_server
