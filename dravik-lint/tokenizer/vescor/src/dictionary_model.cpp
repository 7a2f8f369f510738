#include "dictionary_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <utility>

namespace vescor {
namespace {

struct BuildNode {
  std::vector<TrieEdge> edges;
  std::vector<std::uint32_t> words;
};

// True when, for every column j, a + M[la][j] <= b + M[lb][j].
bool dominates(const AnalyzerDictionary& d, std::int32_t a, std::uint16_t la, std::int32_t b,
               std::uint16_t lb) {
  const std::size_t stride = d.matrix_stride;
  const std::size_t ra = std::size_t(la) * stride;
  const std::size_t rb = std::size_t(lb) * stride;
  for (std::size_t j = 0; j < stride; ++j) {
    if (std::int64_t(a) + d.matrix[ra + j] > std::int64_t(b) + d.matrix[rb + j]) return false;
  }
  return true;
}

// Reduces records so that none is beaten in every context by another of the
// same right id. `replace_whole` keeps the cheaper record's identity too.
template <class Rec>
void prune(const AnalyzerDictionary& d, const std::vector<Rec>& in, std::vector<Rec>& kept,
           bool replace_whole) {
  for (const Rec& rec : in) {
    bool keep_new = true;
    for (std::size_t i = 0; i < kept.size();) {
      Rec& k = kept[i];
      if (k.right_id != rec.right_id) {
        ++i;
        continue;
      }
      if (k.left_id == rec.left_id) {
        if (rec.cost < k.cost) {
          if (replace_whole) k = rec;
          else k.cost = rec.cost;
        }
        keep_new = false;
        break;
      }
      if (dominates(d, k.cost, k.left_id, rec.cost, rec.left_id)) {
        keep_new = false;
        break;
      }
      if (dominates(d, rec.cost, rec.left_id, k.cost, k.left_id)) {
        k = kept.back();
        kept.pop_back();
        continue;
      }
      ++i;
    }
    if (keep_new) kept.push_back(rec);
  }
}

}  // namespace

Err build_trie(const std::vector<LexiconEntry>& entries, const AnalyzerDictionary& d,
               std::vector<TrieNode>& nodes, std::vector<TrieEdge>& edges,
               std::vector<WordRecord>& words, std::vector<CostRecord>& costs) {
  std::vector<BuildNode> build(1);
  for (std::uint32_t id = 0; id < entries.size(); ++id) {
    std::uint32_t cur = 0;
    for (unsigned char b : entries[id].surface) {
      std::uint32_t next = NONE;
      for (const TrieEdge& e : build[cur].edges) {
        if (e.label == b) {
          next = e.child;
          break;
        }
      }
      if (next == NONE) {
        next = std::uint32_t(build.size());
        build[cur].edges.push_back(TrieEdge{b, next});
        build.emplace_back();
      }
      cur = next;
    }
    build[cur].words.push_back(id);
  }
  nodes.clear();
  edges.clear();
  words.clear();
  costs.clear();
  nodes.reserve(build.size());
  edges.reserve(build.size());
  words.reserve(entries.size());
  std::vector<CostRecord> node_words;
  std::vector<CostRecord> node_costs;
  for (BuildNode& n : build) {
    std::sort(n.edges.begin(), n.edges.end(),
              [](const TrieEdge& a, const TrieEdge& b) { return a.label < b.label; });
    const std::size_t first_edge = edges.size();
    const std::size_t first_word = words.size();
    const std::size_t first_cost = costs.size();
    if (first_edge > 0xFFFFFF || first_word > 0xFFFFFF || first_cost > 0xFFFFFF)
      return Err::InvalidDictionary;
    edges.insert(edges.end(), n.edges.begin(), n.edges.end());
    node_words.clear();
    for (std::uint32_t id : n.words) {
      const LexiconEntry& e = entries[id];
      words.push_back(WordRecord{id, e.left_id, e.right_id, e.cost});
      node_words.push_back(CostRecord{e.left_id, e.right_id, e.cost});
    }
    node_costs.clear();
    prune(d, node_words, node_costs, false);
    costs.insert(costs.end(), node_costs.begin(), node_costs.end());
    if (n.words.size() > 0xFFFF || node_costs.size() > 0xFFFF || n.edges.size() > 0xFFFF)
      return Err::InvalidDictionary;
    nodes.push_back(TrieNode::make(std::uint32_t(first_edge), std::uint32_t(n.edges.size()),
                                   std::uint32_t(first_word), std::uint32_t(n.words.size()),
                                   std::uint32_t(first_cost), std::uint32_t(node_costs.size())));
    n = BuildNode{};
  }
  return Err::Ok;
}

Err build_unknown_index(AnalyzerDictionary& d) {
  const std::size_t ncat = d.char_table.categories.size();
  UnknownIndex idx;
  idx.candidates.resize(ncat);
  idx.pruned.resize(ncat);
  for (std::uint32_t i = 0; i < d.unknown_entries.size(); ++i) {
    const UnknownEntry& u = d.unknown_entries[i];
    if (u.category >= ncat) return Err::InvalidDictionary;
    idx.candidates[u.category].push_back(WordRecord{i, u.left_id, u.right_id, u.cost});
  }
  // A category without entries falls back to unknown entry 0, so there must be one.
  if (ncat > 0 && d.unknown_entries.empty()) return Err::InvalidDictionary;
  for (std::size_t c = 0; c < ncat; ++c) {
    prune(d, idx.candidates[c], idx.pruned[c], true);
    if (!idx.candidates[c].empty()) {
      idx.defaults.push_back(idx.candidates[c][0]);
    } else {
      const UnknownEntry& u = d.unknown_entries[0];
      idx.defaults.push_back(WordRecord{0, u.left_id, u.right_id, u.cost});
    }
  }
  d.unknown_index = std::move(idx);
  return Err::Ok;
}

void build_first_byte_buckets(AnalyzerDictionary& d) {
  d.first_byte_buckets.assign(256, {});
  for (std::uint32_t i = 0; i < d.entries.size(); ++i) {
    const std::string_view s = d.entries[i].surface;
    if (!s.empty()) d.first_byte_buckets[static_cast<unsigned char>(s[0])].push_back(i);
  }
}

std::vector<std::uint32_t> build_pair_table(const std::vector<TrieNode>& nodes,
                                            const std::vector<TrieEdge>& edges) {
  std::vector<std::uint32_t> t(65536, NONE);
  const TrieNode& root = nodes[0];
  for (std::uint32_t i = 0; i < root.edge_count(); ++i) {
    const TrieEdge e0 = edges[root.first_edge() + i];
    const TrieNode& n = nodes[e0.child];
    for (std::uint32_t j = 0; j < n.edge_count(); ++j) {
      const TrieEdge e1 = edges[n.first_edge() + j];
      t[std::size_t(e0.label) * 256 + e1.label] = e1.child;
    }
  }
  return t;
}

std::vector<std::uint32_t> build_code_point_table(const std::vector<TrieNode>& nodes,
                                                  const std::vector<TrieEdge>& edges) {
  std::vector<std::uint32_t> t(65536, NONE);
  auto is_cont = [](std::uint8_t c) { return c >= 0x80 && c <= 0xBF; };
  const TrieNode& root = nodes[0];
  for (std::uint32_t i = 0; i < root.edge_count(); ++i) {
    const TrieEdge e0 = edges[root.first_edge() + i];
    const std::uint8_t b0 = e0.label;
    const TrieNode& n1 = nodes[e0.child];
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      for (std::uint32_t j = 0; j < n1.edge_count(); ++j) {
        const TrieEdge e1 = edges[n1.first_edge() + j];
        if (is_cont(e1.label)) t[((b0 & 0x1Fu) << 6) | (e1.label & 0x3Fu)] = e1.child;
      }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      for (std::uint32_t j = 0; j < n1.edge_count(); ++j) {
        const TrieEdge e1 = edges[n1.first_edge() + j];
        if (!is_cont(e1.label)) continue;
        const std::uint32_t g = ((b0 & 0x0Fu) << 12) | ((e1.label & 0x3Fu) << 6);
        if ((b0 & 0x0F) <= 13 && g >= 0xD800) continue;
        const TrieNode& n2 = nodes[e1.child];
        for (std::uint32_t k = 0; k < n2.edge_count(); ++k) {
          const TrieEdge e2 = edges[n2.first_edge() + k];
          if (is_cont(e2.label)) t[g | (e2.label & 0x3Fu)] = e2.child;
        }
      }
    }
  }
  return t;
}

