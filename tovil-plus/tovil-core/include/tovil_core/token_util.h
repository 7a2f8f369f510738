// Small operations the statute-text tokenizers share: character positions
// through the offset table (exclude_words.h, char_byte_offsets), word records
// at a position, text up to the next token, levels from a notation's last
// character.
//
//   auto offsets = tovil_core::char_byte_offsets(block.text());
//   if (tovil_core::starts_with_dai(block, p, offsets)) ...
//
// Pure functions (the token and string arguments named "changed" are
// changed in place). Positions are characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovil_core/config.h"
#include "tovil_core/link.h"
#include "tovil_core/word_index.h"

namespace tovil_core {

// A new token at p of `len` characters, linked over its whole length, with
// every other field empty.
JbnTextToken make_token(uint64_t p, uint64_t len, TokenType type, ProcessType process);

// The text from character p to the end; empty when p is past the end.
std::string_view text_from_char(std::string_view text, uint64_t p, const std::vector<uint64_t>& offsets);

bool starts_with_dai(const TextBlock& block, uint64_t p, const std::vector<uint64_t>& offsets);
// Grows the token (changed) over the first listed word that follows it, when
// its whole length is linked.
void extend_over_following_word(const TextBlock& block, JbnTextToken& token, const std::vector<std::string>& words,
                                const std::vector<uint64_t>& offsets);
std::optional<Setsuzokugo> match_word_record_at(const TextBlock& block, uint64_t p,
                                                const std::vector<Setsuzokugo>& records, const WordIndex& index,
                                                const std::vector<uint64_t>& offsets);
// The text from character p to the first of `tokens` (sorted by offset) at
// or after it, or to the end.
std::string_view text_until_next_token(std::string_view text, uint64_t p, const std::vector<JbnTextToken>& tokens,
                                       const std::vector<uint64_t>& offsets);
// From the character just before byte `end` of `text`: 条 項 号 set an
// article-level key, 編 章 節 款 目 a part-level key.
void set_level_from_suffix(JbnTextToken& token, std::string_view text, size_t end);
// Removes the first "）" when no "（" comes before it.
void drop_unmatched_close_paren(std::string& text);
// True when every "."-separated part, trimmed, is exactly "0".
bool all_parts_zero(std::string_view text);

}  // namespace tovil_core
