/*
 * Reads and writes the binary image an AnalyzerDictionary is loaded from. decode checks the 8-byte
 * magic and reads a header of six counts, then the lexicon, unknown-word entries, character table
 * and connection matrix in that order; a V1 image ends there and has its derived structures built,
 * while a V2 image goes on to a trie section whose fixed-layout lists are validated instead. With
 * copy set, texts and lists go into buffers the dictionary owns; otherwise they are views into the
 * input. Cursor walks the input and can hand finished chunks to a release hook,
 * encode_binary_dictionary writes the V2 layout decode expects, and strip_dictionary drops the
 * feature texts.
 */
#include "dictionary_format.h"

#include <algorithm>
#include <new>

namespace vescor {
namespace {

// 8 bytes of magic plus six 32-bit counts.
constexpr std::size_t HEADER_BYTES = 32;
// A node is 4+2+4+4+4+4 bytes as read_trie reads it; nodes are decoded field by field rather than
// borrowed, so no size assert ties this to TrieNode.
constexpr std::size_t NODE_RECORD = 22;
constexpr std::size_t EDGE_RECORD = 5;
// These asserts back read_list's borrow: image bytes can stand for these structs only when the
// sizes match.
static_assert(sizeof(TrieEdge) == EDGE_RECORD);
constexpr std::size_t WORD_RECORD = 12;
static_assert(sizeof(WordRecord) == WORD_RECORD);
constexpr std::size_t COST_RECORD = 8;
static_assert(sizeof(CostRecord) == COST_RECORD);

// Bytes read between two release calls.
constexpr std::size_t RELEASE_CHUNK = std::size_t(1) << 20;

// read, text and skip never test bounds, so every caller calls has before reading.
class Cursor {
 public:
  explicit Cursor(std::string_view b, ScanRelease release = {})
      : p_(reinterpret_cast<const unsigned char*>(b.data())), n_(b.size()), release_(release) {}
  // Keeps released_ at or below pos_, so pos_ - released_ cannot wrap; bytes past the rewind point
  // are handed to the hook again when passed a second time.
  void rewind(std::size_t pos) {
    pos_ = pos;
    released_ = std::min(released_, pos);
  }
  // Hands the bytes read since the last call to the release hook, once a
  // chunk has gathered.
  void release_behind() {
    // With 1 MiB chunks, pos 3 MiB + 10 and released 2 MiB hand 1 MiB + 10 bytes to the hook.
    if (release_.release == nullptr || pos_ - released_ < RELEASE_CHUNK) return;
    release_.release(release_.context, p_ + released_, pos_ - released_);
    released_ = pos_;
  }
  // Written as k <= n_ - pos_ so a huge k taken from the image cannot overflow a sum; pos_ stays
  // at or below n_ while callers check first.
  bool has(std::uint64_t k) const { return k <= n_ - pos_; }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return n_ - pos_; }
  const unsigned char* here() const { return p_ + pos_; }
  void skip(std::size_t k) { pos_ += k; }
  template <class T>
  T read() {
    // memcpy because fields in the image may sit at unaligned offsets.
    T v;
    std::memcpy(&v, p_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::string_view text(std::size_t k) {
    std::string_view s(reinterpret_cast<const char*>(p_ + pos_), k);
    pos_ += k;
    return s;
  }

 private:
  const unsigned char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  ScanRelease release_;
  std::size_t released_ = 0;
};

struct Header {
  std::uint32_t entries, unknown, categories, ranges, left_size, right_size;
};

// With copy the bytes are copied into an owned vector; otherwise the list borrows them in place.
// The caller must already have checked count * sizeof(T) bytes, and count 0 skips memcpy since
// v.data() may be null.
template <class T>
void read_list(Cursor& c, std::size_t count, bool copy, LeList<T>& out) {
  if (copy) {
    std::vector<T> v(count);
    if (count) std::memcpy(v.data(), c.here(), count * sizeof(T));
    out.own(std::move(v));
  } else {
    out.borrow(c.here(), count);
  }
  c.skip(count * sizeof(T));
}

// Each record is a 16-byte head (surface length, left id, right id, cost, feature length) followed
// by surface and feature bytes. When copying, a first pass sums the sizes so one block is
// allocated, then the cursor rewinds; compact mode keeps only feature spans and drops surfaces.
Err read_lexicon(Cursor& c, const Header& h, bool compact, bool copy, std::string_view input,
                 AnalyzerDictionary& d) {
  // Every record is at least 16 bytes, which bounds the count before anything is reserved.
  if (std::uint64_t(h.entries) * 16 > c.remaining()) return Err::InvalidDictionary;
  const std::size_t start = c.pos();
  char* block = nullptr;
  if (copy) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < h.entries; ++i) {
      if (!c.has(16)) return Err::InvalidDictionary;
      const std::uint32_t slen = c.read<std::uint32_t>();
      c.skip(8);
      const std::uint32_t flen = c.read<std::uint32_t>();
      if (!c.has(std::uint64_t(slen) + flen)) return Err::InvalidDictionary;
      c.skip(std::size_t(slen) + flen);
      // Compact copies keep features only: a 6-byte surface with a 40-byte feature adds 40, a full
      // copy 46.
      total += compact ? flen : std::uint64_t(slen) + flen;
    }
    c.rewind(start);
    // The block sits behind a unique_ptr, so its address stays put as more buffers are pushed and
    // feature_blob and the entry views stay valid.
    d.owned_buffers.push_back(std::make_unique<std::string>(std::size_t(total), '\0'));
    block = d.owned_buffers.back()->data();
    d.feature_blob = *d.owned_buffers.back();
  } else {
    d.feature_blob = input;
  }
  std::size_t used = 0;
  if (compact) d.feature_spans.reserve(h.entries);
  else d.entries.reserve(h.entries);
  for (std::uint32_t i = 0; i < h.entries; ++i) {
    if (!c.has(16)) return Err::InvalidDictionary;
    const std::uint32_t slen = c.read<std::uint32_t>();
    LexiconEntry e;
    e.left_id = c.read<std::uint16_t>();
    e.right_id = c.read<std::uint16_t>();
    e.cost = c.read<std::int32_t>();
    const std::uint32_t flen = c.read<std::uint32_t>();
    if (!c.has(std::uint64_t(slen) + flen)) return Err::InvalidDictionary;
    if (compact) {
      c.skip(slen);
      std::uint64_t off;
      if (copy) {
        off = used;
        std::memcpy(block + used, c.here(), flen);
        used += flen;
      } else {
        // Borrowed compact offsets count from the start of the whole input, since feature_blob is
        // the whole input here.
        off = c.pos();
      }
      // FeatureSpan holds a 32-bit offset; larger offsets are rejected rather than truncated.
      if (off > 0xFFFFFFFFu) return Err::InvalidDictionary;
      c.skip(flen);
      d.feature_spans.push_back(FeatureSpan{std::uint32_t(off), flen});
    } else if (copy) {
      std::memcpy(block + used, c.here(), std::size_t(slen) + flen);
      e.surface = std::string_view(block + used, slen);
      e.feature = std::string_view(block + used + slen, flen);
      used += std::size_t(slen) + flen;
      c.skip(std::size_t(slen) + flen);
      d.entries.push_back(e);
    } else {
      e.surface = c.text(slen);
      e.feature = c.text(flen);
      d.entries.push_back(e);
    }
    c.release_behind();
  }
  return Err::Ok;
}

// Copied features are appended to one growing string; the views are set only after the loop
// because append may reallocate and move earlier bytes.
Err read_unknown(Cursor& c, const Header& h, bool copy, AnalyzerDictionary& d) {
  if (std::uint64_t(h.unknown) * 16 > c.remaining()) return Err::InvalidDictionary;
  d.unknown_entries.reserve(h.unknown);
  std::string* block = nullptr;
  if (copy) {
    d.owned_buffers.push_back(std::make_unique<std::string>());
    block = d.owned_buffers.back().get();
  }
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::uint32_t i = 0; i < h.unknown; ++i) {
    if (!c.has(16)) return Err::InvalidDictionary;
    UnknownEntry u;
    u.category = c.read<std::uint32_t>();
    u.left_id = c.read<std::uint16_t>();
    u.right_id = c.read<std::uint16_t>();
    u.cost = c.read<std::int32_t>();
    const std::uint32_t flen = c.read<std::uint32_t>();
    if (!c.has(flen)) return Err::InvalidDictionary;
    if (copy) {
      spans.emplace_back(block->size(), flen);
      block->append(c.text(flen));
    } else {
      u.feature = c.text(flen);
    }
    d.unknown_entries.push_back(u);
  }
  if (copy) {
    for (std::size_t i = 0; i < spans.size(); ++i)
      d.unknown_entries[i].feature = std::string_view(*block).substr(spans[i].first, spans[i].second);
    d.unknown_feature_blob = *block;
  }
  return Err::Ok;
}

