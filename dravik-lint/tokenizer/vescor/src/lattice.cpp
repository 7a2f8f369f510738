#include "lattice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "char_units.h"
#include "kovo_regex/regex.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VESCOR_HAVE_AVX2_PATH 1
#endif

namespace vescor {
namespace {

inline bool is_cont(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// REQUIRES: the n bytes at p lie inside the text.
inline std::uint32_t decode(const unsigned char* p, std::uint32_t n) {
  switch (n) {
    case 1: return p[0];
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default:
      return ((std::uint32_t(p[0]) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
              (p[3] & 0x3Fu)) & 0x1FFFFFu;
  }
}

// The range that decides a code point's categories, NONE for the default.
inline std::uint32_t range_of(const CharTable& t, std::uint32_t cp) {
  if (cp < 0x10000) return t.range_table[cp];
  for (std::size_t i = t.ranges.size(); i-- > 0;) {
    if (t.ranges[i].first <= cp && cp < t.ranges[i].end) return std::uint32_t(i);
  }
  return NONE;
}

inline const std::vector<std::uint64_t>& categories_of_range(const CharTable& t, std::uint32_t r) {
  return r == NONE ? t.default_categories : t.ranges[r].categories;
}

bool shares_category(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  for (std::uint64_t x : a)
    for (std::uint64_t y : b)
      if (x == y) return true;
  return false;
}

// A node index read from the borrowed image at analysis time. The image was
// validated at load, but a mapped file can still change under the mapping,
// so an index that no longer names a node counts as "no node": a changed
// file may then give other tokens, never a read outside the node list.
inline std::uint32_t node_or_none(const AnalyzerDictionary& d, std::uint32_t v) {
  return v < d.trie_nodes.size() ? v : NONE;
}

inline std::uint32_t child_of(const AnalyzerDictionary& d, std::uint32_t n, unsigned char b) {
  const TrieNode node = d.trie_nodes[n];
  const std::uint32_t count = node.edge_count();
  if (!d.da_base.empty() && count >= 3) {
    const std::uint32_t base = d.da_base[n];
    if (base == 0) return NONE;
    const std::size_t slot = std::size_t(base) + b;
    if (slot >= d.da_check.size() || d.da_check[slot] != n) return NONE;
    return node_or_none(d, d.da_next[slot]);
  }
  // Edges may be read in place from the image: the child is checked like
  // every other node index taken from it.
  const std::size_t first = node.first_edge();
  if (count == 0) return NONE;
  if (count <= 2) {
    const TrieEdge e0 = d.trie_edges[first];
    if (e0.label == b) return node_or_none(d, e0.child);
    if (count == 2) {
      const TrieEdge e1 = d.trie_edges[first + 1];
      if (e1.label == b) return node_or_none(d, e1.child);
    }
    return NONE;
  }
  std::uint32_t low = 0, high = count;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    const TrieEdge e = d.trie_edges[first + mid];
    if (e.label == b) return node_or_none(d, e.child);
    if (e.label < b) low = mid + 1;
    else high = mid;
  }
  return NONE;
}

// The node reached from n over the `count` bytes at p, or NONE; `cacheable`
// is cleared when a node inside the character has words of its own (such a
// lexicon would need those words added, so the step is taken byte by byte).
inline std::uint32_t walk_bytes(const AnalyzerDictionary& d, std::uint32_t n, const unsigned char* p,
                                std::uint32_t count, bool& cacheable) {
  for (std::uint32_t k = 0; k < count; ++k) {
    n = child_of(d, n, p[k]);
    if (n == NONE) return NONE;
    if (k + 1 < count && d.trie_nodes[n].word_count() != 0) cacheable = false;
  }
  return n;
}

inline std::uint64_t step_key(std::uint32_t n, const unsigned char* p, std::uint32_t count) {
  return (std::uint64_t(n) << 26) | (std::uint64_t(count) << 24) | (std::uint64_t(p[0]) << 16) |
         (std::uint64_t(p[1]) << 8) | (count == 3 ? p[2] : 0u);
}
inline std::size_t step_slot(std::uint64_t key) {
  return std::size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - STEP_CACHE_BITS));
}

// Japanese text is mostly 3-byte characters, and most walks from an offset
// end after a character or two, so their time goes into waiting for the
// first reads: the first character's node and the step-cache entry of the
// second. The loop over offsets asks for these ahead, in two stages: the
// code-point entry of the character two ahead, then (that entry having
// arrived) the node and step entry of the offset one ahead.
inline bool three_byte_char(const unsigned char* t, std::size_t len, std::size_t pos) {
  return pos + 3 <= len && t[pos] >= 0xE1 && t[pos] <= 0xEC && is_cont(t[pos + 1]) && is_cont(t[pos + 2]);
}
inline void prefetch_code_point(const AnalyzerDictionary& d, const unsigned char* t, std::size_t len, std::size_t pos) {
  if (three_byte_char(t, len, pos))
    __builtin_prefetch(d.code_point_table.bytes() + std::size_t(decode(t + pos, 3)) * sizeof(std::uint32_t));
}
inline void prefetch_first_steps(const AnalyzerDictionary& d, const std::vector<StepEntry>& cache,
                                 const unsigned char* t, std::size_t len, std::size_t pos) {
  if (!three_byte_char(t, len, pos)) return;
  const std::uint32_t n = d.code_point_table[decode(t + pos, 3)];
  if (n >= d.trie_nodes.size()) return;
  __builtin_prefetch(&d.trie_nodes[n]);
  if (!cache.empty() && three_byte_char(t, len, pos + 3)) __builtin_prefetch(&cache[step_slot(step_key(n, t + pos + 3, 3))]);
}

// Step over one whole 2- or 3-byte character from node n through the
// worker's step cache. Returns null when the step must be taken byte by
// byte instead; otherwise the entry, whose node is the one after the
// character (NONE when the walk ends inside it) with a copy of its record.
inline const StepEntry* cached_char_step(const AnalyzerDictionary& d, std::vector<StepEntry>& cache,
                                         std::uint32_t n, const unsigned char* p, std::uint32_t count) {
  const std::uint64_t key = step_key(n, p, count);
  if (cache.empty()) cache.resize(std::size_t(1) << STEP_CACHE_BITS);
  StepEntry& e = cache[step_slot(key)];
  if (e.key == key) return &e;
  bool cacheable = true;
  const std::uint32_t m = walk_bytes(d, n, p, count, cacheable);
  if (!cacheable) return nullptr;
  e.key = key;
  e.node = m;
  e.record = m == NONE ? TrieNode{} : d.trie_nodes[m];
  return &e;
}

// Remembers the last unknown-word run so that offsets inside one long run of
// a category do not rescan it (that would make long lines quadratic).
struct RunCache {
  std::uint32_t range = NONE - 1;  // never a real range index or NONE
  std::uint64_t end = 0;
};

// Walks every candidate word starting at pos in the order that fixes the
// tie-breaks: dictionary words shortest first, then unknown words, then the
// fallback. The sink decides which records it takes from a matched node.
template <class Sink>
Err visit_offset(const AnalyzerDictionary& d, std::string_view text, std::uint32_t pos, Sink& sink,
                 RunCache& run_cache) {
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  bool found = false;
  Err err = Err::Ok;

  if (d.pair_table.empty()) {
    for (std::uint32_t idx : d.first_byte_buckets[t[pos]]) {
      const LexiconEntry& e = d.entries[idx];
      if (e.surface.size() <= len - pos && std::memcmp(e.surface.data(), t + pos, e.surface.size()) == 0) {
        found = true;
        err = sink.add(e.cost, e.left_id, e.right_id, idx, pos, pos + e.surface.size());
        if (err != Err::Ok) return err;
      }
    }
  } else {
    std::uint32_t n = d.first_byte_table[t[pos]];
    std::size_t depth = 1;
    // The walk only notes the nodes with words (and asks for their records
    // early); their words are added after it, in the same order, so the
    // record reads overlap the walk instead of waiting one after another.
    std::vector<MatchedNode>& matched = sink.w.matched;
    matched.clear();
    auto add_record_words = [&](const TrieNode& tn, std::size_t end) -> Err {
      if (tn.word_count() != 0) found = true;
      if (tn.word_count() != 0 || tn.cost_count() != 0) {
        sink.prefetch(tn);
        matched.push_back(MatchedNode{tn, std::uint32_t(end)});
      }
      return Err::Ok;
    };
    auto add_node_words = [&](std::uint32_t node, std::size_t end) -> Err {
      return add_record_words(d.trie_nodes[node], end);
    };
    if (n != NONE) {
      if ((err = add_node_words(n, pos + 1)) != Err::Ok) return err;
      const unsigned char b0 = t[pos];
      if (!d.code_point_table.empty() && b0 >= 0xC2 && b0 <= 0xEF) {
        std::uint32_t cp = NONE;
        std::size_t cp_len = 0;
        if (b0 < 0xE0) {
          if (pos + 2 <= len && is_cont(t[pos + 1])) {
            cp = decode(t + pos, 2);
            cp_len = 2;
          }
        } else if (pos + 3 <= len && is_cont(t[pos + 1]) && is_cont(t[pos + 2])) {
          const std::uint32_t g = ((b0 & 0x0Fu) << 12) | ((t[pos + 1] & 0x3Fu) << 6);
          if (!((b0 & 0x0F) <= 13 && g >= 0xD800)) {
            cp = decode(t + pos, 3);
            cp_len = 3;
          }
        }
        if (cp != NONE) {
          const std::uint32_t m = node_or_none(d, d.code_point_table[cp]);
          if (m != NONE) {
            n = m;
            depth = cp_len;
            if ((err = add_node_words(n, pos + depth)) != Err::Ok) return err;
          }
        }
      }
      bool alive = true;
      if (depth == 1 && pos + 1 < len) {
        n = node_or_none(d, d.pair_table[std::size_t(b0) * 256 + t[pos + 1]]);
        if (n == NONE) alive = false;
        else {
          depth = 2;
          if ((err = add_node_words(n, pos + 2)) != Err::Ok) return err;
        }
      }
      if (alive && !d.triple_table.empty() && depth == 2 && pos + 2 < len) {
        n = node_or_none(d, d.triple_table[std::size_t(b0) * 65536 + std::size_t(t[pos + 1]) * 256 + t[pos + 2]]);
        if (n == NONE) alive = false;
        else {
          depth = 3;
          if ((err = add_node_words(n, pos + 3)) != Err::Ok) return err;
        }
      }
      while (alive && pos + depth < len) {
        const unsigned char b = t[pos + depth];
        if (b >= 0xC2 && b <= 0xEF) {
          const std::uint32_t count = char_len(b);
          const StepEntry* step =
              pos + depth + count <= len ? cached_char_step(d, sink.w.step_cache, n, t + pos + depth, count) : nullptr;
          if (step != nullptr) {
            if (step->node == NONE) break;
            n = step->node;
            depth += count;
            if ((err = add_record_words(step->record, pos + depth)) != Err::Ok) return err;
            continue;
          }
        }
        const std::uint32_t c = child_of(d, n, b);
        if (c == NONE) break;
        n = c;
        if ((err = add_node_words(n, pos + depth + 1)) != Err::Ok) return err;
        ++depth;
      }
    }
    for (const MatchedNode& m : matched)
      if ((err = sink.add_trie_node(m.record, pos, m.end)) != Err::Ok) return err;
  }

  const CharTable& ct = d.char_table;
  bool unknown_added = false;
  const std::uint32_t first_len = char_len(t[pos]);
  if (pos + first_len > len) {
    if (found && !ct.any_invoke) return Err::Ok;
    return Err::InvalidDictionary;
  }
  const std::uint32_t cp = decode(t + pos, first_len);
  const std::uint32_t first_range = range_of(ct, cp);
  const std::vector<std::uint64_t>& first_cats = categories_of_range(ct, first_range);
  const std::uint64_t c = first_cats[0];
  bool consider = true;
  if (found) {
    if (!ct.any_invoke) consider = false;
    else if (cp < 0x10000) consider = ct.invoke_table[cp] != 0;
    else consider = ct.categories[c].invoke;
  }
  if (consider) {
    const CharCategory& cat = ct.categories[c];
    std::uint64_t run_end;
    if (run_cache.range == first_range && pos < run_cache.end) {
      run_end = run_cache.end;
    } else {
      run_end = pos + first_len;
      while (run_end < len) {
        const std::uint32_t n = char_len(t[run_end]);
        if (run_end + n > len) break;
        const std::uint32_t r = range_of(ct, decode(t + run_end, n));
        if (r != first_range && !shares_category(categories_of_range(ct, r), first_cats)) break;
        run_end += n;
      }
      run_cache.range = first_range;
      run_cache.end = run_end;
    }
    // Characters of the run are needed only up to the category's length limit.
    std::uint64_t limit = cat.length;
    std::uint64_t r = 0;
    if (cat.group || cat.length != 0) {
      for (std::uint64_t off = pos; off < run_end && r <= limit; ++r) off += char_len(t[off]);
    }
    for (const WordRecord& cand : sink.unknown_candidates(c)) {
      const std::uint32_t id = cand.word_id | UNKNOWN_BIT;
      bool group_added = false;
      if (cat.group) {
        if ((err = sink.add(cand.cost, cand.left_id, cand.right_id, id, pos, run_end)) != Err::Ok) return err;
        group_added = true;
        unknown_added = true;
      }
      const std::uint64_t kmax = std::min(r, limit);
      std::uint64_t off = pos;
      for (std::uint64_t k = 1; k <= kmax; ++k) {
        off += char_len(t[off]);
        // r can exceed the limit by one when counting stopped early; then k < r.
        const bool whole_run = off >= run_end;
        if (whole_run && group_added) continue;
        if ((err = sink.add(cand.cost, cand.left_id, cand.right_id, id, pos, off)) != Err::Ok) return err;
        unknown_added = true;
      }
    }
  }
  if (!found && !unknown_added) {
    const WordRecord& dflt = d.unknown_index.defaults[c];
    return sink.add(dflt.cost, dflt.left_id, dflt.right_id, dflt.word_id | UNKNOWN_BIT, pos,
                    pos + first_len);
  }
  return Err::Ok;
}

inline std::int32_t wrap_add(std::int32_t a, std::int32_t b, std::int32_t c) {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b) + std::uint32_t(c));
}

