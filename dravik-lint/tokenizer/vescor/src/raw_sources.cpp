/*
 * Parses MeCab-format dictionary sources (character definitions, lexicon CSV, unknown-word
 * definitions and connection matrix) into an AnalyzerDictionary. parse_raw_sources runs the
 * parsers in a fixed order. Character categories come first, because range lines and unknown
 * entries look categories up by name. Next come the lexicon and unknown texts, whose entries are
 * views into buffers the dictionary keeps. Then the matrix is read, and its text is freed once its
 * cells are owned. build_derived_structures runs last. The result is moved into out only after
 * every step succeeds, so a failure leaves out untouched.
 */
#include "raw_sources.h"

#include <new>

#include "source_parsing.h"

namespace vescor {
namespace {

// This entry is appended to the lexicon only when no entry already has this surface.
constexpr std::string_view DASH_SURFACE = "\xE2\x80\x95";
constexpr std::string_view DASH_FEATURE = "記号,一般,*,*,*,*,―,―,―";

// Only the exact texts "0" and "1" are flags; anything else, such as "2" or "true", is refused.
Err parse_flag(std::string_view tok, bool& out) {
  if (tok == "0") out = false;
  else if (tok == "1") out = true;
  else return Err::InvalidDictionary;
  return Err::Ok;
}

// Linear search by name. The index found is the category's position in the table, and a name not
// defined yet is refused.
Err find_category(const CharTable& t, std::string_view name, std::uint64_t& out) {
  for (std::size_t i = 0; i < t.categories.size(); ++i) {
    if (t.categories[i].name == name) {
      out = i;
      return Err::Ok;
    }
  }
  return Err::InvalidDictionary;
}

// Reads char.def lines of two kinds: a category line "NAME invoke group length", and a range line
// "0xSTART[..0xEND] CAT..." that assigns categories to code points. A range may name only
// categories defined on earlier lines, because lookup searches the table built so far. A DEFAULT
// category must exist once all lines are read.
Err parse_char_def(std::string_view text, CharTable& t) {
  std::vector<std::string_view> tok;
  Err e = for_each_line(text, [&](std::string_view line) -> Err {
    if (line[0] == '#') return Err::Ok;
    split_blanks(line, tok);
    if (line.size() >= 2 && line.substr(0, 2) == "0x") {
      std::vector<std::string_view> parts;
      std::string_view spec = tok[0];
      // Splits the first token at ".."; three or more parts are refused just below.
      for (;;) {
        const std::size_t dots = spec.find("..");
        parts.push_back(spec.substr(0, dots));
        if (dots == std::string_view::npos) break;
        spec.remove_prefix(dots + 2);
      }
      if (parts.size() > 2) return Err::InvalidDictionary;
      std::uint32_t bounds[2] = {0, 0};
      for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        // The 0x prefix is optional on each bound, so "0x3041..3096" and "0x3041..0x3096" read
        // alike.
        if (p.size() >= 2 && p.substr(0, 2) == "0x") p.remove_prefix(2);
        if (Err pe = parse_number(p, bounds[i], 16); pe != Err::Ok) return pe;
      }
      const std::uint32_t first = bounds[0];
      const std::uint32_t last = parts.size() == 2 ? bounds[1] : bounds[0];
      // An exclusive end of 2^32 cannot be stored; no Unicode code point lies there anyway.
      if (last < first || last == 0xFFFFFFFFu) return Err::InvalidDictionary;
      CharRange r;
      r.first = first;
      // Ranges are stored half-open: "0x3041..0x3096" becomes first 0x3041 with end 0x3097, and a
      // single "0x20" covers just 0x20.
      r.end = last + 1;
      // Category names run until the end of the line or until a token starting with #, which
      // begins a trailing comment.
      for (std::size_t i = 1; i < tok.size() && tok[i][0] != '#'; ++i) {
        std::uint64_t c;
        if (find_category(t, tok[i], c) != Err::Ok) return Err::InvalidDictionary;
        r.categories.push_back(c);
      }
      if (r.categories.empty()) return Err::InvalidDictionary;
      t.ranges.push_back(std::move(r));
      return Err::Ok;
    }
    // A category line needs four fields; any further tokens are ignored.
    if (tok.size() < 4) return Err::InvalidDictionary;
    CharCategory c;
    c.name = std::string(tok[0]);
    if (parse_flag(tok[1], c.invoke) != Err::Ok || parse_flag(tok[2], c.group) != Err::Ok)
      return Err::InvalidDictionary;
    if (Err ne = parse_number(tok[3], c.length); ne != Err::Ok) return ne;
    t.categories.push_back(std::move(c));
    return Err::Ok;
  });
  if (e != Err::Ok) return e;
  std::uint64_t dflt;
  if (find_category(t, "DEFAULT", dflt) != Err::Ok) return Err::InvalidDictionary;
  return Err::Ok;
}

// Splits "a,b,c,rest..." into the first four fields and the feature text.
Err split_entry(std::string_view line, std::string_view f[4], std::string_view& feature) {
  // At least four fields are required, and with exactly four the feature text is empty. Example:
  // "もも,0,0,10,名詞,一般" gives もも, 0, 0 and 10, with feature "名詞,一般".
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      if (i < 3) return Err::InvalidDictionary;
      f[i] = line;
      feature = std::string_view();
      return Err::Ok;
    }
    f[i] = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  feature = line;
  return Err::Ok;
}

