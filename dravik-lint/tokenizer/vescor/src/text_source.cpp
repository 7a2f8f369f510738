// The engine's own dictionary text: tab-separated "entry" and "matrix"
// records, with fixed character categories and one unknown-word entry.
#include <new>

#include "raw_sources.h"
#include "source_parsing.h"

namespace vescor {
namespace {

// Unlike split_blanks, this keeps empty fields: "a\t\tb" gives "a", "" and "b", and a line without
// tabs gives one field.
void split_tabs(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  for (;;) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return;
    line.remove_prefix(tab + 1);
  }
}

// Holds offsets into the growing blob rather than views, because reallocation would invalidate
// views.
struct PendingEntry {
  std::size_t surface_off, surface_len, feature_off, feature_len;
  std::int32_t cost;
  std::uint16_t left_id, right_id;
};

}  // namespace

// Reads "entry" lines (surface, left id, right id, cost, then feature fields) and one "matrix N1
// N2" line followed by N1 row lines of N2 tab-separated costs. Lines starting with # are skipped
// before rows are counted, so they may sit among the rows without using one up. The character
// category and the unknown entry are fixed rather than read.
Err parse_text_dictionary(std::string text, AnalyzerDictionary& out) {
  return guard_allocation([&]() -> Err {
    AnalyzerDictionary d;
    // Surfaces and joined feature texts are gathered in one block first, so
    // the views are taken only once the block stops growing.
    std::string blob;
    std::vector<PendingEntry> pending;
    std::vector<std::string_view> rows;
    std::vector<std::string_view> f;
    std::uint64_t n1 = 0, n2 = 0, rows_pending = 0;
    bool matrix_seen = false;
    Err e = for_each_line(text, [&](std::string_view line) -> Err {
      if (line[0] == '#') return Err::Ok;
      // While rows are pending, each line is stored whole and parsed only after the loop.
      if (rows_pending > 0) {
        rows.push_back(line);
        --rows_pending;
        return Err::Ok;
      }
      split_tabs(line, f);
      if (f[0] == "entry") {
        if (f.size() < 5) return Err::InvalidDictionary;
        PendingEntry p{};
        if (Err ne = parse_number(f[2], p.left_id); ne != Err::Ok) return ne;
        if (Err ne = parse_number(f[3], p.right_id); ne != Err::Ok) return ne;
        if (Err ne = parse_number(f[4], p.cost); ne != Err::Ok) return ne;
        p.surface_off = blob.size();
        p.surface_len = f[1].size();
        blob.append(f[1]);
        p.feature_off = blob.size();
        // Fields after the cost are rejoined with commas, so "entry\tもも\t0\t0\t10\t名詞\t一般" gets
        // the feature "名詞,一般". With no such fields the feature is empty.
        for (std::size_t i = 5; i < f.size(); ++i) {
          if (i > 5) blob.push_back(',');
          blob.append(f[i]);
        }
        p.feature_len = blob.size() - p.feature_off;
        pending.push_back(p);
        return Err::Ok;
      }
      if (f[0] == "matrix") {
        if (f.size() < 3) return Err::InvalidDictionary;
        if (Err ne = parse_number(f[1], n1); ne != Err::Ok) return ne;
        if (Err ne = parse_number(f[2], n2); ne != Err::Ok) return ne;
        matrix_seen = true;
        rows_pending = n1;
        return Err::Ok;
      }
      // Any other first field refuses the whole text.
      return Err::InvalidDictionary;
    });
    if (e != Err::Ok) return e;
    // The text must hold a matrix with all its rows and at least one entry.
    if (rows_pending > 0 || !matrix_seen || pending.empty()) return Err::InvalidDictionary;
    // The cost lookup takes N1 as the row length, so only a square matrix
    // reads as written; any other shape is refused.
    if (n1 != n2) return Err::InvalidDictionary;
    const unsigned __int128 total = (unsigned __int128)n1 * n2;
    if (total >= ((unsigned __int128)1 << 63)) return Err::OutOfMemory;
    std::vector<std::int16_t> cells;
    cells.reserve(std::size_t(total));
    for (std::string_view row : rows) {
      split_tabs(row, f);
      for (std::string_view v : f)
        if (v.empty()) return Err::InvalidCharacter;
      if (f.size() != n2) return Err::InvalidDictionary;
      for (std::string_view v : f) {
        std::int16_t c;
        if (Err ne = parse_number(v, c); ne != Err::Ok) return ne;
        cells.push_back(c);
      }
    }
    if (cells.size() != total) return Err::InvalidDictionary;
    d.matrix_stride = n1;
    d.matrix_rows = n2;
    d.matrix.own(std::move(cells));
    // The blob moves into the dictionary before any view is taken, so the views point into the
    // kept buffer.
    d.owned_buffers.push_back(std::make_unique<std::string>(std::move(blob)));
    const std::string& kept = *d.owned_buffers.back();
    d.entries.reserve(pending.size());
    for (const PendingEntry& p : pending) {
      d.entries.push_back(LexiconEntry{std::string_view(kept).substr(p.surface_off, p.surface_len),
                                       std::string_view(kept).substr(p.feature_off, p.feature_len),
                                       p.cost, p.left_id, p.right_id});
    }
    d.char_table.categories.push_back(CharCategory{"DEFAULT", 0, false, false});
    d.unknown_entries.push_back(UnknownEntry{0, "UNK", 10000, 0, 0});
    d.matrix_owned = true;
    d.tables_owned = true;
    if (Err be = build_derived_structures(d); be != Err::Ok) return be;
    out = std::move(d);
    return Err::Ok;
  });
}

}  // namespace vescor