// The gathered predecessors of one offset, side by side. The lists are padded
// with kPredLanes harmless entries (right context 0, cost 0) past `count`, so
// a vector step may read a whole group of lanes.
struct PredView {
  const std::int32_t* cost;
  const std::uint16_t* right;
  std::int32_t* total;  // scratch, padded like the others
  std::size_t count;
};
inline constexpr std::size_t kPredLanes = 8;
// Read from kLaneMasks + 8 - n: the first n lanes set, the others clear.
alignas(64) constexpr std::int32_t kLaneMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

inline std::int32_t matrix_cell(const unsigned char* row, std::uint16_t right) {
  std::int16_t v;
  std::memcpy(&v, row + std::size_t(right) * sizeof(std::int16_t), sizeof v);
  return v;
}

// The first predecessor with the least (wrapping) total: a later one replaces
// the best only when strictly cheaper.
inline std::size_t best_pred_scalar(const PredView& p, const unsigned char* row, std::int32_t cost,
                                    std::int32_t& best_total) {
  std::size_t best = 0;
  best_total = wrap_add(p.cost[0], cost, matrix_cell(row, p.right[0]));
  for (std::size_t i = 1; i < p.count; ++i) {
    const std::int32_t total = wrap_add(p.cost[i], cost, matrix_cell(row, p.right[i]));
    if (total < best_total) {
      best = i;
      best_total = total;
    }
  }
  return best;
}