Err read_char_table(Cursor& c, const Header& h, CharTable& t) {
  // A category head is 10 bytes (name length, invoke, group, length) before the name; count times
  // that minimum is checked before reserving, so a forged count cannot force a huge reservation.
  if (std::uint64_t(h.categories) * 10 > c.remaining()) return Err::InvalidDictionary;
  t.categories.reserve(h.categories);
  for (std::uint32_t i = 0; i < h.categories; ++i) {
    if (!c.has(10)) return Err::InvalidDictionary;
    const std::uint32_t nlen = c.read<std::uint32_t>();
    CharCategory cat;
    cat.invoke = c.read<std::uint8_t>() != 0;
    cat.group = c.read<std::uint8_t>() != 0;
    cat.length = c.read<std::uint32_t>();
    if (!c.has(nlen)) return Err::InvalidDictionary;
    cat.name = std::string(c.text(nlen));
    t.categories.push_back(std::move(cat));
  }
  if (std::uint64_t(h.ranges) * 12 > c.remaining()) return Err::InvalidDictionary;
  t.ranges.reserve(h.ranges);
  // A range is first, end and a count, followed by count 4-byte category ids.
  for (std::uint32_t i = 0; i < h.ranges; ++i) {
    if (!c.has(12)) return Err::InvalidDictionary;
    CharRange r;
    r.first = c.read<std::uint32_t>();
    r.end = c.read<std::uint32_t>();
    const std::uint32_t count = c.read<std::uint32_t>();
    if (!c.has(std::uint64_t(count) * 4)) return Err::InvalidDictionary;
    r.categories.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) r.categories.push_back(c.read<std::uint32_t>());
    t.ranges.push_back(std::move(r));
  }
  return Err::Ok;
}

