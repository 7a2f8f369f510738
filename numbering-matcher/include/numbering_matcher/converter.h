// Reading and writing of the numerals used in legal and business documents:
// ASCII digits, full-width digits, kanji numerals, roman numerals, letters
// and katakana list markers. Pure functions; thread safe (the two patterns
// they use are compiled once per process on first use).
//
// Use:
//   auto v = numbering_matcher::parse_numeral("二十一", true);   // 21
//   auto s = numbering_matcher::format_numeral(21, NumType::ZenkakuNum);  // "２１"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbering_matcher/records.h"

namespace numbering_matcher {

std::optional<int32_t> parse_numeral(std::string_view text, bool remove_dots);
std::optional<int32_t> parse_zenkaku_numeral(std::string_view text);
std::optional<int32_t> parse_kanji_numeral(std::string_view text);
NumType detect_num_type(std::string_view text);
std::optional<std::string> format_numeral(int32_t value, NumType kind);
std::optional<std::string> to_kanji_numeral(int32_t value);
std::string to_zenkaku_numeral(int32_t value);
std::optional<int32_t> list_marker_value(std::string_view text);
std::optional<int32_t> iroha_position(std::string_view text);
std::optional<int32_t> aiueo_position(std::string_view text);
std::optional<int32_t> letter_value(std::string_view text);
// The numerals of a の-joined chain (の2の3 gives 2, 3), pieces that are no
// numeral skipped.
std::vector<int32_t> branch_numerals(std::string_view text);
// The same chain read strictly: none when a piece that is not blank is no
// numeral, so の2の甲 is not taken for の2.
std::optional<std::vector<int32_t>> branch_numerals_strict(std::string_view text);
// Value 1..20 of a roman numeral i..xx (ASCII case ignored), else none.
std::optional<int32_t> roman_label_value(std::string_view text);
// Signed 32-bit decimal reading: optional sign, ASCII digits only.
std::optional<int32_t> parse_decimal_i32(std::string_view text);

}  // namespace numbering_matcher
