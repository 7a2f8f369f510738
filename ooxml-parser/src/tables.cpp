// Table grid positions of paragraphs and row ends, and the text direction of
// cells and tables.
#include <deque>

#include "build_state.h"

namespace ooxml_parser {

namespace {

// Looks up the nearest ancestor in the w namespace only. It returns kNoNode when there is none,
// which callers use to separate top-level tables, and directly owned rows, cells and paragraphs,
// from nested ones.
NodeId nearest_ancestor(const Tree& t, NodeId n, std::string_view name) {
  return t.doc.find_ancestor(n, t.w, name);
}

// Reads w:val of n as a decimal count. It returns fallback when n is kNoNode, when the attribute
// is absent, or when the text is not plain digits or exceeds 32 bits, so a gridSpan val of "2x"
// reads as the fallback 1.
uint32_t read_count_attribute(const Tree& t, NodeId n, uint32_t fallback) {
  if (n == kNoNode) return fallback;
  auto v = t.w_attr(n, "val");
  if (!v) return fallback;
  auto parsed = parse_counting_u32(*v);
  return parsed ? *parsed : fallback;
}

// One pending table visit. parent_path is the chain of cells from the outermost table down to the
// cell holding this table. use_given_index lets a top-level table take its ordinal instead of the
// running counter.
struct TableJob {
  NodeId table;
  std::vector<TableCell> parent_path;
  bool use_given_index;
  uint32_t given_index;
};

// One table: records its cells and rows and queues its nested tables. The
// queue replaces recursion so table nesting cannot exhaust the call stack;
// the table counter is taken in the same visiting order as a depth-first
// walk because nested jobs are run before the caller's later tables.
void collect_table_cells(const Tree& t, const TableJob& job, TableCellMap& map, uint32_t& counter,
                         std::vector<TableJob>& nested_out) {
  // The counter advances for every table, top-level ones included. A nested table's index
  // therefore counts all tables visited before it, while a top-level table reports its ordinal
  // among top-level tables only.
  uint32_t table_index = counter;
  ++counter;
  if (job.use_given_index) table_index = job.given_index;

  // Counts the gridCol children of tblGrid, saturating at UINT32_MAX. The count is zero when the
  // table has no grid.
  uint32_t grid_column_count = 0;
  if (NodeId grid = t.first_w_child(job.table, "tblGrid"); grid != kNoNode) {
    for (NodeId c = t.doc.first_child(grid); c != kNoNode; c = t.doc.next_sibling(c)) {
      if (t.is_w(c, "gridCol") && grid_column_count < UINT32_MAX) ++grid_column_count;
    }
  }
  const bool nested = !job.parent_path.empty();
  uint32_t row_index = 0;
  const NodeId table_end = t.doc.subtree_end(job.table);
  // Scans every node in the table's subtree but keeps only rows whose nearest tbl ancestor is this
  // table, so rows of nested tables are left to their own queued jobs.
  for (NodeId row = job.table + 1; row < table_end; ++row) {
    if (!t.is_w(row, "tr") || nearest_ancestor(t, row, "tbl") != job.table) continue;
    const uint32_t this_row = row_index;
    if (row_index < UINT32_MAX) ++row_index;
    // A row starts at the column given by trPr/gridBefore, which shifts every cell in the row.
    // first_w_child on kNoNode yields kNoNode, so a missing trPr or gridBefore reads as column 0.
    uint32_t column = read_count_attribute(t, t.first_w_child(t.first_w_child(row, "trPr"), "gridBefore"), 0);
    const NodeId row_end = t.doc.subtree_end(row);
    for (NodeId cell = row + 1; cell < row_end; ++cell) {
      if (!t.is_w(cell, "tc") || nearest_ancestor(t, cell, "tr") != row) continue;
      const NodeId tcpr = t.first_w_child(cell, "tcPr");
      uint32_t span = read_count_attribute(t, t.first_w_child(tcpr, "gridSpan"), 1);
      // A zero gridSpan counts as one column, so the column position still advances past the cell.
      if (span == 0) span = 1;
      std::optional<VMerge> vmerge;
      if (NodeId vm = t.first_w_child(tcpr, "vMerge"); vm != kNoNode) {
        auto val = t.w_attr(vm, "val");
        // A vMerge with no val, or with any val other than restart, continues the merge from the
        // cell above.
        vmerge = (val && *val == "restart") ? VMerge::Restart : VMerge::Continue;
      }
      // Each cell's path is a copy of the parent chain plus this cell, so a paragraph in a table
      // nested two deep maps to three entries, outermost first.
      std::vector<TableCell> path = job.parent_path;
      path.push_back(TableCell{table_index, this_row, column, span, grid_column_count, vmerge, nested, false});
      const NodeId cell_end = t.doc.subtree_end(cell);
      for (NodeId d = cell + 1; d < cell_end; ++d) {
        if (!t.doc.is_element(d)) continue;
        // Only paragraphs and tables whose nearest tc is this cell are taken. Deeper ones belong
        // to a nested table and are handled by that table's queued job.
        if ((t.is_w(d, "p") || t.is_w(d, "tbl")) && nearest_ancestor(t, d, "tc") == cell) {
          if (t.is_w(d, "p")) {
            map[d] = path;
          } else {
            nested_out.push_back(TableJob{d, path, false, 0});
          }
        }
      }
      column += span;  // wraps like the 32-bit arithmetic it models
    }
    // After the cells, the row node itself maps to a row-end entry at column 0 with span 1,
    // marking where the row closes.
    std::vector<TableCell> row_path = job.parent_path;
    row_path.push_back(TableCell{table_index, this_row, 0, 1, grid_column_count, std::nullopt, nested, true});
    map[row] = std::move(row_path);
  }
}

}  // namespace

// Finds tables with no tbl ancestor and runs a stack-based depth-first visit for each one. Nested
// tables are pushed in reverse, so the first one is popped and numbered first. Example: top-level
// A holds B then C, and D follows A. A gets ordinal 0 while consuming counter 0, B gets 1, C gets
// 2, and D shows ordinal 1 while consuming counter 3.
void collect_top_level_tables(const Tree& t, NodeId body, TableCellMap& map) {
  uint32_t counter = 0;
  uint32_t ordinal = 0;
  const NodeId end = t.doc.subtree_end(body);
  for (NodeId n = body + 1; n < end; ++n) {
    if (!t.is_w(n, "tbl") || nearest_ancestor(t, n, "tbl") != kNoNode) continue;
    // Depth-first over this table and the tables nested in it.
    std::vector<TableJob> stack;
    stack.push_back(TableJob{n, {}, true, ordinal});
    while (!stack.empty()) {
      TableJob job = std::move(stack.back());
      stack.pop_back();
      std::vector<TableJob> nested;
      collect_table_cells(t, job, map, counter, nested);
      for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(std::move(*it));
    }
    ++ordinal;
  }
}

// Any value not listed, including lrTb itself and unknown text, maps to LrTb.
TextDirection parse_text_direction(std::string_view v) {
  if (v == "tbRl") return TextDirection::TbRl;
  if (v == "tbLr") return TextDirection::TbLr;
  if (v == "btLr") return TextDirection::BtLr;
  if (v == "lrTbV") return TextDirection::LrTbV;
  if (v == "tbRlV") return TextDirection::TbRlV;
  if (v == "tbLrV") return TextDirection::TbLrV;
  if (v == "btLrV") return TextDirection::BtLrV;
  return TextDirection::LrTb;
}

// Memoized per node. Finds the first tcPr or tblPr child that has a textDirection anywhere below
// it: a val gives Value, a textDirection without val gives NoValue, and no textDirection leaves
// the default-constructed result. The cache keeps repeated upward walks from sibling paragraphs
// cheap.
DeclaredDirection declared_direction(const Tree& t, NodeId n, DirectionCache& cache) {
  if (auto it = cache.find(n); it != cache.end()) return it->second;
  DeclaredDirection d;
  for (NodeId c = t.doc.first_child(n); c != kNoNode; c = t.doc.next_sibling(c)) {
    if (!t.is_w(c, "tcPr") && !t.is_w(c, "tblPr")) continue;
    const NodeId td = t.doc.find_descendant(c, t.w, "textDirection");
    if (td == kNoNode) continue;
    if (auto val = t.w_attr(td, "val")) {
      d = {DeclaredDirection::Kind::Value, parse_text_direction(*val)};
    } else {
      d.kind = DeclaredDirection::Kind::NoValue;
    }
    break;
  }
  cache.emplace(n, d);
  return d;
}

// Walks up from element through enclosing cells and tables, and the nearest one that declares a
// direction decides. A declaration without a value ends the search with no direction instead of
// falling back to an outer table.
std::optional<TextDirection> cell_text_direction(const Tree& t, NodeId element, DirectionCache& cache) {
  for (NodeId n = element; n != kNoNode; n = t.doc.parent(n)) {
    if (!t.is_w(n, "tc") && !t.is_w(n, "tbl")) continue;
    const DeclaredDirection d = declared_direction(t, n, cache);
    if (d.kind == DeclaredDirection::Kind::Value) return d.value;
    if (d.kind == DeclaredDirection::Kind::NoValue) return std::nullopt;
  }
  return std::nullopt;
}

// The stored path is outermost first, so the reported cell is the cell of the outermost table.
// in_nested_table and is_row_end are taken from the whole path, and the full path is kept only
// when more than one table encloses the element.
void apply_cell_path(const TableCellMap& map, NodeId element, WalkedParagraph& record) {
  auto it = map.find(element);
  if (it == map.end() || it->second.empty()) return;
  const auto& path = it->second;
  TableCell cell = path.front();
  cell.in_nested_table = path.size() != 1;
  cell.is_row_end = path.back().is_row_end;
  record.paragraph.table_cell = cell;
  record.paragraph.table_cell_path = path.size() != 1 ? path : std::vector<TableCell>{};
}

}  // namespace ooxml_parser