// Ten 32-bit counts size the section: nodes, edges, word records, cost records, then six 32-bit
// tables.
Err read_trie(Cursor& c, bool copy, AnalyzerDictionary& d) {
  if (!c.has(40)) return Err::InvalidDictionary;
  std::uint32_t counts[10];
  for (auto& v : counts) v = c.read<std::uint32_t>();
  // One check covers every node read in the loop: counts[0] * 22 bytes.
  if (!c.has(std::uint64_t(counts[0]) * NODE_RECORD)) return Err::InvalidDictionary;
  d.trie_nodes.reserve(counts[0]);
  for (std::uint32_t i = 0; i < counts[0]; ++i) {
    const std::uint32_t first_edge = c.read<std::uint32_t>();
    const std::uint16_t edge_count = c.read<std::uint16_t>();
    const std::uint32_t first_word = c.read<std::uint32_t>();
    const std::uint32_t word_count = c.read<std::uint32_t>();
    const std::uint32_t first_cost = c.read<std::uint32_t>();
    const std::uint32_t cost_count = c.read<std::uint32_t>();
    // Offsets above 24 bits and word or cost counts above 16 bits are rejected before
    // TrieNode::make sees them.
    if (first_edge > 0xFFFFFF || first_word > 0xFFFFFF || first_cost > 0xFFFFFF ||
        word_count > 0xFFFF || cost_count > 0xFFFF)
      return Err::InvalidDictionary;
    d.trie_nodes.push_back(
        TrieNode::make(first_edge, edge_count, first_word, word_count, first_cost, cost_count));
    c.release_behind();
  }
  if (!c.has(std::uint64_t(counts[1]) * EDGE_RECORD)) return Err::InvalidDictionary;
  // Edges, word records and cost records have the same layout in the image
  // as in memory: a borrowed image's are read where they lie.
  read_list(c, counts[1], copy, d.trie_edges);
  if (!c.has(std::uint64_t(counts[2]) * WORD_RECORD)) return Err::InvalidDictionary;
  read_list(c, counts[2], copy, d.word_records);
  if (!c.has(std::uint64_t(counts[3]) * COST_RECORD)) return Err::InvalidDictionary;
  read_list(c, counts[3], copy, d.cost_records);
  // This order matches counts[4] through counts[9] and the order encode_binary_dictionary writes.
  LeList<std::uint32_t>* lists[6] = {&d.pair_table, &d.code_point_table, &d.triple_table,
                                     &d.da_base,    &d.da_check,         &d.da_next};
  for (int i = 0; i < 6; ++i) {
    if (!c.has(std::uint64_t(counts[4 + i]) * 4)) return Err::InvalidDictionary;
    read_list(c, counts[4 + i], copy, *lists[i]);
  }
  return Err::Ok;
}