void build_double_array(const std::vector<TrieNode>& nodes, const std::vector<TrieEdge>& edges,
                        std::vector<std::uint32_t>& base, std::vector<std::uint32_t>& check,
                        std::vector<std::uint32_t>& next) {
  base.clear();
  check.clear();
  next.clear();
  if (nodes.size() < DOUBLE_ARRAY_MIN_NODES) return;
  std::vector<std::uint32_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return nodes[a].edge_count() > nodes[b].edge_count();
  });
  std::vector<std::uint8_t> used(512, 0);
  // For a used slot, a slot at or before the next free one; followed with
  // path compression, so the first-fit search skips runs of used slots
  // without changing which slot it finds.
  std::vector<std::uint32_t> skip(512, 0);
  check.assign(512, NONE);
  next.assign(512, NONE);
  base.assign(nodes.size(), 0);
  auto first_free_from = [&](std::size_t s) {
    std::size_t r = s;
    while (r < used.size() && used[r]) r = skip[r];
    while (s < used.size() && used[s] && skip[s] != r) s = std::exchange(skip[s], std::uint32_t(r));
    return r;
  };
  auto slot_used = [&](std::size_t s) { return s < used.size() && used[s]; };
  std::size_t free = 1;
  for (std::uint32_t n : order) {
    const TrieNode& node = nodes[n];
    if (node.edge_count() < 3) break;  // sorted descending: the rest have fewer
    const TrieEdge* e = &edges[node.first_edge()];
    const std::size_t count = node.edge_count();
    const std::size_t f = e[0].label;
    std::size_t k = free > f ? free - f : 1;
    for (;;) {
      k = first_free_from(k + f) - f;
      bool fits = true;
      for (std::size_t i = 1; i < count; ++i) {
        if (slot_used(k + e[i].label)) {
          fits = false;
          break;
        }
      }
      if (fits) break;
      ++k;
    }
    const std::size_t top = k + e[count - 1].label;
    if (top >= used.size()) {
      std::size_t size = std::max<std::size_t>(512, used.size());
      while (size <= top) size *= 2;
      used.resize(size, 0);
      skip.resize(size, 0);
      check.resize(size, NONE);
      next.resize(size, NONE);
    }
    base[n] = std::uint32_t(k);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t s = k + e[i].label;
      used[s] = 1;
      skip[s] = std::uint32_t(s + 1);
      check[s] = n;
      next[s] = e[i].child;
    }
    free = first_free_from(free);
  }
}

