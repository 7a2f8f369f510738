// Dates of Japanese law text (平成31年4月1日, 令和元年, 2019年5月, H31年) and
// the numerals between them.
//
//   auto items = halvren::hiduke_matcher::find_dates("平成31年4月1日");
//   (*items)[0].to_era_date_code(true);   // 4310401
//
// Thread safety: the era list is built once and then only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvren {

struct DateMatch {
  std::string era_text;
  std::string year_text;
  std::string month_text;
  std::string day_text;
  std::optional<std::string> fraction_digits;  // numerals only
  int64_t value = 0;
  uint64_t char_start = 0;
  uint64_t byte_start = 0;
  uint64_t char_len = 0;
  uint64_t byte_len = 0;
  uint8_t kind = 0;  // a NumberKind byte; 13 for 零
  int64_t year = 0;
  int64_t month = -1;
  int64_t day = -1;
  int32_t era_code = 0;
  uint8_t precision = 0;  // 0 numeral, 1 year, 2 year+month, 3 full date

  // Era date code with a missing month/day as 0 (fill_low) or 99; -1 for a
  // numeral, a date before every era, or an era year of 100 or more.
  int64_t to_era_date_code(bool fill_low) const;
};

struct DateMatcherEra {
  std::string kanji_name;
  std::string short_name;
  std::vector<std::string> aliases;
  int64_t start_year = 0;
  int64_t start_month = 0;
  int64_t start_day = 0;
  uint32_t code = 0;
};

// The five eras, latest first.
const std::vector<DateMatcherEra>& date_matcher_eras();

namespace hiduke_matcher {

// Dates and the numerals outside them in text order; none when the text
// holds no numeral and no 元年 date.
std::optional<std::vector<DateMatch>> find_dates(std::string_view text);

}  // namespace hiduke_matcher

}  // namespace halvren
