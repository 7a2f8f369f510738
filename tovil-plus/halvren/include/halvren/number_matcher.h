// Japanese numerals in text: ASCII, full-width and kanji digits, traditional
// kanji numerals with 十百千 and 万億兆京, grouped numbers and fractions.
//
//   auto m = halvren::jpn_number_matcher::find_numbers("十二万三千", false);
//   (*m)[0].value == 123000;  (*m)[0].kind == halvren::NumberKind::Kansuji
//   halvren::jpn_number_matcher::parse_number("１２");  // 12
//
// Values are 64-bit with wrap-around; an ill-formed myriad numeral has -1.
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvren {

enum class NumberKind : uint8_t {
  Digits = 0,
  DigitsGrouped = 1,
  DigitsMyriad = 2,
  DigitsMyriadUnits = 3,
  FullWidthDigits = 4,
  FullWidthGrouped = 5,
  FullWidthMyriad = 6,
  FullWidthMyriadUnits = 7,
  Kansuji = 8,
  KanjiDigits = 9,
  KanjiDigitsGrouped = 10,
  KanjiDigitsMyriad = 11,
  KanjiDigitsMyriadUnits = 12,
};
// The byte that stands for "no kind" (the zero word 零) where a byte is stored.
inline constexpr uint8_t kNoNumberKind = 13;

struct NumberMatch {
  uint64_t char_start = 0;
  uint64_t char_len = 0;
  uint64_t byte_start = 0;
  uint64_t byte_len = 0;
  int64_t value = 0;
  std::optional<std::string> fraction_digits;  // ASCII digits
  std::optional<NumberKind> kind;              // absent for 零
  bool operator==(const NumberMatch&) const = default;
};

namespace jpn_number_matcher {

// Every numeral of the text in text order, or none when there is none.
std::optional<std::vector<NumberMatch>> find_numbers(std::string_view text, bool allow_fraction);
// The value when the trimmed text is exactly one numeral of value >= 0.
std::optional<int64_t> parse_number(std::string_view text);

}  // namespace jpn_number_matcher

// Value of a digit-form or myriad-form numeral text (-1 when a myriad unit
// carries more digits than it can).
int64_t positional_value(std::string_view numeral);

}  // namespace halvren
