#include <charconv>
#include <cmath>
#include <map>

#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "kovo_xml/document.h"
#include "kovo_zip/archive.h"
#include "orvane_parsers/package.h"
#include "orvane_parsers/text_parsers.h"

namespace orvane {
namespace {

constexpr std::size_t kRowsPerBlock = 20;
// A sheet may address at most this many cells in its used range; a file
// that claims more is refused instead of allocating the rectangle.
constexpr std::uint64_t kMaxRangeCells = 4'000'000;

using kovo::xml::Document;
using kovo::xml::NodeId;

std::string child_text(const Document& doc, NodeId n) {
  std::string out;
  for (NodeId i = n + 1; i < doc.subtree_end(n); ++i)
    if (!doc.is_element(i)) out += doc.text(i);
  return out;
}

// Concatenated <t> texts below `n`, leaving phonetic runs (rPh) out.
std::string run_texts(const Document& doc, NodeId n) {
  std::string out;
  for (NodeId i = n + 1; i < doc.subtree_end(n); ++i) {
    if (!doc.is_element(i)) continue;
    if (doc.local_name(i) == "rPh") {
      i = doc.subtree_end(i) - 1;
      continue;
    }
    if (doc.local_name(i) == "t") out += child_text(doc, i);
  }
  return out;
}

std::string error_name(std::string_view code) {
  static const std::map<std::string_view, std::string_view> kNames = {
      {"#DIV/0!", "Div0"}, {"#N/A", "NA"},     {"#NAME?", "Name"},   {"#NULL!", "Null"},
      {"#NUM!", "Num"},    {"#REF!", "Ref"},   {"#VALUE!", "Value"}, {"#GETTING_DATA", "GettingData"},
  };
  auto it = kNames.find(code);
  return "#ERR(" + std::string(it == kNames.end() ? "Value" : it->second) + ")";
}

// "B12" -> column 1, row 11 (both from 0).
bool cell_position(std::string_view ref, std::uint64_t& row, std::uint64_t& col) {
  std::size_t i = 0;
  col = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 4) col = col * 26 + static_cast<std::uint64_t>(ref[i++] - 'A' + 1);
  if (col == 0 || i == ref.size()) return false;
  auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  if (ec != std::errc() || end != ref.data() + ref.size() || row == 0) return false;
  --row;
  --col;
  return true;
}

struct Workbook {
  kovo::zip::Archive* archive;
  std::vector<std::string> shared;
};

// A part beyond the part cap refuses the whole file (`fatal`); any other
// failure is for the caller to judge.
Result<Document> read_part(kovo::zip::Archive& archive, const std::string& name, bool* fatal = nullptr) {
  auto entry = archive.read(name);
  if (fatal) *fatal = entry.too_large;
  if (entry.too_large) return CoreError::parse("xlsx: " + part_too_large_text(name, kMaxSheetPartBytes));
  if (entry.status != kovo::zip::EntryStatus::Ok)
    return CoreError::parse("xlsx: " + name + ": " + entry_failure_text(entry));
  auto parsed = Document::parse(entry.data);
  if (!parsed.ok()) return CoreError::parse("xlsx: " + name + ": " + parsed.error());
  return std::move(parsed.value());
}

std::string part_target(std::string_view target) {
  if (target.starts_with("/")) return std::string(target.substr(1));
  return "xl/" + std::string(target);
}

using Rows = std::vector<std::vector<std::string>>;

// The used range as rows of cell texts, or nothing when the part is not a
// worksheet or cannot be read. Errors only for a part beyond the part cap
// and for cell text beyond the budget, which refuse the whole file.
Result<std::optional<Rows>> read_sheet(Workbook& book, const std::string& part, const std::string& sheet_name,
                                       TextBudget& budget) {
  bool fatal = false;
  auto doc = read_part(*book.archive, part, &fatal);
  if (fatal) return doc.error();
  if (!doc) return std::optional<Rows>{};
  const Document& d = doc.value();
  if (d.local_name(d.root()) != "worksheet") {
    kovo::log::event(kovo::log::Level::Warn, "orvane_parsers::spreadsheet",
                     "'" + sheet_name + "' not a valid worksheet");
    return std::optional<Rows>(Rows{});
  }
  struct Cell {
    std::uint64_t row, col;
    std::string text;
  };
  std::vector<Cell> cells;
  std::uint64_t next_row = 0;
  for (NodeId r = 0; r < d.size(); ++r) {
    if (!d.is_element(r) || d.local_name(r) != "row") continue;
    std::uint64_t row = next_row;
    if (auto rr = d.attribute_by_local_name(r, "r")) {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(rr->data(), rr->data() + rr->size(), v);
      if (ec == std::errc() && end == rr->data() + rr->size() && v > 0) row = v - 1;
    }
    next_row = row + 1;
    std::uint64_t next_col = 0;
    for (NodeId c = d.first_element_child(r); c != kovo::xml::kNoNode; c = d.next_element_sibling(c)) {
      if (d.local_name(c) != "c") continue;
      std::uint64_t cr = row, cc = next_col;
      if (auto ref = d.attribute_by_local_name(c, "r")) cell_position(*ref, cr, cc);
      next_col = cc + 1;
      const std::string type(d.attribute_by_local_name(c, "t").value_or("n"));
      std::optional<std::string> value;
      for (NodeId k = d.first_element_child(c); k != kovo::xml::kNoNode; k = d.next_element_sibling(k)) {
        if (d.local_name(k) == "v") value = child_text(d, k);
        if (d.local_name(k) == "is") value = run_texts(d, k);
      }
      if (!value) continue;
      std::string text;
      if (type == "s") {
        std::size_t index = 0;
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), index);
        if (ec != std::errc() || index >= book.shared.size()) continue;
        text = book.shared[index];
      } else if (type == "str" || type == "inlineStr" || type == "d") {
        text = *value;
      } else if (type == "b") {
        text = *value == "1" || *value == "true" ? "true" : "false";
      } else if (type == "e") {
        text = error_name(*value);
      } else {
        char* end = nullptr;
        double number = std::strtod(value->c_str(), &end);
        if (end == value->c_str()) continue;
        text = format_cell_number(number, true);
      }
      if (text.empty()) continue;
      // A shared string may stand in any number of cells: each copy counts.
      if (!budget.take(text.size())) return text_budget_exceeded();
      cells.push_back({cr, cc, std::move(text)});
    }
  }
  Rows rows;
  if (cells.empty()) return std::optional<Rows>(std::move(rows));
  std::uint64_t r0 = UINT64_MAX, c0 = UINT64_MAX, r1 = 0, c1 = 0;
  for (const auto& c : cells) {
    r0 = std::min(r0, c.row), c0 = std::min(c0, c.col), r1 = std::max(r1, c.row), c1 = std::max(c1, c.col);
  }
  if ((r1 - r0 + 1) * (c1 - c0 + 1) > kMaxRangeCells) return std::optional<Rows>{};
  rows.assign(r1 - r0 + 1, std::vector<std::string>(c1 - c0 + 1));
  for (auto& c : cells) rows[c.row - r0][c.col - c0] = std::move(c.text);
  return std::optional<Rows>(std::move(rows));
}

}  // namespace

