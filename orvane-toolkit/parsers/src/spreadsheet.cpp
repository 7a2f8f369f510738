#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "common/log/log.h"
#include "kovo_unicode/utf.h"
#include "kovo_xml/reader.h"
#include "kovo_zip/archive.h"
#include "orvane_parsers/package.h"
#include "orvane_parsers/text_parsers.h"

namespace orvane {
namespace {

constexpr std::size_t kRowsPerBlock = 20;
// What a listed sheet or relationship costs the text budget beside its
// texts, so that a workbook listing millions of them is refused before
// their bookkeeping outgrows the text.
constexpr std::uint64_t kEntryCost = 64;

using kovo::xml::Name;
using kovo::xml::StartTag;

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

// The events of one part, which may end its read early: with an error that
// fails the file, or because the rest of the part does not matter.
class PartEvents : public kovo::xml::Events {
 public:
  void attach(kovo::xml::Reader* reader) { reader_ = reader; }
  const std::optional<CoreError>& failure() const { return failure_; }
  bool finished() const { return finished_; }

 protected:
  void fail(CoreError error) {
    if (!failure_) failure_ = std::move(error);
    reader_->stop("stopped");
  }
  void finish() {
    finished_ = true;
    reader_->stop("finished");
  }
  bool stopped() const { return failure_ || finished_; }

 private:
  kovo::xml::Reader* reader_ = nullptr;
  std::optional<CoreError> failure_;
  bool finished_ = false;
};

// Streams the part `name` through `events`, never holding it whole; false
// when the package has no such part. The part cap, a damaged entry and XML
// that does not parse fail the file with the reader's reason.
Result<bool> stream_part(kovo::zip::Archive& archive, const std::string& name, PartEvents& events) {
  kovo::xml::Reader reader(events);
  events.attach(&reader);
  bool sound = true;
  auto entry = archive.stream(name, [&](std::string_view piece) { return sound = reader.feed(piece, false); });
  if (events.failure()) return *events.failure();
  if (events.finished()) return true;
  if (entry.too_large) return CoreError::parse("xlsx: " + part_too_large_text(name, kMaxSheetPartBytes));
  if (entry.status == kovo::zip::EntryStatus::NotFound) return false;
  if (entry.status != kovo::zip::EntryStatus::Ok)
    return CoreError::parse("xlsx: " + name + ": " + entry_failure_text(entry));
  if (sound) sound = reader.feed({}, true);
  if (events.failure()) return *events.failure();
  if (!sound && !events.finished()) return CoreError::parse("xlsx: " + name + ": " + reader.error());
  return true;
}

// The <t> texts of a string item (si, is), leaving phonetic runs (rPh) out.
class RunText {
 public:
  void start(std::string_view local) {
    if (local == "rPh") {
      ++phonetic_;
    } else if (local == "t" && phonetic_ == 0) {
      ++open_;
    }
  }
  void end(std::string_view local) {
    if (local == "rPh") {
      if (phonetic_ > 0) --phonetic_;
    } else if (local == "t" && phonetic_ == 0 && open_ > 0) {
      --open_;
    }
  }
  bool taking() const { return open_ > 0 && phonetic_ == 0; }

 private:
  std::uint32_t open_ = 0;
  std::uint32_t phonetic_ = 0;
};

// The strings of xl/sharedStrings.xml, back to back.
struct SharedStrings {
  std::string texts;
  std::vector<std::uint32_t> ends;
  std::size_t size() const { return ends.size(); }
  std::uint32_t begin(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
  std::string_view at(std::size_t i) const { return std::string_view(texts).substr(begin(i), ends[i] - begin(i)); }
};

// Each string item may stand in any number of cells, so each is held to the
// budget alone; the cells that use it are charged for their copies.
class SharedStringEvents : public PartEvents {
 public:
  SharedStringEvents(SharedStrings& out, const TextBudget& budget) : out_(out), budget_(budget) {}
  void start(const StartTag& tag) override {
    const std::string_view local = tag.name().local;
    if (depth_++ == 0 || stopped()) return;
    if (item_ == 0) {
      if (local == "si") {
        item_ = depth_;
        run_ = RunText{};
      }
      return;
    }
    run_.start(local);
  }
  void end(const Name& name) override {
    if (item_ != 0 && depth_ == item_) {
      item_ = 0;
      out_.ends.push_back(static_cast<std::uint32_t>(out_.texts.size()));
    } else if (item_ != 0) {
      run_.end(name.local);
    }
    --depth_;
  }
  void text(std::string_view piece) override {
    if (item_ == 0 || !run_.taking() || stopped()) return;
    out_.texts.append(piece);
    if (!budget_.fits(out_.texts.size() - out_.begin(out_.size()))) fail(text_budget_exceeded());
  }

