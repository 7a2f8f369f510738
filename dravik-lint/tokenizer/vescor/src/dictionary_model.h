// AnalyzerDictionary: the lexicon, unknown-word entries, character
// categories, connection matrix and the lookup structures derived from them.
// Built once by a loader, then only read (by any number of workers at once).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace vescor {

static_assert(std::endian::native == std::endian::little,
              "the compiled dictionary is used in place and is little-endian");

inline constexpr std::uint32_t NONE = 0xFFFFFFFFu;
inline constexpr std::uint32_t UNKNOWN_BIT = 0x80000000u;
// Lexicons up to this size are matched through per-first-byte buckets.
inline constexpr std::size_t SMALL_LEXICON = 32;
inline constexpr std::size_t DOUBLE_ARRAY_MIN_NODES = 65536;
inline constexpr std::size_t TRIPLE_TABLE_SIZE = 16777216;

// A list of T that either owns its cells or reads them in place from a
// borrowed, byte-packed little-endian image (cells may be unaligned).
template <class T>
class LeList {
 public:
  LeList() = default;
  LeList(const LeList&) = delete;
  LeList& operator=(const LeList&) = delete;
  LeList(LeList&& o) noexcept { *this = std::move(o); }
  LeList& operator=(LeList&& o) noexcept {
    owned_ = std::move(o.owned_);
    size_ = o.size_;
    data_ = o.borrowed() ? o.data_ : reinterpret_cast<const unsigned char*>(owned_.data());
    o.data_ = nullptr;
    o.size_ = 0;
    return *this;
  }

  void own(std::vector<T> v) {
    owned_ = std::move(v);
    size_ = owned_.size();
    data_ = reinterpret_cast<const unsigned char*>(owned_.data());
  }
  void borrow(const unsigned char* p, std::size_t n) {
    owned_.clear();
    owned_.shrink_to_fit();
    data_ = p;
    size_ = n;
  }
  void clear() { own({}); }

