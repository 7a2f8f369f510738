// Character-level text helpers shared by the store, the chunker and the
// parsers. Lengths are counted in Unicode scalar values, never bytes.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

std::size_t char_count(std::string_view text);
// The first `n` characters (all of them when shorter).
std::string_view take_chars(std::string_view text, std::size_t n);
// The last `n` characters (all of them when shorter).
std::string_view last_chars(std::string_view text, std::size_t n);
// Full Unicode lower-case mapping without language tailoring (İ -> i̇, final sigma).
std::string to_lower_full(std::string_view text);
// Unicode Normalization Forms KC, C, D and KD.
std::string nfkc(std::string_view text);
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
std::string nfkd(std::string_view text);
// The Unicode Alphabetic property.
bool is_alphabetic(char32_t cp);
// General category Nd, Nl or No.
bool is_number_char(char32_t cp);

}  // namespace orvane