#if defined(VESCOR_HAVE_AVX2_PATH)
__attribute__((target("avx2"), always_inline)) inline __m256i totals_avx2(const PredView& p, std::size_t i,
                                                                         const unsigned char* row,
                                                                         __m256i word_cost) {
  const __m256i right = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.right + i)));
  const __m256i raw = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), right, 2);
  const __m256i cell = _mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16);
  const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.cost + i));
  return _mm256_add_epi32(_mm256_add_epi32(prev, word_cost), cell);
}

__attribute__((target("avx2"), always_inline)) inline std::int32_t least_lane(__m256i v) {
  __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
  return _mm_cvtsi128_si32(m);
}

// The same choice eight predecessors at a time: the least total first, then
// its first position. Each cell is gathered as the 32 bits starting at it, so
// the row must not be the matrix's last (the caller checks). Lanes past the
// last predecessor are set to the greatest total: they come after every real
// one, so a real total of the same value is found first.
__attribute__((target("avx2"))) std::size_t best_pred_avx2(const PredView& p, const unsigned char* row,
                                                           std::int32_t cost, std::int32_t& best_total) {
  const __m256i word_cost = _mm256_set1_epi32(cost);
  const __m256i none = _mm256_set1_epi32(0x7FFFFFFF);
  if (p.count <= kPredLanes) {
    const __m256i valid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMasks + kPredLanes - p.count));
    const __m256i total = _mm256_blendv_epi8(none, totals_avx2(p, 0, row, word_cost), valid);
    best_total = least_lane(total);
    const unsigned hits = unsigned(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(total, _mm256_set1_epi32(best_total)))));
    return std::size_t(__builtin_ctz(hits));
  }
  __m256i least = none;
  std::size_t i = 0;
  for (; i + kPredLanes <= p.count; i += kPredLanes) {
    const __m256i total = totals_avx2(p, i, row, word_cost);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.total + i), total);
    least = _mm256_min_epi32(least, total);
  }
  if (i < p.count) {
    const __m256i valid =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMasks + kPredLanes - (p.count - i)));
    const __m256i total = _mm256_blendv_epi8(none, totals_avx2(p, i, row, word_cost), valid);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.total + i), total);
    least = _mm256_min_epi32(least, total);
  }
  best_total = least_lane(least);
  const __m256i target = _mm256_set1_epi32(best_total);
  for (i = 0;; i += kPredLanes) {
    const __m256i total = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.total + i));
    const unsigned hits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(total, target))));
    if (hits != 0) return i + std::size_t(__builtin_ctz(hits));
  }
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// The lattice's nodes live in the worker's list used as an arena: it only
// grows (kept between texts), `count` says how much of it this text uses, so
// adding a node is a store instead of a push with its capacity check.
struct NodeArena {
  std::vector<LatticeNode>& cells;
  std::size_t count = 0;