  T operator[](std::size_t i) const {
    T v;
    std::memcpy(&v, data_ + i * sizeof(T), sizeof(T));
    return v;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool borrowed() const { return size_ != 0 && data_ != reinterpret_cast<const unsigned char*>(owned_.data()); }
  const unsigned char* bytes() const { return data_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<T> owned_;
};

struct LexiconEntry {
  std::string_view surface;
  std::string_view feature;
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
};

struct FeatureSpan {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct UnknownEntry {
  std::uint64_t category = 0;
  std::string_view feature;
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
};

struct CharCategory {
  std::string name;
  std::uint64_t length = 0;
  bool invoke = false;
  bool group = false;
};

struct CharRange {
  std::vector<std::uint64_t> categories;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

struct CharTable {
  std::vector<CharCategory> categories;
  std::vector<CharRange> ranges;
  std::vector<std::uint8_t> invoke_table;   // 65,536
  std::vector<std::uint32_t> range_table;   // 65,536
  std::vector<std::uint64_t> default_categories{0};
  bool any_invoke = false;
};

// Two packed words: first_edge:24 edge_count:16 first_word:24 |
// word_count:16 first_cost:24 cost_count:16.
struct TrieNode {
  std::uint64_t w0 = 0;
  std::uint64_t w1 = 0;

  static TrieNode make(std::uint32_t first_edge, std::uint32_t edge_count, std::uint32_t first_word,
                       std::uint32_t word_count, std::uint32_t first_cost, std::uint32_t cost_count) {
    TrieNode n;
    n.w0 = (std::uint64_t(first_edge) & 0xFFFFFF) | ((std::uint64_t(edge_count) & 0xFFFF) << 24) |
           ((std::uint64_t(first_word) & 0xFFFFFF) << 40);
    n.w1 = (std::uint64_t(word_count) & 0xFFFF) | ((std::uint64_t(first_cost) & 0xFFFFFF) << 16) |
           ((std::uint64_t(cost_count) & 0xFFFF) << 40);
    return n;
  }
  std::uint32_t first_edge() const { return std::uint32_t(w0 & 0xFFFFFF); }
  std::uint32_t edge_count() const { return std::uint32_t((w0 >> 24) & 0xFFFF); }
  std::uint32_t first_word() const { return std::uint32_t((w0 >> 40) & 0xFFFFFF); }
  std::uint32_t word_count() const { return std::uint32_t(w1 & 0xFFFF); }
  std::uint32_t first_cost() const { return std::uint32_t((w1 >> 16) & 0xFFFFFF); }
  std::uint32_t cost_count() const { return std::uint32_t((w1 >> 40) & 0xFFFF); }
};

#pragma pack(push, 1)
struct TrieEdge {
  std::uint8_t label;
  std::uint32_t child;
};
#pragma pack(pop)
static_assert(sizeof(TrieEdge) == 5);

// Fields in the compiled image's order (like CostRecord).
struct WordRecord {
  std::uint32_t word_id;
  std::uint16_t left_id;
  std::uint16_t right_id;
  std::int32_t cost;
};
static_assert(sizeof(WordRecord) == 12);

// Fields in the compiled image's order, so a borrowed image's records are
// read where they lie.
struct CostRecord {
  std::uint16_t left_id;
  std::uint16_t right_id;
  std::int32_t cost;
};
static_assert(sizeof(CostRecord) == 8);

struct UnknownIndex {
  std::vector<std::vector<WordRecord>> candidates;
  std::vector<std::vector<WordRecord>> pruned;
  std::vector<WordRecord> defaults;
};

struct AnalyzerDictionary {
  // Primary data.
  std::vector<LexiconEntry> entries;
  std::vector<FeatureSpan> feature_spans;
  std::string_view feature_blob;
  std::vector<UnknownEntry> unknown_entries;
  std::string_view unknown_feature_blob;
  CharTable char_table;
  std::uint64_t matrix_stride = 0;
  std::uint64_t matrix_rows = 0;
  LeList<std::int16_t> matrix;

  // Derived lookup structures.
  std::vector<TrieNode> trie_nodes;
  LeList<TrieEdge> trie_edges;
  LeList<WordRecord> word_records;
  LeList<CostRecord> cost_records;
  std::array<std::uint32_t, 256> first_byte_table{};
  LeList<std::uint32_t> pair_table;
  LeList<std::uint32_t> code_point_table;
  LeList<std::uint32_t> triple_table;
  LeList<std::uint32_t> da_base;
  LeList<std::uint32_t> da_check;
  LeList<std::uint32_t> da_next;
  std::vector<std::vector<std::uint32_t>> first_byte_buckets =
      std::vector<std::vector<std::uint32_t>>(256);
  UnknownIndex unknown_index;

  bool matrix_owned = false;
  bool unknown_features_owned = false;
  bool features_owned = false;
  bool tables_owned = false;
  // Set by strip_dictionary: tokenizing needs what stripping removed.
  bool stripped = false;

  // Storage of the texts and blobs this dictionary owns; the views above
  // point into these buffers (or into the caller's image when borrowed).
  std::vector<std::unique_ptr<std::string>> owned_buffers;

  std::int32_t connection_cost(std::uint16_t left_id, std::uint16_t right_id) const {
    return matrix[std::size_t(left_id) * matrix_stride + right_id];
  }
  std::string_view lexicon_feature(std::uint32_t word_id) const {
    if (!feature_spans.empty()) {
      const FeatureSpan& s = feature_spans[word_id];
      return feature_blob.substr(s.offset, s.length);
    }
    return entries[word_id].feature;
  }
  std::size_t lexicon_size() const {
    return feature_spans.empty() ? entries.size() : feature_spans.size();
  }
};

// Builders of the derived structures. Each returns Err::Ok or the reason.
Err build_trie(const std::vector<LexiconEntry>& entries, const AnalyzerDictionary& matrix_source,
               std::vector<TrieNode>& nodes, std::vector<TrieEdge>& edges,
               std::vector<WordRecord>& words, std::vector<CostRecord>& costs);
Err build_unknown_index(AnalyzerDictionary& d);
void build_first_byte_buckets(AnalyzerDictionary& d);
std::vector<std::uint32_t> build_pair_table(const std::vector<TrieNode>& nodes,
                                            const std::vector<TrieEdge>& edges);
std::vector<std::uint32_t> build_code_point_table(const std::vector<TrieNode>& nodes,
                                                  const std::vector<TrieEdge>& edges);
void build_double_array(const std::vector<TrieNode>& nodes, const std::vector<TrieEdge>& edges,
                        std::vector<std::uint32_t>& base, std::vector<std::uint32_t>& check,
                        std::vector<std::uint32_t>& next);
void fill_first_byte_table(AnalyzerDictionary& d);
void fill_char_tables(CharTable& t);

// Builds every derived structure of a dictionary whose primary data holds the
// full lexicon (raw sources, text source, version-1 images).
Err build_derived_structures(AnalyzerDictionary& d);

// Checks the primary data: ids against the matrix, category indices, the
// presence of category 0 and of an unknown entry.
Err validate_primary(const AnalyzerDictionary& d);

// Checks every index that the lattice or the feature accessors follow, so a
// damaged or hostile dictionary is refused instead of read out of bounds.
Err validate_dictionary(const AnalyzerDictionary& d);

// Reads a whole file (below 256 MiB) into `out`.
Err read_file_fully(const std::string& path, std::string& out);
inline constexpr std::size_t MAX_FILE_BYTES = 268435456;

// Runs f, turning a failed allocation into OutOfMemory.
template <class F>
Err guard_allocation(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return Err::OutOfMemory;
  } catch (const std::length_error&) {
    return Err::OutOfMemory;
  }
}

// Keeps `bytes` alive with the dictionary and returns a view of the copy.
std::string_view keep_bytes(AnalyzerDictionary& d, std::string_view bytes);

}  // namespace vescor
