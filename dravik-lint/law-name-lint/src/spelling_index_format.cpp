// Reading and writing the stored LawNameSpellingIndex record.
#include <algorithm>
#include <cstring>

#include "law_name_lint/spelling_index.h"
#include "utf8_text.h"

namespace law_name_lint {

namespace {

// ---- writing ----

void put_unsigned(std::string& out, std::uint64_t v) {
  // Writes the low `bytes` bytes of x, least significant first.
  auto put_le = [&](std::uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((x >> (8 * i)) & 0xFF);
  };
  // Values below 251 take one byte. Larger values get a marker byte 251, 252 or 253, followed by
  // 2, 4 or 8 little-endian bytes. Example: 300 (0x012C) becomes 251, 0x2C, 0x01.
  if (v < 251) {
    out += static_cast<char>(v);
  } else if (v <= 0xFFFF) {
    out += static_cast<char>(251);
    put_le(v, 2);
  } else if (v <= 0xFFFFFFFF) {
    out += static_cast<char>(252);
    put_le(v, 4);
  } else {
    out += static_cast<char>(253);
    put_le(v, 8);
  }
}

// Zigzag mapping keeps small magnitudes small whatever their sign: 0, -1, 1, -2 become 0, 1, 2, 3,
// so they fit the one-byte form.
std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

void put_signed(std::string& out, std::int64_t v) { put_unsigned(out, zigzag(v)); }

// The length prefix counts bytes, not characters, and is followed by the raw bytes.
void put_string(std::string& out, std::string_view s) {
  put_unsigned(out, s.size());
  out += s;
}

// ---- reading ----

// A damaged count must not make the reader reserve more than this many bytes
// ahead of the entries actually read.
constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 20;

// Reads the format written above from a byte span. After the first failure every getter returns 0
// or an empty value, so callers may read a run of fields and test failed() once.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool at_end() const { return at_ == b_.size(); }
  std::size_t position() const { return at_; }

  // `width` is the field's declared width in bytes (4 or 8).
  std::uint64_t get_unsigned(int width) {
    if (failed()) return 0;
    // The comma expression records the error and yields 0.
    if (at_ >= b_.size()) return fail("input ends early"), 0;
    const std::uint8_t m = b_[at_++];
    if (m < 251) return m;
    int bytes;
    switch (m) {
      case 251: bytes = 2; break;
      case 252: bytes = 4; break;
      case 253: bytes = 8; break;
      case 254: bytes = 16; break;
      default: return fail("integer marker 255 is reserved"), 0;
    }
    // A field declared 4 bytes wide refuses the 8-byte marker, so a value read into a uint32 field
    // cannot carry more than 32 bits.
    if (bytes > width) {
      return fail("integer of " + std::to_string(width) + " bytes expected, marker for " +
                  std::to_string(bytes) + " bytes found"),
             0;
    }
    // Checked before reading, so a truncated multi-byte value fails instead of reading past the
    // span.
    if (b_.size() - at_ < std::size_t(bytes)) return fail("input ends early"), 0;
    std::uint64_t v = 0;
    // Rebuilds the little-endian value from its highest byte down: for 0x2C, 0x01, v becomes 0x01
    // and then 0x012C = 300.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b_[at_ + i];
    at_ += bytes;
    return v;
  }

  std::int64_t get_signed() {
    const std::uint64_t u = get_unsigned(8);
    // Inverse zigzag: an odd u gives -(u>>1)-1 and an even u gives u>>1, so 3 becomes -2 and 2
    // becomes 1.
    return (u & 1) ? -static_cast<std::int64_t>(u >> 1) - 1 : static_cast<std::int64_t>(u >> 1);
  }

  std::size_t get_count() {
    const std::uint64_t n = get_unsigned(8);
    // Every entry takes at least one byte, so a larger count cannot be honest.
    if (!failed() && n > b_.size() - at_) return fail("count exceeds the remaining input"), 0;
    return static_cast<std::size_t>(n);
  }

  std::string get_string() {
    const std::size_t n = get_count();
    if (failed()) return {};
    // The copy stays inside the span because get_count refused any n above the remaining bytes.
    std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
    at_ += n;
    // The bytes are consumed before validation, so the reported offset is just past the bad
    // string.
    if (!decode_utf8(s)) return fail("string is not valid UTF-8"), std::string();
    return s;
  }

