// Law codes: "H", era digit, two-digit era year, five-digit law type code and
// a number part whose layout follows the number kind.
//
//   halvren::HouCdSource s{"99999", {12}, 4310401, false, 1};
//   halvren::build_hou_cd(s);   // "H431999990012"
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvren {

struct HouCdSource {
  std::string sbt_code;
  std::vector<uint32_t> numbers;  // law number, then its sub-numbers
  int32_t date_code = 0;          // era date code of the promulgation
  bool has_sub_numbers = false;
  // 0 nothing to build, 1 number below 10000, 2 number of 10000 or more,
  // 3 no number (named by date and type).
  uint8_t number_kind = 0;
  bool operator==(const HouCdSource&) const = default;
};

std::optional<std::string> build_hou_cd(const HouCdSource& source);
// Characters 4..8 (the law type code) of the trimmed code; none when it has
// fewer than nine characters.
std::optional<std::string_view> hou_cd_sbt_part(std::string_view hou_cd);
inline std::optional<std::string_view> hou_cd_number_part(std::string_view hou_cd) { return hou_cd_sbt_part(hou_cd); }
// Era digit, era year, law type code and the rest (0, 1, 2 or 4 texts).
std::vector<std::string> split_hou_cd(std::string_view hou_cd);

}  // namespace halvren