 private:
  SharedStrings& out_;
  const TextBudget& budget_;
  std::uint32_t depth_ = 0;
  std::uint32_t item_ = 0;  // depth of the open <si>, 0 outside one
  RunText run_;
};

// One kept cell; its text is in the sheet's own texts or, for a shared
// string, in the shared strings.
struct Cell {
  std::uint64_t row;
  std::uint32_t col;
  std::uint32_t size;
  std::uint32_t at;
  bool shared;
};

struct SheetCells {
  // In pages rather than one array: a sheet of millions of cells never
  // holds a regrown copy of them beside the old one.
  std::deque<Cell> cells;
  std::string texts;
  const SharedStrings* shared;
  std::string_view text(const Cell& c) const {
    return std::string_view(c.shared ? shared->texts : texts).substr(c.at, c.size);
  }
};

// A worksheet's cells as they are read: each cell's text is charged to the
// budget as soon as it is known, so no sheet grows past it in memory.
class SheetEvents : public PartEvents {
 public:
  SheetEvents(SheetCells& out, TextBudget& budget, const std::string& sheet_name)
      : out_(out), budget_(budget), sheet_name_(sheet_name) {}
  bool worksheet() const { return worksheet_; }

  void start(const StartTag& tag) override {
    const std::string_view local = tag.name().local;
    const std::uint32_t depth = ++depth_;
    if (stopped()) return;
    if (depth == 1) {
      if (local == "worksheet") return;
      worksheet_ = false;
      kovo::log::event(kovo::log::Level::Warn, "orvane_parsers::spreadsheet",
                       "'" + sheet_name_ + "' not a valid worksheet");
      finish();
      return;
    }
    if (cell_ != 0) {
      if (depth == cell_ + 1 && (local == "v" || local == "is")) {
        value_.clear();
        has_value_ = true;
        value_part_ = depth;
        inline_string_ = local == "is";
        run_ = RunText{};
      } else if (value_part_ != 0 && inline_string_) {
        run_.start(local);
      }
      return;
    }
    if (row_ != 0) {
      if (depth == row_ + 1 && local == "c") open_cell(tag);
      return;
    }
    if (local == "row") open_row(tag);
  }

  void end(const Name& name) override {
    const std::uint32_t depth = depth_--;
    if (stopped()) return;
    if (value_part_ != 0 && depth > value_part_) {
      if (inline_string_) run_.end(name.local);
    } else if (depth == value_part_) {
      value_part_ = 0;
    } else if (depth == cell_) {
      cell_ = 0;
      close_cell();
    } else if (depth == row_) {
      row_ = 0;
    }
  }

  void text(std::string_view piece) override {
    if (value_part_ == 0 || stopped() || (inline_string_ && !run_.taking())) return;
    value_.append(piece);
    if (!budget_.fits(value_.size())) fail(text_budget_exceeded());
  }

 private:
  void open_row(const StartTag& tag) {
    row_ = depth_;
    std::uint64_t row = next_row_;
    if (auto rr = tag.attribute_by_local_name("r")) {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(rr->data(), rr->data() + rr->size(), v);
      if (ec == std::errc() && end == rr->data() + rr->size() && v > 0) row = v - 1;
    }
    row_number_ = row;
    next_row_ = row + 1;
    next_col_ = 0;
  }

  void open_cell(const StartTag& tag) {
    cell_ = depth_;
    cell_row_ = row_number_;
    cell_col_ = next_col_;
    if (auto ref = tag.attribute_by_local_name("r")) cell_position(*ref, cell_row_, cell_col_);
    next_col_ = cell_col_ + 1;
    type_ = tag.attribute_by_local_name("t").value_or("n");
    has_value_ = false;
  }