  // Room for n more nodes; the list at least doubles when it grows.
  LatticeNode* room_for(std::size_t n) {
    if (count + n > cells.size()) cells.resize(std::max({cells.size() * 2, count + n, std::size_t(1024)}));
    return cells.data() + count;
  }
};

struct PathSink {
  const AnalyzerDictionary& d;
  AnalyzerWorker& w;
  NodeArena arena{w.nodes};
  // Read once: the node stores below could otherwise make the compiler
  // reload them from the dictionary for every word.
  const unsigned char* const matrix = d.matrix.bytes();
  const std::uint64_t stride = d.matrix_stride;
  const std::uint64_t rows = d.matrix_rows;
  const std::size_t lexicon_size = d.lexicon_size();

#if defined(VESCOR_HAVE_AVX2_PATH)
  const bool avx2 = have_avx2();
#endif
  PredView preds{};

  // Gathers the nodes ending at pos in chain order (newest first: the order
  // that decides ties). Every word that starts at pos is then added by add.
  void gather(std::uint32_t pos) {
    const LatticeNode* nodes = w.nodes.data();
    std::size_t count = 0;
    for (std::uint32_t p = w.end_heads[pos]; p != NONE; p = nodes[p].next_same_end) {
      if (count + kPredLanes >= w.pred_node.size()) {
        const std::size_t size = std::max<std::size_t>(64, w.pred_node.size() * 2);
        w.pred_cost.resize(size);
        w.pred_right.resize(size);
        w.pred_node.resize(size);
        w.pred_total.resize(size);
      }
      w.pred_cost[count] = nodes[p].cost;
      w.pred_right[count] = nodes[p].right_id;
      w.pred_node[count] = p;
      ++count;
    }
    std::fill_n(w.pred_cost.data() + count, kPredLanes, 0);
    std::fill_n(w.pred_right.data() + count, kPredLanes, 0);
    preds = PredView{w.pred_cost.data(), w.pred_right.data(), w.pred_total.data(), count};
  }

