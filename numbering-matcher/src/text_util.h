// Small UTF-8 helpers shared by the detectors. Offsets are byte offsets and
// always lie on character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace numbering_matcher {

// Decodes the character at `pos`; `len` receives its byte length (1 for a
// malformed byte, which decodes as U+FFFD).
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t* len);
// Start of the character that ends at `pos` (pos > 0).
std::size_t prev_char_start(std::string_view s, std::size_t pos);
char32_t char_before(std::string_view s, std::size_t pos);
std::size_t utf8_length(char32_t cp);
void append_utf8(std::string& out, char32_t cp);
std::size_t char_count(std::string_view s);

bool is_white_space(char32_t cp);  // Unicode White_Space property
bool is_ascii_digit(char32_t cp);
bool is_fullwidth_digit(char32_t cp);
bool is_kanji_numeral(char32_t cp);  // 一二三四五六七八九十百千
bool is_decimal_digit(char32_t cp);  // general category Nd (common scripts)

std::string_view trim_end(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim(std::string_view s);

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
inline bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// Removes every White_Space character.
std::string remove_white_space(std::string_view s);

}  // namespace numbering_matcher