  void close_cell() {
    if (!has_value_ || cell_col_ > UINT32_MAX) return;
    Cell cell{cell_row_, static_cast<std::uint32_t>(cell_col_), 0, 0, false};
    const std::string& value = value_;
    std::string text;
    if (type_ == "s") {
      std::size_t index = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (ec != std::errc() || index >= out_.shared->size()) return;
      cell.shared = true;
      cell.at = out_.shared->begin(index);
      cell.size = static_cast<std::uint32_t>(out_.shared->at(index).size());
    } else if (type_ == "str" || type_ == "inlineStr" || type_ == "d") {
      text = value;
    } else if (type_ == "b") {
      text = value == "1" || value == "true" ? "true" : "false";
    } else if (type_ == "e") {
      text = error_name(value);
    } else {
      char* end = nullptr;
      double number = std::strtod(value.c_str(), &end);
      if (end == value.c_str()) return;
      text = format_cell_number(number, true);
    }
    if (!cell.shared) {
      cell.at = static_cast<std::uint32_t>(out_.texts.size());
      cell.size = static_cast<std::uint32_t>(text.size());
    }
    if (cell.size == 0) return;
    // A shared string may stand in any number of cells: each copy counts.
    if (!budget_.take(cell.size)) {
      fail(text_budget_exceeded());
      return;
    }
    out_.texts += text;
    out_.cells.push_back(cell);
  }

  SheetCells& out_;
  TextBudget& budget_;
  const std::string& sheet_name_;
  bool worksheet_ = true;
  std::uint32_t depth_ = 0;
  // Depths of the open <row>, <c> and <v> or <is>; 0 when none is open.
  std::uint32_t row_ = 0, cell_ = 0, value_part_ = 0;
  std::uint64_t next_row_ = 0, row_number_ = 0, next_col_ = 0;
  std::uint64_t cell_row_ = 0, cell_col_ = 0;
  std::string type_;
  std::string value_;
  bool has_value_ = false;
  bool inline_string_ = false;
  RunText run_;
};

// The start tags of one name in a small part (the sheets of the workbook,
// the relationships), each charged to the budget.
class TagEvents : public PartEvents {
 public:
  using Take = std::function<std::uint64_t(const StartTag&)>;
  TagEvents(std::string_view local, TextBudget& budget, Take take) : local_(local), budget_(budget), take_(std::move(take)) {}
  void start(const StartTag& tag) override {
    if (stopped() || tag.name().local != local_) return;
    if (!budget_.take(take_(tag) + kEntryCost)) fail(text_budget_exceeded());
  }
  void end(const Name&) override {}
  void text(std::string_view) override {}

 private:
  std::string_view local_;
  TextBudget& budget_;
  Take take_;
};

// Renders rows 0 .. count-1 as sheet_row_blocks does, into `out`. `line`
// appends a row's line to its argument and says whether the row holds
// anything but blanks; rows are asked for in order, each once. With a
// budget, the text and the number of blocks are held to it as they grow.
template <typename Line>
Status append_row_blocks(std::string_view sheet_name, std::uint64_t count, Line&& line, std::vector<ParsedBlock>& out,
                         TextBudget* budget) {
  if (count == 0) return ok_status();
  std::string header;
  line(0, header);
  auto charge = [&](const std::string& text) { return budget == nullptr || budget->fits(text.size() + sheet_name.size()); };
  if (!charge(header)) return text_budget_exceeded();
  if (count == 1) {
    if (budget) budget->take(header.size() + sheet_name.size());
    out.push_back({std::move(header), {std::string(sheet_name)}, std::nullopt, std::nullopt});
    return ok_status();
  }
  for (std::uint64_t start = 1, k = 0; start < count; start += kRowsPerBlock, ++k) {
    if (budget && out.size() >= kMaxChunksPerFile) return chunk_budget_exceeded();
    std::string text = header + "\n";
    std::string row;
    for (std::uint64_t i = start; i < count && i < start + kRowsPerBlock; ++i) {
      row.clear();
      if (!line(i, row)) continue;
      text += row;
      text += '\n';
      if (!charge(text)) return text_budget_exceeded();
    }
    while (!text.empty()) {
      std::string_view view(text);
      std::size_t cut = view.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(view[cut]) & 0xC0) == 0x80) --cut;
      std::size_t probe = cut;
      if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(view, probe))) break;
      text.resize(cut);
    }
    if (budget && !budget->take(text.size() + sheet_name.size())) return text_budget_exceeded();
    out.push_back({std::move(text),
                   {std::string(sheet_name), "rows " + std::to_string(kRowsPerBlock * k + 2)},
                   std::nullopt,
                   std::nullopt});
  }
  return ok_status();
}