  // The node of one word starting at the gathered offset, linked to its
  // cheapest predecessor.
  LatticeNode link(std::int32_t cost, std::uint16_t l, std::uint16_t r, std::uint32_t id, std::uint32_t start,
                   std::uint32_t end, std::uint32_t next_same_end) const {
    // The cells of every predecessor's right context lie in the row of the
    // word's left context.
    const unsigned char* row = matrix + std::size_t(l) * stride * sizeof(std::int16_t);
    std::int32_t best_total;
    std::size_t best;
#if defined(VESCOR_HAVE_AVX2_PATH)
    if (avx2 && l + 1u < rows) best = best_pred_avx2(preds, row, cost, best_total);
    else
#endif
      best = best_pred_scalar(preds, row, cost, best_total);
    return LatticeNode{id, start, end, best_total, w.pred_node[best], next_same_end, r};
  }

  // REQUIRES: gather(start) was the last gather, and found a node.
  Err add(std::int32_t cost, std::uint16_t l, std::uint16_t r, std::uint32_t id, std::uint64_t start,
          std::uint64_t end) {
    if (arena.count >= 0xFFFFFFFFu || end >= 0x100000000ull) return Err::InputTooLarge;
    LatticeNode* slot = arena.room_for(1);
    *slot = link(cost, l, r, id, std::uint32_t(start), std::uint32_t(end), w.end_heads[end]);
    w.end_heads[end] = std::uint32_t(arena.count++);
    return Err::Ok;
  }
  void prefetch(const TrieNode& n) const {
    __builtin_prefetch(d.word_records.bytes() + std::size_t(n.first_word()) * sizeof(WordRecord));
  }
  // All words of one trie node end at `end`: their chain head is carried in
  // a local and stored once.
  Err add_trie_node(const TrieNode& n, std::uint64_t start, std::uint64_t end) {
    const std::uint32_t words = n.word_count();
    if (words == 0) return Err::Ok;
    if (arena.count + words >= 0xFFFFFFFFu || end >= 0x100000000ull) return Err::InputTooLarge;
    LatticeNode* slot = arena.room_for(words);
    std::uint32_t head = w.end_heads[end];
    std::uint32_t index = std::uint32_t(arena.count);
    const std::size_t first = n.first_word();
    for (std::uint32_t i = 0; i < words; ++i) {
      const WordRecord wr = d.word_records[first + i];
      // Read in place from the image: ids are checked at use (see node_or_none).
      if (wr.left_id >= rows || wr.right_id >= stride || wr.word_id >= lexicon_size) continue;
      *slot++ = link(wr.cost, wr.left_id, wr.right_id, wr.word_id, std::uint32_t(start), std::uint32_t(end), head);
      head = index++;
    }
    arena.count = index;
    w.end_heads[end] = head;
    return Err::Ok;
  }
  const std::vector<WordRecord>& unknown_candidates(std::uint64_t c) const {
    return d.unknown_index.candidates[c];
  }
};

