// Small pure helpers that turn matched text into normalised values and test
// candidates. None keeps state or fails; thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace variable_extractor {

// Full-width digits, ％ ＋ ， － ． and the minus sign U+2212 folded to ASCII.
std::string normalize_ascii_width(std::string_view text);
// normalize_ascii_width, then only the digits 0-9.
std::string digits_only(std::string_view text);
// Canonical decimal: leading zeros and trailing fraction zeros dropped;
// nothing without a digit before the first dot, with two dots or a bare
// trailing dot.
std::optional<std::string> normalize_decimal(std::string_view text);
// One digit group of an amount: empty is 0, optional sign, ASCII digits.
std::optional<int64_t> parse_group_number(std::string_view text);
bool is_percent_text(std::string_view text);
// Offsets (into value) of は/が after the first scanned character that are
// followed somewhere later by a predicate word.
std::vector<std::size_t> predicate_particle_positions(std::string_view value, std::size_t scan_start);
bool contains_predicate_word(std::string_view text);

// Shared small tests.
std::string_view trim_trailing_white_space(std::string_view text);
bool is_char_boundary(std::string_view text, std::size_t pos);
// The code point that ends right at `end` (end > 0), and its start.
char32_t char_before(std::string_view text, std::size_t end, std::size_t* start = nullptr);
bool is_any_digit(char32_t c);  // ASCII or full-width
bool is_ascii_alnum(char c);

}  // namespace variable_extractor
