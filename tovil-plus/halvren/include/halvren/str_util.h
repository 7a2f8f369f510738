// Character-index text helpers for law text.
//
// Law-text positions count Unicode code points, not bytes. These helpers cut
// and search UTF-8 text by such indices. The view operations return views
// into the caller's text (valid as long as the text); the others return new
// text. Nothing fails: out-of-range indices give an empty view or -1.
//
//   halvren::substring_chars("日本語ab", 1, 3);   // "本語"
//   halvren::skip_spaces_from("\u3000x", 0);      // 1
//
// REQUIRES: texts are valid UTF-8. Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kovo_unicode/utf8_step.h"

namespace halvren {

// Byte length of the UTF-8 sequence that starts with `lead` (1 for a stray
// continuation byte, so walks always advance).
inline size_t utf8_seq_len(unsigned char lead) { return kovo::unicode::utf8_sequence_length(lead); }

// Number of code points (bytes that are not continuation bytes).
uint64_t char_count(std::string_view text);

// Law-text spaces: U+0020, LF, CR and U+3000 (tab is not one).
bool is_law_space(char32_t cp);
// ASCII white space: tab, LF, FF, CR, space.
bool is_ascii_white(char c);

// The code point at character index i; 0 past the end.
char32_t char_at_index(std::string_view text, uint64_t i);
std::string_view skip_chars(std::string_view text, uint64_t n);
std::string_view substring_chars(std::string_view text, uint64_t begin, uint64_t end);
std::string substring_chars_owned(std::string_view text, uint64_t begin, uint64_t end);
// Index of the first character at or after `start` that is no law-text space, or -1.
int32_t skip_spaces_from(std::string_view text, uint64_t start);
// Index of `wanted` (one character) when only law-text spaces lie between
// `start` and it, or -1.
int32_t find_char_after_spaces(std::string_view text, uint64_t start, std::string_view wanted);
std::string_view trim_start_ascii_whitespace(std::string_view text);
std::string_view trim_end_ascii_whitespace(std::string_view text);
inline std::string_view trim_ascii_whitespace(std::string_view text) {
  return trim_end_ascii_whitespace(trim_start_ascii_whitespace(text));
}
// Full-width katakana, symbols and (optionally) hiragana folded to half width.
std::string to_half_width(std::string_view text, bool include_hiragana);

}  // namespace halvren