struct CountSink {
  const AnalyzerDictionary& d;
  AnalyzerWorker& w;

  Err add(std::int32_t cost, std::uint16_t l, std::uint16_t r, std::uint32_t, std::uint64_t start,
          std::uint64_t end) {
    std::uint32_t best = NONE;
    std::int32_t best_total = 0;
    for (std::uint32_t p = w.count_heads[start]; p != NONE; p = w.states[p].next) {
      const CountState& ps = w.states[p];
      const std::int32_t total = wrap_add(ps.cost, cost, d.connection_cost(l, ps.right_id));
      if (best == NONE || total <= best_total) {
        best = p;
        best_total = total;
      }
    }
    const std::uint32_t words = w.states[best].words + 1;
    for (std::uint32_t s = w.count_heads[end]; s != NONE; s = w.states[s].next) {
      CountState& st = w.states[s];
      if (st.right_id == r) {
        if (best_total <= st.cost) {
          st.cost = best_total;
          st.words = words;
        }
        return Err::Ok;
      }
    }
    if (w.states.size() >= 0xFFFFFFFFu || end >= 0x100000000ull) return Err::InputTooLarge;
    w.states.push_back(CountState{best_total, words, w.count_heads[end], r});
    w.count_heads[end] = std::uint32_t(w.states.size() - 1);
    return Err::Ok;
  }
  void prefetch(const TrieNode& n) const {
    __builtin_prefetch(d.cost_records.bytes() + std::size_t(n.first_cost()) * sizeof(CostRecord));
  }
  Err add_trie_node(const TrieNode& n, std::uint64_t start, std::uint64_t end) {
    for (std::uint32_t i = 0; i < n.cost_count(); ++i) {
      const CostRecord cr = d.cost_records[n.first_cost() + i];
      // Read in place from the image: ids are checked at use (see node_or_none).
      if (cr.left_id >= d.matrix_rows || cr.right_id >= d.matrix_stride) continue;
      if (Err e = add(cr.cost, cr.left_id, cr.right_id, 0, start, end); e != Err::Ok) return e;
    }
    return Err::Ok;
  }
  const std::vector<WordRecord>& unknown_candidates(std::uint64_t c) const {
    return d.unknown_index.pruned[c];
  }
};

// Characters between two looks at the thread's stop flag: a thread-local
// read costs next to nothing beside a thousand lattice columns.
constexpr std::size_t kCharsPerStopPoll = 1024;