void fill_first_byte_table(AnalyzerDictionary& d) {
  d.first_byte_table.fill(NONE);
  if (d.trie_nodes.empty()) return;
  const TrieNode& root = d.trie_nodes[0];
  for (std::uint32_t i = 0; i < root.edge_count(); ++i) {
    const TrieEdge e = d.trie_edges[root.first_edge() + i];
    d.first_byte_table[e.label] = e.child;
  }
}

void fill_char_tables(CharTable& t) {
  const bool default_invoke = !t.categories.empty() && t.categories[0].invoke;
  t.invoke_table.assign(65536, default_invoke ? 1 : 0);
  t.range_table.assign(65536, NONE);
  t.default_categories = {0};
  t.any_invoke = false;
  for (const CharCategory& c : t.categories) t.any_invoke = t.any_invoke || c.invoke;
  for (std::size_t i = 0; i < t.ranges.size(); ++i) {
    const CharRange& r = t.ranges[i];
    if (r.first > 0xFFFF) continue;
    const std::uint32_t stop = std::min<std::uint32_t>(r.end, 65536);
    const std::uint64_t primary = r.categories.empty() ? 0 : r.categories[0];
    const bool inv = primary < t.categories.size() && t.categories[primary].invoke;
    for (std::uint32_t cp = r.first; cp < stop; ++cp) t.invoke_table[cp] = inv ? 1 : 0;
    if (r.first != r.end) {
      for (std::uint32_t cp = r.first; cp < stop; ++cp) t.range_table[cp] = std::uint32_t(i);
    }
  }
}

