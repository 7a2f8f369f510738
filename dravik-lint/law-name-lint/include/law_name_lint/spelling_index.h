// The law-name spelling index: its stored record, the tool-side builder, and
// the symmetric-delete look-up over it.
//
// Stored form: one record of twelve fields written back to back (integers as
// one byte below 251, else a marker 251/252/253/254 and 2/4/8/16 little-endian
// bytes; signed values zigzag-mapped; strings as byte length + UTF-8), then one
// zstd frame around it. Keys of `deletes` are SipHash-1-3 digests (zero key)
// of a delete variant's UTF-8 bytes followed by the byte 0xFF.
//
// Thread safety: all functions are pure; a SpellingLookup is immutable after
// construction and may be queried from any number of threads.
//
//   LawNameSpellingIndex record = build_spelling_index(titles);
//   std::string bytes = encode_spelling_index(record);
//   DecodeResult back = decode_spelling_index(bytes);      // back.ok()
//   SpellingLookup lookup(std::move(back).value());
//   std::vector<Suggestion> s = lookup.lookup_closest("個人情報の保穫に関する法律", 3);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace law_name_lint {

inline constexpr std::int64_t kMaxDictionaryEditDistance = 3;
inline constexpr std::int64_t kPrefixLength = 7;
inline constexpr std::int64_t kCountThreshold = 1;
inline constexpr std::int64_t kCorpusWordCount = 1024908267229;

struct LawNameSpellingIndex {
  std::int64_t max_dictionary_edit_distance = kMaxDictionaryEditDistance;
  std::int64_t prefix_length = kPrefixLength;
  std::int64_t count_threshold = kCountThreshold;
  std::int64_t corpus_word_count = kCorpusWordCount;
  std::int64_t max_length = 0;  // characters of the longest word
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> deletes;
  std::vector<std::string> word_list;
  std::unordered_map<std::string, std::int64_t> words;
  std::unordered_map<std::string, std::int64_t> bigrams;
  std::int64_t bigram_min_count = INT64_MAX;
  std::uint32_t distance_algorithm = 0;  // 0: Damerau-Levenshtein, the only tag
};

// Digest under which a delete variant is filed.
std::uint64_t delete_key(std::string_view variant);

// Distinct delete variants of `word` for the given parameters: the prefix of
// `prefix_length` characters, every non-empty string left after removing up
// to `max_distance` of its characters, and "" when the word has at most
// `max_distance` characters.
std::vector<std::string> delete_variants(std::string_view word, std::int64_t prefix_length,
                                         std::int64_t max_distance);

// Sorts the titles by UTF-8 bytes, drops duplicates and empty titles, and
// fills every field. REQUIRES: titles are valid UTF-8.
LawNameSpellingIndex build_spelling_index(std::vector<std::string> titles);

std::string encode_spelling_index(const LawNameSpellingIndex& index);

class DecodeError {
 public:
  explicit DecodeError(std::string detail) : detail_(std::move(detail)) {}
  // What went wrong and where, for logs and tests; callers report their own text.
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

class DecodeResult {
 public:
  DecodeResult(LawNameSpellingIndex v) : v_(std::move(v)) {}
  DecodeResult(DecodeError e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  // REQUIRES: ok()
  LawNameSpellingIndex& value() & { return std::get<0>(v_); }
  LawNameSpellingIndex&& value() && { return std::get<0>(std::move(v_)); }
  // REQUIRES: !ok()
  const DecodeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<LawNameSpellingIndex, DecodeError> v_;
};

// Decodes the twelve fields. Fails on input ending early, trailing bytes, an
// integer marker too wide for its field or 255, invalid UTF-8, a distance tag
// other than 0, a word-list entry missing from `words`, or an index in
// `deletes` beyond the word list.
DecodeResult decode_spelling_index(std::span<const std::uint8_t> bytes);
DecodeResult decode_spelling_index(std::string_view bytes);

// Unrestricted Damerau-Levenshtein distance over Unicode scalar values.
std::int64_t damerau_levenshtein(std::u32string_view a, std::u32string_view b);

struct Suggestion {
  std::string term;
  std::int64_t distance = 0;
  std::int64_t count = 0;
};

class SpellingLookup {
 public:
  explicit SpellingLookup(LawNameSpellingIndex index);

  // The closest titles: the phrase itself at distance 0 when it is a title,
  // else every title within `max_distance` found through the delete variants
  // at the smallest distance found, ordered by distance, then count
  // (descending), then UTF-8 bytes. A phrase longer than max_length +
  // max_dictionary_edit_distance characters has none.
  // REQUIRES: 0 <= max_distance <= max_dictionary_edit_distance.
  std::vector<Suggestion> lookup_closest(std::string_view phrase, std::int64_t max_distance) const;

  const LawNameSpellingIndex& index() const { return index_; }

 private:
  LawNameSpellingIndex index_;
};

}  // namespace law_name_lint