// Left and right ids must fit in 16 bits and the cost in a signed 32-bit value; otherwise
// parse_number reports an error.
Err parse_ids_and_cost(const std::string_view f[4], std::uint16_t& l, std::uint16_t& r, std::int32_t& c) {
  if (Err e = parse_number(f[1], l); e != Err::Ok) return e;
  if (Err e = parse_number(f[2], r); e != Err::Ok) return e;
  return parse_number(f[3], c);
}

// Entries keep views of text, so text must outlive them.
Err parse_lexicon(std::string_view text, std::vector<LexiconEntry>& entries) {
  bool has_dash = false;
  Err e = for_each_line(text, [&](std::string_view line) -> Err {
    std::string_view f[4], feature;
    if (Err se = split_entry(line, f, feature); se != Err::Ok) return se;
    LexiconEntry en;
    en.surface = f[0];
    en.feature = feature;
    if (Err ne = parse_ids_and_cost(f, en.left_id, en.right_id, en.cost); ne != Err::Ok) return ne;
    has_dash = has_dash || en.surface == DASH_SURFACE;
    entries.push_back(en);
    return Err::Ok;
  });
  if (e != Err::Ok) return e;
  // The analyser's feature data expects this entry; IPADIC has it, other sources may not.
  if (!has_dash) entries.push_back(LexiconEntry{DASH_SURFACE, DASH_FEATURE, 4769, 5, 5});
  return Err::Ok;
}

// Each line is "CATEGORY,left,right,cost,features". The category must already be defined in t, and
// its index is stored.
Err parse_unknown(std::string_view text, const CharTable& t, std::vector<UnknownEntry>& out) {
  return for_each_line(text, [&](std::string_view line) -> Err {
    std::string_view f[4], feature;
    if (Err se = split_entry(line, f, feature); se != Err::Ok) return se;
    UnknownEntry u;
    u.feature = feature;
    if (Err ne = parse_ids_and_cost(f, u.left_id, u.right_id, u.cost); ne != Err::Ok) return ne;
    if (find_category(t, f[0], u.category) != Err::Ok) return Err::InvalidDictionary;
    out.push_back(u);
    return Err::Ok;
  });
}

