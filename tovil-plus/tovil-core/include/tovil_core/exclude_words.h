// Exclusion words: configured phrases that must never be read as law
// references. Each occurrence in a text block becomes one plain-text token,
// except where it would cut across a law link already found in the block.
//
//   auto offsets = tovil_core::char_byte_offsets(text);
//   tovil_core::ExclusionWords ex{&set.exclusion_index, set.exclusion_words.get(), set.exclusion_word_chars.get()};
//   auto tokens = tovil_core::scan_exclude_words(ex, text, links, offsets);
//
// Pure functions over their arguments.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tovil_core/link.h"
#include "tovil_core/word_index.h"

namespace tovil_core {

// For a text of n characters, the byte offset of each character followed by
// the text's byte length (n + 1 entries; an empty text gives {0}).
std::vector<uint64_t> char_byte_offsets(std::string_view text);

// The exclusion words of `words` (their index by first character and their
// lengths in characters, as word_index::build keeps them).
struct ExclusionWords {
  const WordIndex* index = nullptr;
  const std::vector<std::string>* words = nullptr;
  const std::vector<uint32_t>* word_chars = nullptr;
};

// Occurrences in text order, without overlaps: at each position the first
// matching word in configuration order wins.
std::vector<JbnTextToken> scan_exclude_words(const ExclusionWords& exclusion, std::string_view text,
                                             const std::vector<Link>& links, const std::vector<uint64_t>& offsets);

}  // namespace tovil_core