  void fail(std::string what) {
    // Only the first error is kept, with the offset at which it arose.
    if (error_.empty()) error_ = what + " at byte " + std::to_string(at_);
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
  std::string error_;
};

// Caps a reservation at kMaxReserveBytes / entry_bytes entries; 4-byte entries allow at most
// 262144. Larger honest counts still grow the container through push_back.
std::size_t reserve_for(std::size_t count, std::size_t entry_bytes) {
  return std::min(count, kMaxReserveBytes / std::max<std::size_t>(entry_bytes, 1));
}

// Entries whose key or count failed are not inserted. A repeated key keeps its last count, so the
// map can end up smaller than n.
void read_count_map(Reader& r, std::unordered_map<std::string, std::int64_t>& map) {
  const std::size_t n = r.get_count();
  map.reserve(reserve_for(n, sizeof(std::pair<std::string, std::int64_t>)));
  for (std::size_t i = 0; i < n && !r.failed(); ++i) {
    std::string key = r.get_string();
    const std::int64_t count = r.get_signed();
    if (!r.failed()) map.insert_or_assign(std::move(key), count);
  }
}

void write_count_map(std::string& out, const std::unordered_map<std::string, std::int64_t>& map,
                     const std::vector<std::string>* order) {
  put_unsigned(out, map.size());
  // With an order list of matching size, entries follow that list. Each key in it must be in the
  // map, or at() throws std::out_of_range.
  if (order != nullptr && order->size() == map.size()) {
    for (const std::string& k : *order) {
      put_string(out, k);
      put_signed(out, map.at(k));
    }
    return;
  }
  // Otherwise keys are sorted through pointers, which avoids copying the strings and makes the
  // output independent of hash order.
  std::vector<const std::string*> keys;
  for (auto& [k, v] : map) keys.push_back(&k);
  std::sort(keys.begin(), keys.end(), [](auto a, auto b) { return *a < *b; });
  for (const std::string* k : keys) {
    put_string(out, *k);
    put_signed(out, map.at(*k));
  }
}

}  // namespace

// The field order must match decode_spelling_index exactly: five signed parameters, the delete
// table, the word list, the words map, the bigrams map, the bigram minimum, then the algorithm
// tag.
std::string encode_spelling_index(const LawNameSpellingIndex& index) {
  std::string out;
  put_signed(out, index.max_dictionary_edit_distance);
  put_signed(out, index.prefix_length);
  put_signed(out, index.count_threshold);
  put_signed(out, index.corpus_word_count);
  put_signed(out, index.max_length);
  // Keys in ascending order, so that the same titles always give the same bytes.
  std::vector<std::uint64_t> keys;
  keys.reserve(index.deletes.size());
  for (auto& [k, v] : index.deletes) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  put_unsigned(out, keys.size());
  for (std::uint64_t k : keys) {
    put_unsigned(out, k);
    const std::vector<std::uint32_t>& list = index.deletes.at(k);
    put_unsigned(out, list.size());
    // Indices are uint32, so each one passes the reader's 4-byte width check.
    for (std::uint32_t i : list) put_unsigned(out, i);
  }
  put_unsigned(out, index.word_list.size());
  for (const std::string& w : index.word_list) put_string(out, w);
  // Words are written in word-list order when the sizes match, and in sorted order otherwise.
  write_count_map(out, index.words, &index.word_list);
  write_count_map(out, index.bigrams, nullptr);
  put_signed(out, index.bigram_min_count);
  put_unsigned(out, index.distance_algorithm);
  // Field 12, the string strategy, is a marker with no stored bytes.
  return out;
}

DecodeResult decode_spelling_index(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  LawNameSpellingIndex x;
  // Failures are not checked field by field. A failed reader yields zeros until the single check
  // after the last field.
  x.max_dictionary_edit_distance = r.get_signed();
  x.prefix_length = r.get_signed();
  x.count_threshold = r.get_signed();
  x.corpus_word_count = r.get_signed();
  x.max_length = r.get_signed();

  const std::size_t n_deletes = r.get_count();
  // At most 16384 entries are reserved before any are read.
  x.deletes.reserve(reserve_for(n_deletes, 64));
  for (std::size_t i = 0; i < n_deletes && !r.failed(); ++i) {
    const std::uint64_t key = r.get_unsigned(8);
    const std::size_t n = r.get_count();
    std::vector<std::uint32_t> list;
    list.reserve(reserve_for(n, sizeof(std::uint32_t)));
    for (std::size_t k = 0; k < n && !r.failed(); ++k) {
      list.push_back(static_cast<std::uint32_t>(r.get_unsigned(4)));
    }
    // A repeated key replaces the earlier list.
    if (!r.failed()) x.deletes.insert_or_assign(key, std::move(list));
  }

  const std::size_t n_words = r.get_count();
  x.word_list.reserve(reserve_for(n_words, sizeof(std::string)));
  for (std::size_t i = 0; i < n_words && !r.failed(); ++i) x.word_list.push_back(r.get_string());
  read_count_map(r, x.words);
  read_count_map(r, x.bigrams);
  x.bigram_min_count = r.get_signed();
  x.distance_algorithm = static_cast<std::uint32_t>(r.get_unsigned(4));
  // Read errors are reported before any range check, so the message names the first byte that
  // failed.
  if (r.failed()) return DecodeError(r.error());
  // Only tag 0 is accepted.
  if (x.distance_algorithm != 0) {
    return DecodeError("distance algorithm tag " + std::to_string(x.distance_algorithm) + " is unknown");
  }
  // The whole input must be consumed; any bytes after the last field are refused.
  if (!r.at_end()) return DecodeError("trailing bytes at byte " + std::to_string(r.position()));
  // The look-up relies on these; a record that breaks them is refused here.
  for (const std::string& w : x.word_list) {
    // Together with the index check below, this ensures that SpellingLookup's word_list[i] and
    // words.at(title) always find their entry for a decoded record.
    if (!x.words.contains(w)) return DecodeError("word list entry missing from words: " + w);
  }
  for (auto& [k, list] : x.deletes) {
    for (std::uint32_t i : list) {
      if (i >= x.word_list.size()) return DecodeError("delete index " + std::to_string(i) + " out of range");
    }
  }
  // prefix_length must be at least 1. The edit distance and the maximum length may be zero but not
  // negative.
  if (x.max_dictionary_edit_distance < 0 || x.prefix_length < 1 || x.max_length < 0) {
    return DecodeError("parameters out of range");
  }
  return x;
}

DecodeResult decode_spelling_index(std::string_view bytes) {
  // Views the characters as bytes without copying them.
  return decode_spelling_index(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace law_name_lint