Err tokenize_unchecked(AnalyzerWorker& w, std::string_view text) {
  const AnalyzerDictionary& d = *w.dict;
  const std::size_t len = text.size();
  w.tokens.clear();
  w.end_heads.assign(len + 1, NONE);
  PathSink sink{d, w};
  *sink.arena.room_for(1) = LatticeNode{NONE, 0, 0, 0, NONE, NONE, 0};
  sink.arena.count = 1;
  w.end_heads[0] = 0;
  RunCache run_cache;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t until_poll = kCharsPerStopPoll;
  // The code-point table is what the trie walk starts from for 2- and
  // 3-byte characters; without it there is nothing to ask for ahead.
  const bool prefetch = !d.pair_table.empty() && !d.code_point_table.empty();
  for (std::size_t pos = 0; pos < len; pos += char_len(t[pos])) {
    // One line can be megabytes long: a cancelled request must not wait for
    // the whole of it.
    if (--until_poll == 0) {
      until_poll = kCharsPerStopPoll;
      if (kovo::regex::StopScope::stop_requested()) return Err::Stopped;
    }
    if (prefetch) {
      const std::size_t next = pos + char_len(t[pos]);
      if (next < len) {
        prefetch_code_point(d, t, len, next + char_len(t[next]));
        prefetch_first_steps(d, w.step_cache, t, len, next);
      }
    }
    if (w.end_heads[pos] == NONE) continue;
    sink.gather(std::uint32_t(pos));
    if (Err e = visit_offset(d, text, std::uint32_t(pos), sink, run_cache); e != Err::Ok) return e;
  }
  std::uint32_t best = NONE;
  for (std::uint32_t p = w.end_heads[len]; p != NONE; p = w.nodes[p].next_same_end) {
    if (best == NONE || w.nodes[p].cost < w.nodes[best].cost) best = p;
  }
  if (best == NONE) return Err::NoPath;
  std::size_t count = 0;
  for (std::uint32_t p = best; p != 0; p = w.nodes[p].best_prev) ++count;
  w.tokens.resize(count);
  std::size_t i = count;
  for (std::uint32_t p = best; p != 0; p = w.nodes[p].best_prev) {
    const LatticeNode& n = w.nodes[p];
    std::string_view f;
    if (n.word_id & UNKNOWN_BIT) f = d.unknown_entries[n.word_id & ~UNKNOWN_BIT].feature;
    else f = d.lexicon_feature(n.word_id);
    w.tokens[--i] = TokenSpan{n.start, n.end, f, n.word_id};
  }
  return Err::Ok;
}

}  // namespace

Err tokenize_core(AnalyzerWorker& w, std::string_view text) {
  if (text.size() >= 0x100000000ull) return Err::InputTooLarge;
  if (text.empty()) {
    w.tokens.clear();
    w.end_heads.assign(1, NONE);
    return Err::Ok;
  }
  // A stripped dictionary has no word records or feature texts left to read.
  if (w.dict->stripped) {
    w.tokens.clear();
    return Err::InvalidDictionary;
  }
  Err e;
  try {
    e = tokenize_unchecked(w, text);
  } catch (const std::bad_alloc&) {
    e = Err::OutOfMemory;
  }
  if (e != Err::Ok) w.tokens.clear();
  return e;
}

std::uint32_t analyze_text_core(AnalyzerWorker& w, std::string_view text) {
  if (text.empty() || text.size() >= 0x100000000ull) return 0;
  const AnalyzerDictionary& d = *w.dict;
  const std::size_t len = text.size();
  try {
    w.states.clear();
    w.count_heads.assign(len + 1, NONE);
    w.states.push_back(CountState{0, 0, NONE, 0});
    w.count_heads[0] = 0;
    CountSink sink{d, w};
    RunCache run_cache;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t pos = 0; pos < len; pos += char_len(t[pos])) {
      if (w.count_heads[pos] == NONE) continue;
      if (visit_offset(d, text, std::uint32_t(pos), sink, run_cache) != Err::Ok) return 0;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::uint32_t best = NONE;
  for (std::uint32_t p = w.count_heads[len]; p != NONE; p = w.states[p].next) {
    if (best == NONE || w.states[p].cost < w.states[best].cost) best = p;
  }
  return best == NONE ? 0 : w.states[best].words;
}

}  // namespace vescor
