/*
 * Indexes a word list by each word's first Unicode character, so a caller can fetch just the words
 * that could start at a given text position. from_words sorts (character, word position) pairs
 * into one positions array, with a sorted range per character. Two 128-bit filters reject most
 * characters before the binary search. build makes the indexes for one Jititai's connectives,
 * same-law words, suffixes and exclusion words. It keeps each word list in shared storage beside
 * its index, so returned positions index that list directly.
 */
#include "tovil_core/word_index.h"

#include <algorithm>

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace tovil_core {

namespace {

// Bits 0 to 63 go to low and bits 64 to 127 go to high, forming one 128-bit set.
void set_bit(uint64_t& low, uint64_t& high, uint32_t bit) {
  if (bit < 64) {
    low |= uint64_t{1} << bit;
  } else {
    high |= uint64_t{1} << (bit - 64);
  }
}

bool test_bit(uint64_t low, uint64_t high, uint32_t bit) {
  return bit < 64 ? (low >> bit & 1) != 0 : (high >> (bit - 64) & 1) != 0;
}

char32_t first_char(std::string_view text) {
  size_t pos = 0;
  return kovo::unicode::decode_utf8(text, pos);
}

}  // namespace

WordIndex WordIndex::from_words(const std::vector<std::string>& words) {
  WordIndex idx;
  std::vector<std::pair<char32_t, uint32_t>> pairs;
  for (size_t k = 0; k < words.size(); ++k) {
    if (words[k].empty()) {
      // Empty words have no first character and are left out of the buckets. The flag tells
      // callers to scan every word, and the first empty word's position is kept.
      if (!idx.has_empty_word) idx.first_empty_word = k;
      idx.has_empty_word = true;
      continue;
    }
    pairs.emplace_back(first_char(words[k]), static_cast<uint32_t>(k));
  }
  // The sort is stable, so words sharing a first character keep list order, and lookup hands that
  // order back unchanged.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto positions = std::make_shared<std::vector<uint32_t>>();
  auto ranges = std::make_shared<std::vector<WordIndexRange>>();
  for (size_t i = 0; i < pairs.size();) {
    const char32_t c = pairs[i].first;
    const auto start = static_cast<uint32_t>(positions->size());
    for (; i < pairs.size() && pairs[i].first == c; ++i) positions->push_back(pairs[i].second);
    ranges->push_back({c, start, static_cast<uint32_t>(positions->size())});
    // Filter a keys on the low seven bits of the character and filter b on the next seven. For 法
    // (U+6CD5 = 27861) the bits are 85 and 89. Distinct characters can share both bits, so
    // may_start can only rule characters out.
    set_bit(idx.a_low, idx.a_high, c % 128);
    set_bit(idx.b_low, idx.b_high, (c >> 7) % 128);
  }
  idx.positions = std::move(positions);
  idx.ranges = std::move(ranges);
  return idx;
}

std::pair<WordIndex, std::shared_ptr<const std::vector<std::string>>> WordIndex::from_owned_words(
    std::vector<std::string> words) {
  WordIndex idx = from_words(words);
  // The index is built before the words are moved into shared storage, because from_words reads
  // them.
  return {std::move(idx), std::make_shared<const std::vector<std::string>>(std::move(words))};
}

bool WordIndex::may_start(char32_t c) const {
  return test_bit(a_low, a_high, c % 128) && test_bit(b_low, b_high, (c >> 7) % 128);
}

namespace word_index {

std::span<const uint32_t> lookup(const WordIndex& index, std::string_view text) {
  if (text.empty()) return {};
  const char32_t c = first_char(text);
  // The cheap filter test runs first. An index built from no words has no ranges and answers
  // empty.
  if (!index.may_start(c) || !index.ranges || index.ranges->empty()) return {};
  const std::vector<WordIndexRange>& r = *index.ranges;
  auto it = std::lower_bound(r.begin(), r.end(), c, [](const WordIndexRange& e, char32_t ch) { return e.ch < ch; });
  if (it == r.end() || it->ch != c) return {};
  // The span points into the shared positions array and stays valid while some WordIndex holding
  // that pointer exists.
  return std::span<const uint32_t>(index.positions->data() + it->start, it->end - it->start);
}

WordIndexSet build(const Jititai& j) {
  WordIndexSet set;
  auto connectives = std::make_shared<std::vector<Setsuzokugo>>(j.inyou_keisyou.setuzokugo);
  std::vector<std::string> texts;
  // Texts follow record order, so lookup results index connective_words directly.
  for (const Setsuzokugo& s : *connectives) texts.push_back(s.setsuzokugo);
  set.connective_index = WordIndex::from_words(texts);
  set.connective_words = std::move(connectives);

  std::vector<std::string> same_law;
  for (const Douhou& d : j.inyou_keisyou.douhou) {
    std::string t(halvren::trim_ascii_whitespace(d.linked_text));
    // Duplicates after trimming collapse to their first occurrence, keeping first-seen order.
    if (std::find(same_law.begin(), same_law.end(), t) == same_law.end()) same_law.push_back(std::move(t));
  }
  std::tie(set.same_law_index, set.same_law_words) = WordIndex::from_owned_words(std::move(same_law));

  std::vector<std::string> suffixes = j.parser_setting.suffix_list.value_or(std::vector<std::string>{});
  std::tie(set.suffix_index, set.suffix_words) = WordIndex::from_owned_words(std::move(suffixes));

  auto exclusion = std::make_shared<const std::vector<std::string>>(j.exclude_word_list.value_or(std::vector<std::string>{}));
  set.exclusion_index = WordIndex::from_words(*exclusion);
  auto chars = std::make_shared<std::vector<uint32_t>>();
  // exclusion_word_chars runs parallel to exclusion_words and holds each word's length in
  // characters.
  for (const std::string& w : *exclusion) chars->push_back(static_cast<uint32_t>(halvren::char_count(w)));
  set.exclusion_words = std::move(exclusion);
  set.exclusion_word_chars = std::move(chars);
  return set;
}

}  // namespace word_index
}  // namespace tovil_core