// The primary data must be consistent before any builder indexes the
// matrix or the category list with it.
Err validate_primary(const AnalyzerDictionary& d) {
  const std::size_t ncat = d.char_table.categories.size();
  if (d.matrix_stride == 0 && !(d.entries.empty() && d.unknown_entries.empty()))
    return Err::InvalidDictionary;
  if (d.matrix_stride != 0 && d.matrix_rows > SIZE_MAX / d.matrix_stride) return Err::InvalidDictionary;
  if (d.matrix.size() != d.matrix_stride * d.matrix_rows) return Err::InvalidDictionary;
  // The sentence start carries right id 0, so there is always a column 0.
  if (d.matrix_stride == 0 || d.matrix_rows == 0) return Err::InvalidDictionary;
  auto ids_ok = [&](std::uint16_t l, std::uint16_t r) {
    return l < d.matrix_rows && r < d.matrix_stride;
  };
  for (const LexiconEntry& e : d.entries)
    if (!ids_ok(e.left_id, e.right_id)) return Err::InvalidDictionary;
  for (const UnknownEntry& u : d.unknown_entries) {
    if (!ids_ok(u.left_id, u.right_id) || u.category >= ncat) return Err::InvalidDictionary;
  }
  // Category 0 is the default of every code point no range names.
  if (ncat == 0 || d.unknown_entries.empty()) return Err::InvalidDictionary;
  for (const CharRange& r : d.char_table.ranges) {
    if (r.categories.empty() || r.first > r.end) return Err::InvalidDictionary;
    for (std::uint64_t c : r.categories)
      if (c >= ncat) return Err::InvalidDictionary;
  }
  return Err::Ok;
}

Err build_derived_structures(AnalyzerDictionary& d) {
  if (Err e = validate_primary(d); e != Err::Ok) return e;
  fill_char_tables(d.char_table);
  if (d.entries.size() <= SMALL_LEXICON) build_first_byte_buckets(d);
  else d.first_byte_buckets.assign(256, {});
  if (Err e = build_unknown_index(d); e != Err::Ok) return e;
  std::vector<TrieEdge> edges;
  std::vector<WordRecord> words;
  std::vector<CostRecord> costs;
  if (Err e = build_trie(d.entries, d, d.trie_nodes, edges, words, costs); e != Err::Ok) return e;
  d.word_records.own(std::move(words));
  if (d.entries.size() > SMALL_LEXICON) {
    d.pair_table.own(build_pair_table(d.trie_nodes, edges));
    d.code_point_table.own(build_code_point_table(d.trie_nodes, edges));
  } else {
    d.pair_table.clear();
    d.code_point_table.clear();
  }
  std::vector<std::uint32_t> base, check, next;
  build_double_array(d.trie_nodes, edges, base, check, next);
  d.trie_edges.own(std::move(edges));
  d.cost_records.own(std::move(costs));
  d.da_base.own(std::move(base));
  d.da_check.own(std::move(check));
  d.da_next.own(std::move(next));
  d.triple_table.clear();
  fill_first_byte_table(d);
  return validate_dictionary(d);
}