Err decode(std::string_view input, bool copy, AnalyzerDictionary& d, ScanRelease release) {
  if (input.size() < 8) return Err::InvalidDictionary;
  const std::string_view magic = input.substr(0, 8);
  if (magic != MAGIC_V1 && magic != MAGIC_V2) return Err::InvalidDictionary;
  const bool v2 = magic == MAGIC_V2;
  if (input.size() < HEADER_BYTES) return Err::InvalidDictionary;
  Cursor c(input, release);
  c.skip(8);
  Header h;
  h.entries = c.read<std::uint32_t>();
  h.unknown = c.read<std::uint32_t>();
  h.categories = c.read<std::uint32_t>();
  h.ranges = c.read<std::uint32_t>();
  h.left_size = c.read<std::uint32_t>();
  h.right_size = c.read<std::uint32_t>();
  // Compact only for V2 images with more than SMALL_LEXICON entries.
  const bool compact = v2 && h.entries > SMALL_LEXICON;
  if (Err e = read_lexicon(c, h, compact, copy, input, d); e != Err::Ok) return e;
  if (Err e = read_unknown(c, h, copy, d); e != Err::Ok) return e;
  if (Err e = read_char_table(c, h, d.char_table); e != Err::Ok) return e;
  const std::uint64_t cells = std::uint64_t(h.left_size) * h.right_size;
  // Keeping cells below 2^63 stops cells * 2 from wrapping in the bounds check; a copying load
  // reports OutOfMemory, a borrowing one Overflow.
  if (cells >= (std::uint64_t(1) << 63)) return copy ? Err::OutOfMemory : Err::Overflow;
  if (!c.has(cells * 2)) return Err::InvalidDictionary;
  // Rows are right ids and the stride is left_size.
  d.matrix_stride = h.left_size;
  d.matrix_rows = h.right_size;
  read_list(c, std::size_t(cells), copy, d.matrix);
  d.matrix_owned = copy;
  d.features_owned = copy;
  d.unknown_features_owned = copy;
  // A V1 image has no trie and must end right after the matrix; tables_owned is set before
  // build_derived_structures fills the tables.
  if (!v2) {
    if (c.remaining() != 0) return Err::InvalidDictionary;
    d.tables_owned = true;
    return build_derived_structures(d);
  }
  if (Err e = read_trie(c, copy, d); e != Err::Ok) return e;
  if (c.remaining() != 0) return Err::InvalidDictionary;
  d.tables_owned = copy;
  // The steps run in a fixed order: primary validation, character tables, first-byte buckets for
  // small non-compact lexicons, the unknown index, full validation, then the root's first-byte
  // table.
  if (Err e = validate_primary(d); e != Err::Ok) return e;
  fill_char_tables(d.char_table);
  if (d.entries.size() <= SMALL_LEXICON && !compact) build_first_byte_buckets(d);
  if (Err e = build_unknown_index(d); e != Err::Ok) return e;
  // The root's edges are read only once the trie's runs are known to be in bounds.
  d.first_byte_table.fill(NONE);
  if (Err e = validate_dictionary(d); e != Err::Ok) return e;
  fill_first_byte_table(d);
  return Err::Ok;
}

}  // namespace

Err decode_binary_dictionary(std::string_view bytes, bool copy, AnalyzerDictionary& out,
                             ScanRelease release) {
  // Decoding goes into a local dictionary moved into out only on success, so a failed decode
  // leaves out as it was.
  return guard_allocation([&]() -> Err {
    AnalyzerDictionary d;
    if (Err e = decode(bytes, copy, d, release); e != Err::Ok) return e;
    out = std::move(d);
    return Err::Ok;
  });
}

namespace {

// Appends values byte for byte with memcpy; list writes a LeList's raw bytes, which is the layout
// read_list borrows back.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <class T>
  void put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.append(b, sizeof(T));
  }
  void bytes(std::string_view s) { out_.append(s); }
  template <class T>
  void list(const LeList<T>& l) {
    if (!l.empty()) out_.append(reinterpret_cast<const char*>(l.bytes()), l.size() * sizeof(T));
  }

 private:
  std::string& out_;
};

}  // namespace