// The first line gives the stride and the row count. Each later line "r l cost" sets one cell at l
// * stride + r, and cells never listed stay 0. Example: header "3 2" allows r 0..2 and l 0..1, and
// the line "2 1 -5" writes cell 5.
Err parse_matrix(std::string_view text, AnalyzerDictionary& d) {
  bool header = true;
  std::vector<std::int16_t> cells;
  std::vector<std::string_view> tok;
  Err e = for_each_line(text, [&](std::string_view line) -> Err {
    split_blanks(line, tok);
    if (header) {
      header = false;
      if (tok.size() < 2) return Err::InvalidDictionary;
      if (Err ne = parse_number(tok[0], d.matrix_stride); ne != Err::Ok) return ne;
      if (Err ne = parse_number(tok[1], d.matrix_rows); ne != Err::Ok) return ne;
      // The product is taken in 128 bits so it cannot wrap before the size check; a size of 2^63
      // cells or more is reported as OutOfMemory.
      const unsigned __int128 n = (unsigned __int128)d.matrix_stride * d.matrix_rows;
      if (n >= ((unsigned __int128)1 << 63)) return Err::OutOfMemory;
      cells.assign(std::size_t(n), 0);
      return Err::Ok;
    }
    if (tok.size() < 3) return Err::InvalidDictionary;
    std::uint64_t r, l;
    std::int16_t cost;
    if (Err ne = parse_number(tok[0], r); ne != Err::Ok) return ne;
    if (Err ne = parse_number(tok[1], l); ne != Err::Ok) return ne;
    if (Err ne = parse_number(tok[2], cost); ne != Err::Ok) return ne;
    // Both indices are checked against the header, so every write stays inside cells.
    if (r >= d.matrix_stride || l >= d.matrix_rows) return Err::InvalidDictionary;
    cells[l * d.matrix_stride + r] = cost;
    return Err::Ok;
  });
  if (e != Err::Ok) return e;
  // Empty matrix text never reaches a header line and is refused.
  if (header) return Err::InvalidDictionary;
  d.matrix.own(std::move(cells));
  return Err::Ok;
}

}  // namespace

Err parse_raw_sources(std::string lexicon, std::string matrix, std::string_view char_def,
                      std::string_view unk_def, AnalyzerDictionary& out) {
  return guard_allocation([&]() -> Err {
    AnalyzerDictionary d;
    if (Err e = parse_char_def(char_def, d.char_table); e != Err::Ok) return e;
    // Entries point into the lexicon text, which the dictionary keeps.
    d.owned_buffers.push_back(std::make_unique<std::string>(std::move(lexicon)));
    if (Err e = parse_lexicon(*d.owned_buffers.back(), d.entries); e != Err::Ok) return e;
    // unk_def is also copied into a kept buffer, because its entries hold views too.
    d.owned_buffers.push_back(std::make_unique<std::string>(unk_def));
    if (Err e = parse_unknown(*d.owned_buffers.back(), d.char_table, d.unknown_entries); e != Err::Ok)
      return e;
    if (Err e = parse_matrix(matrix, d); e != Err::Ok) return e;
    // Swapping with an empty string frees the matrix text, which the owned cells have replaced,
    // before the derived structures are built.
    std::string().swap(matrix);
    d.matrix_owned = true;
    d.tables_owned = true;
    if (Err e = build_derived_structures(d); e != Err::Ok) return e;
    out = std::move(d);
    return Err::Ok;
  });
}

// Reads all four files fully before parsing. The first read that fails returns its error, and
// nothing is parsed.
Err load_raw_sources(const std::string& lexicon_path, const std::string& matrix_path,
                     const std::string& char_def_path, const std::string& unk_def_path,
                     AnalyzerDictionary& out) {
  std::string lex, mat, chr, unk;
  if (Err e = read_file_fully(lexicon_path, lex); e != Err::Ok) return e;
  if (Err e = read_file_fully(matrix_path, mat); e != Err::Ok) return e;
  if (Err e = read_file_fully(char_def_path, chr); e != Err::Ok) return e;
  if (Err e = read_file_fully(unk_def_path, unk); e != Err::Ok) return e;
  // The lexicon and matrix texts are moved rather than copied: parse_raw_sources keeps the lexicon
  // and frees the matrix.
  return parse_raw_sources(std::move(lex), std::move(mat), chr, unk, out);
}

}  // namespace vescor