// The used range of the kept cells, row by row, without the rectangle: a
// row's line is built from its own cells, and rows with none cost nothing.
Status append_sheet_blocks(std::string_view sheet_name, SheetCells& sheet, std::vector<ParsedBlock>& out,
                           TextBudget& budget) {
  auto& cells = sheet.cells;
  if (cells.empty()) return ok_status();
  auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
  if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);
  std::uint64_t c0 = UINT64_MAX, c1 = 0;
  for (const Cell& c : cells) c0 = std::min<std::uint64_t>(c0, c.col), c1 = std::max<std::uint64_t>(c1, c.col);
  const std::uint64_t r0 = cells.front().row;
  std::size_t next = 0;
  // A cell given twice keeps its last value, as a later write would.
  auto overwritten = [&](std::size_t k) {
    return k + 1 < cells.size() && cells[k + 1].row == cells[k].row && cells[k + 1].col == cells[k].col;
  };
  auto line = [&](std::uint64_t i, std::string& text) {
    const std::uint64_t row = r0 + i;
    const std::size_t first = next;
    bool blank = true;
    for (; next < cells.size() && cells[next].row == row; ++next)
      if (!overwritten(next)) blank = blank && kovo::unicode::is_blank(sheet.text(cells[next]));
    // Blank rows are left out before their line is built: their columns
    // may run far beyond their text.
    if (blank && i > 0) return false;
    std::uint64_t col = c0;
    for (std::size_t k = first; k < next; ++k) {
      if (overwritten(k)) continue;
      for (; col < cells[k].col; ++col) text += " | ";
      text += sheet.text(cells[k]);
      text += " | ";  // before the next column; the row's last is taken off below
      ++col;
      if (!budget.fits(text.size())) return true;
    }
    for (; col <= c1; ++col) text += " | ";
    text.resize(text.size() - 3);
    return true;
  };
  return append_row_blocks(sheet_name, cells.back().row - r0 + 1, line, out, &budget);
}

// The rows of one sheet part: errors for a part that cannot be read or
// does not parse and for cell text beyond the budget. A missing part is
// skipped; a part that is not a worksheet gives no blocks.
Status read_sheet(kovo::zip::Archive& archive, const SharedStrings& shared, const std::string& part,
                  const std::string& sheet_name, TextBudget& budget, std::vector<ParsedBlock>& out) {
  SheetCells sheet{{}, {}, &shared};
  SheetEvents events(sheet, budget, sheet_name);
  auto read = stream_part(archive, part, events);
  if (!read) return read.error();
  if (!read.value() || !events.worksheet()) return ok_status();
  return append_sheet_blocks(sheet_name, sheet, out, budget);
}

std::string part_target(std::string_view target) {
  if (target.starts_with("/")) return std::string(target.substr(1));
  return "xl/" + std::string(target);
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
  auto line = [&](std::uint64_t i, std::string& text) {
    bool blank = true;
    for (std::size_t c = 0; c < rows[i].size(); ++c) {
      if (c > 0) text += " | ";
      text += rows[i][c];
      blank = blank && kovo::unicode::is_blank(rows[i][c]);
    }
    return i == 0 || !blank;
  };
  (void)append_row_blocks(sheet_name, rows.size(), line, blocks, nullptr);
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
  TextBudget budget;
  struct Sheet {
    std::string name, id;
  };
  std::vector<Sheet> sheets;
  TagEvents workbook("sheet", budget, [&](const StartTag& tag) {
    sheets.push_back({std::string(tag.attribute_by_local_name("name").value_or("")),
                      std::string(tag.attribute_by_local_name("id").value_or(""))});
    return sheets.back().name.size() + sheets.back().id.size();
  });
  const std::string workbook_part = "xl/workbook.xml";
  auto listed = stream_part(archive, workbook_part, workbook);
  if (!listed || !listed.value()) {
    if (!ooxml) return CoreError::parse("xlsx: Cannot detect file format");
    if (!listed) return listed.error();
    return CoreError::parse("xlsx: " + workbook_part + ": " + entry_failure_text(kovo::zip::Entry{}));
  }
  std::map<std::string, std::string> targets;
  TagEvents rels("Relationship", budget, [&](const StartTag& tag) {
    auto& target = targets[std::string(tag.attribute_by_local_name("Id").value_or(""))];
    target = part_target(tag.attribute_by_local_name("Target").value_or(""));
    return target.size();
  });
  if (auto read = stream_part(archive, "xl/_rels/workbook.xml.rels", rels); !read) return read.error();
  SharedStrings shared;
  SharedStringEvents strings(shared, budget);
  if (auto read = stream_part(archive, "xl/sharedStrings.xml", strings); !read) return read.error();
  std::vector<ParsedBlock> blocks;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    auto target = targets.find(sheets[i].id);
    const std::string part =
        target != targets.end() ? target->second : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    if (auto read = read_sheet(archive, shared, part, sheets[i].name, budget, blocks); !read) return read.error();
  }
  return blocks;
}

}  // namespace orvane