// Always writes MAGIC_V2 with full lexicon records (surface and feature); the compact form exists
// only on read. The image is built in a local buffer and moved into out at the end.
Err encode_binary_dictionary(const AnalyzerDictionary& d, std::string& out) {
  return guard_allocation([&]() -> Err {
    std::string buf;
    Writer w(buf);
    w.bytes(MAGIC_V2);
    w.put(std::uint32_t(d.entries.size()));
    w.put(std::uint32_t(d.unknown_entries.size()));
    w.put(std::uint32_t(d.char_table.categories.size()));
    w.put(std::uint32_t(d.char_table.ranges.size()));
    w.put(std::uint32_t(d.matrix_stride));
    w.put(std::uint32_t(d.matrix_rows));
    for (const LexiconEntry& e : d.entries) {
      w.put(std::uint32_t(e.surface.size()));
      w.put(e.left_id);
      w.put(e.right_id);
      w.put(e.cost);
      w.put(std::uint32_t(e.feature.size()));
      w.bytes(e.surface);
      w.bytes(e.feature);
    }
    for (const UnknownEntry& u : d.unknown_entries) {
      w.put(std::uint32_t(u.category));
      w.put(u.left_id);
      w.put(u.right_id);
      w.put(u.cost);
      w.put(std::uint32_t(u.feature.size()));
      w.bytes(u.feature);
    }
    for (const CharCategory& c : d.char_table.categories) {
      w.put(std::uint32_t(c.name.size()));
      w.put(std::uint8_t(c.invoke ? 1 : 0));
      w.put(std::uint8_t(c.group ? 1 : 0));
      w.put(std::uint32_t(c.length));
      w.bytes(c.name);
    }
    for (const CharRange& r : d.char_table.ranges) {
      w.put(r.first);
      w.put(r.end);
      w.put(std::uint32_t(r.categories.size()));
      // Category ids are written as 32-bit values, the width read_char_table reads.
      for (std::uint64_t c : r.categories) w.put(std::uint32_t(c));
    }
    w.list(d.matrix);
    const std::uint32_t counts[10] = {
        std::uint32_t(d.trie_nodes.size()),       std::uint32_t(d.trie_edges.size()),
        std::uint32_t(d.word_records.size()),     std::uint32_t(d.cost_records.size()),
        std::uint32_t(d.pair_table.size()),       std::uint32_t(d.code_point_table.size()),
        std::uint32_t(d.triple_table.size()),     std::uint32_t(d.da_base.size()),
        std::uint32_t(d.da_check.size()),         std::uint32_t(d.da_next.size())};
    for (std::uint32_t v : counts) w.put(v);
    for (const TrieNode& n : d.trie_nodes) {
      w.put(n.first_edge());
      // Narrowed to the 2-byte field read_trie reads back.
      w.put(std::uint16_t(n.edge_count()));
      w.put(n.first_word());
      w.put(n.word_count());
      w.put(n.first_cost());
      w.put(n.cost_count());
    }
    w.list(d.trie_edges);
    w.list(d.word_records);
    w.list(d.cost_records);
    w.list(d.pair_table);
    w.list(d.code_point_table);
    w.list(d.triple_table);
    w.list(d.da_base);
    w.list(d.da_check);
    w.list(d.da_next);
    buf.shrink_to_fit();
    out = std::move(buf);
    return Err::Ok;
  });
}

// Does nothing when pair_table is empty. Otherwise it drops lexicon entries, feature texts, word
// records and unknown entries, keeping the trie nodes, edges, cost records, tables, matrix and
// character table, and marks the dictionary stripped.
void strip_dictionary(AnalyzerDictionary& d) {
  if (d.pair_table.empty()) return;
  d.feature_spans.clear();
  d.feature_spans.shrink_to_fit();
  d.entries.clear();
  d.entries.shrink_to_fit();
  d.feature_blob = {};
  d.features_owned = false;
  d.word_records.clear();
  d.unknown_entries.clear();
  d.unknown_entries.shrink_to_fit();
  d.unknown_feature_blob = {};
  d.unknown_features_owned = false;
  d.stripped = true;
  // The texts themselves live in owned_buffers; the matrix, when owned, does not.
  d.owned_buffers.clear();
}

}  // namespace vescor
