// First-character indexes of a jurisdiction's word lists (connectives,
// same-law phrases, suffix words, exclusion words): given the rest of a
// paragraph, the positions of the words that start with its first character,
// after two bitmap tests that turn most characters away.
//
//   tovil_core::WordIndex idx = tovil_core::WordIndex::from_words({"法", "法律", "条"});
//   std::span<const uint32_t> hits = tovil_core::word_index::lookup(idx, "法律第一条");   // {0, 1}
//
// Built once, then immutable; copies share the arrays; any number of threads
// may look up at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovil_core/config.h"

namespace tovil_core {

struct WordIndexRange {
  char32_t ch = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

struct WordIndex {
  bool has_empty_word = false;
  size_t first_empty_word = 0;
  std::shared_ptr<const std::vector<uint32_t>> positions;
  std::shared_ptr<const std::vector<WordIndexRange>> ranges;
  uint64_t a_low = 0;
  uint64_t a_high = 0;
  uint64_t b_low = 0;
  uint64_t b_high = 0;

  // REQUIRES: fewer than 2^32 words.
  static WordIndex from_words(const std::vector<std::string>& words);
  static std::pair<WordIndex, std::shared_ptr<const std::vector<std::string>>> from_owned_words(
      std::vector<std::string> words);
  // Whether both bitmap bits of `c` are set (a necessary, not a sufficient,
  // condition for some word to start with it).
  bool may_start(char32_t c) const;
};

struct WordIndexSet {
  WordIndex connective_index;
  std::shared_ptr<const std::vector<Setsuzokugo>> connective_words;
  WordIndex same_law_index;
  std::shared_ptr<const std::vector<std::string>> same_law_words;
  WordIndex suffix_index;
  std::shared_ptr<const std::vector<std::string>> suffix_words;
  WordIndex exclusion_index;
  std::shared_ptr<const std::vector<std::string>> exclusion_words;
  std::shared_ptr<const std::vector<uint32_t>> exclusion_word_chars;
};

namespace word_index {

std::span<const uint32_t> lookup(const WordIndex& index, std::string_view text);
WordIndexSet build(const Jititai& jititai);

}  // namespace word_index
}  // namespace tovil_core