std::string format_cell_number(double value, bool whole_number_rule) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (whole_number_rule && std::fabs(value) < 1e15 && value == std::trunc(value))
    return std::to_string(static_cast<long long>(value));
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::vector<ParsedBlock> sheet_row_blocks(std::string_view sheet_name, const std::vector<std::vector<std::string>>& rows) {
  std::vector<ParsedBlock> blocks;
  if (rows.empty()) return blocks;
  auto line_of = [](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += " | ";
      line += row[i];
    }
    return line;
  };
  const std::string header = line_of(rows[0]);
  if (rows.size() == 1) {
    blocks.push_back({header, {std::string(sheet_name)}, std::nullopt, std::nullopt});
    return blocks;
  }
  for (std::size_t start = 1, k = 0; start < rows.size(); start += kRowsPerBlock, ++k) {
    std::string text = header + "\n";
    for (std::size_t i = start; i < rows.size() && i < start + kRowsPerBlock; ++i) {
      bool blank = true;
      for (const auto& cell : rows[i]) blank = blank && kovo::unicode::is_blank(cell);
      if (!blank) text += line_of(rows[i]) + "\n";
    }
    while (!text.empty()) {
      std::string_view view(text);
      std::size_t cut = view.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(view[cut]) & 0xC0) == 0x80) --cut;
      std::size_t probe = cut;
      if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(view, probe))) break;
      text.resize(cut);
    }
    blocks.push_back({std::move(text),
                      {std::string(sheet_name), "rows " + std::to_string(kRowsPerBlock * k + 2)},
                      std::nullopt,
                      std::nullopt});
  }
  return blocks;
}

