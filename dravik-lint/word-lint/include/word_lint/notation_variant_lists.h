// The built-in notation-variant lists read by the oversight checker.
//
// Each entry groups the spellings (words) of one term under a label (key).
// Three lists: the Japanese list (searched in each line's text), the English
// hyphenation list (searched in the lower-cased line) and the English spelling
// list (matched against lower-cased tokens). The English lists hold lowercase
// words only and use the entry's first word as its key.
//
// The tables are constant data with static storage: the spans stay valid for
// the life of the program and may be read from any thread.
//
//   for (const word_lint::NotationVariantEntry& e : word_lint::japanese_notation_variants()) {
//     for (std::string_view w : e.words) add(e.key, w);
//   }
#pragma once

#include <span>
#include <string_view>

namespace word_lint {

struct NotationVariantEntry {
  std::string_view key;
  std::span<const std::string_view> words;  // in list order; may hold a single word
};

std::span<const NotationVariantEntry> japanese_notation_variants();
std::span<const NotationVariantEntry> english_hyphenation_variants();
std::span<const NotationVariantEntry> english_spelling_variants();

}  // namespace word_lint