Err validate_dictionary(const AnalyzerDictionary& d) {
  if (Err e = validate_primary(d); e != Err::Ok) return e;
  const std::size_t ncat = d.char_table.categories.size();
  const std::size_t nnodes = d.trie_nodes.size();
  const std::size_t nlex = d.lexicon_size();
  if (nnodes == 0) return Err::InvalidDictionary;
  if (!d.feature_spans.empty()) {
    for (const FeatureSpan& s : d.feature_spans)
      if (std::size_t(s.offset) + s.length > d.feature_blob.size()) return Err::InvalidDictionary;
  }
  auto ids_ok = [&](std::uint16_t l, std::uint16_t r) {
    return l < d.matrix_rows && r < d.matrix_stride;
  };
  for (const TrieNode& n : d.trie_nodes) {
    if (std::size_t(n.first_edge()) + n.edge_count() > d.trie_edges.size() ||
        std::size_t(n.first_word()) + n.word_count() > d.word_records.size() ||
        std::size_t(n.first_cost()) + n.cost_count() > d.cost_records.size())
      return Err::InvalidDictionary;
    // Bisection over a node's edges needs them sorted and unique.
    for (std::uint32_t i = 1; i < n.edge_count(); ++i) {
      if (d.trie_edges[n.first_edge() + i - 1].label >= d.trie_edges[n.first_edge() + i].label)
        return Err::InvalidDictionary;
    }
  }
  for (std::size_t i = 0; i < d.trie_edges.size(); ++i)
    if (d.trie_edges[i].child >= nnodes) return Err::InvalidDictionary;
  if (!d.stripped) {
    for (std::size_t i = 0; i < d.word_records.size(); ++i) {
      const WordRecord w = d.word_records[i];
      if (w.word_id >= nlex || !ids_ok(w.left_id, w.right_id)) return Err::InvalidDictionary;
    }
  }
  for (std::size_t i = 0; i < d.cost_records.size(); ++i) {
    const CostRecord c = d.cost_records[i];
    if (!ids_ok(c.left_id, c.right_id)) return Err::InvalidDictionary;
  }
  auto node_list_ok = [&](const LeList<std::uint32_t>& t, std::size_t want) {
    if (t.empty()) return true;
    if (t.size() != want) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::uint32_t v = t[i];
      if (v != NONE && v >= nnodes) return false;
    }
    return true;
  };
  if (!node_list_ok(d.pair_table, 65536) || !node_list_ok(d.code_point_table, 65536) ||
      !node_list_ok(d.triple_table, TRIPLE_TABLE_SIZE) || !node_list_ok(d.da_next, d.da_check.size()))
    return Err::InvalidDictionary;
  // The pair table is what selects the trie walk; the walk reads the code-point table only when present.
  if (d.pair_table.empty() && !d.code_point_table.empty()) return Err::InvalidDictionary;
  if (!d.da_base.empty() && d.da_base.size() != nnodes) return Err::InvalidDictionary;
  if (d.da_base.empty() != d.da_check.empty()) return Err::InvalidDictionary;
  for (std::size_t i = 0; i < d.da_base.size(); ++i) {
    // base + 255 must not wrap in 32 bits or run past size_t arithmetic.
    if (d.da_base[i] > 0xFFFFFF00u) return Err::InvalidDictionary;
  }
  for (std::uint32_t v : d.first_byte_table)
    if (v != NONE && v >= nnodes) return Err::InvalidDictionary;
  for (const auto& bucket : d.first_byte_buckets)
    for (std::uint32_t i : bucket)
      if (i >= d.entries.size()) return Err::InvalidDictionary;
  if (d.first_byte_buckets.size() != 256) return Err::InvalidDictionary;
  const UnknownIndex& u = d.unknown_index;
  if (u.candidates.size() != ncat || u.pruned.size() != ncat || u.defaults.size() != ncat)
    return Err::InvalidDictionary;
  if (d.char_table.invoke_table.size() != 65536 || d.char_table.range_table.size() != 65536)
    return Err::InvalidDictionary;
  for (std::uint32_t r : d.char_table.range_table)
    if (r != NONE && r >= d.char_table.ranges.size()) return Err::InvalidDictionary;
  return Err::Ok;
}

Err read_file_fully(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno);
  out.clear();
  Err result = Err::Ok;
  try {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        result = error_from_errno(errno);
        break;
      }
      if (n == 0) break;
      if (out.size() + std::size_t(n) >= MAX_FILE_BYTES) {
        result = Err::StreamTooLong;
        break;
      }
      out.append(buf, std::size_t(n));
    }
  } catch (const std::bad_alloc&) {
    result = Err::OutOfMemory;
  }
  ::close(fd);
  if (result != Err::Ok) out.clear();
  return result;
}

std::string_view keep_bytes(AnalyzerDictionary& d, std::string_view bytes) {
  d.owned_buffers.push_back(std::make_unique<std::string>(bytes));
  return *d.owned_buffers.back();
}

}  // namespace vescor