namespace {

// The workbook behind `name`, opened by `open` once the name's ending allows it.
template <class Open>
Result<std::vector<ParsedBlock>> parse_workbook(std::string_view name, Open&& open) {
  const std::size_t dot = name.find_last_of('.');
  const std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  const bool ooxml = ext == "xlsx" || ext == "xlsm" || ext == "xlam";
  if (ext == "xls" || ext == "xla" || ext == "xlsb" || ext == "ods")
    return CoreError::parse("xlsx: unsupported workbook format: ." + ext);
  auto archive = open();
  if (!archive) return CoreError::parse(ooxml ? "xlsx: " + archive.error().message() : "xlsx: Cannot detect file format");
  return parse_spreadsheet_package(*archive.value(), ooxml);
}

}  // namespace

Result<std::vector<ParsedBlock>> parse_spreadsheet(const std::string& path) {
  return parse_workbook(path, [&] { return open_office_package(path, kMaxSheetPartBytes); });
}

Result<std::vector<ParsedBlock>> parse_spreadsheet(const kovo::fs::File& file, std::string_view name) {
  return parse_workbook(name, [&] { return open_office_package(file, kMaxSheetPartBytes); });
}

Result<std::vector<ParsedBlock>> parse_spreadsheet_package(kovo::zip::Archive& archive, bool ooxml) {
  Workbook book{&archive, {}};
  auto workbook = read_part(*book.archive, "xl/workbook.xml");
  if (!workbook) return ooxml ? workbook.error() : CoreError::parse("xlsx: Cannot detect file format");
  auto rels = read_part(*book.archive, "xl/_rels/workbook.xml.rels");
  std::map<std::string, std::string> targets;
  if (rels) {
    const Document& d = rels.value();
    for (NodeId n = 0; n < d.size(); ++n)
      if (d.is_element(n) && d.local_name(n) == "Relationship")
        targets[std::string(d.attribute_by_local_name(n, "Id").value_or(""))] =
            part_target(d.attribute_by_local_name(n, "Target").value_or(""));
  }
  TextBudget budget;
  bool fatal = false;
  auto shared = read_part(*book.archive, "xl/sharedStrings.xml", &fatal);
  if (fatal) return shared.error();
  if (shared) {
    const Document& d = shared.value();
    for (NodeId n = 0; n < d.size(); ++n)
      if (d.is_element(n) && d.local_name(n) == "si") {
        book.shared.push_back(run_texts(d, n));
        if (!budget.fits(book.shared.back().size())) return text_budget_exceeded();
      }
  }
  std::vector<ParsedBlock> blocks;
  const Document& wb = workbook.value();
  std::size_t ordinal = 0;
  for (NodeId n = 0; n < wb.size(); ++n) {
    if (!wb.is_element(n) || wb.local_name(n) != "sheet") continue;
    ++ordinal;
    const std::string name(wb.attribute_by_local_name(n, "name").value_or(""));
    auto target = targets.find(std::string(wb.attribute_by_local_name(n, "id").value_or("")));
    const std::string part =
        target != targets.end() ? target->second : "xl/worksheets/sheet" + std::to_string(ordinal) + ".xml";
    auto rows = read_sheet(book, part, name, budget);
    if (!rows) return rows.error();
    if (!rows.value()) continue;
    // The rendered rows repeat the header and the sheet name once per block.
    for (auto& b : sheet_row_blocks(name, *rows.value())) {
      if (!budget.take(b.text.size() + name.size())) return text_budget_exceeded();
      blocks.push_back(std::move(b));
    }
  }
  return blocks;
}

}  // namespace orvane
