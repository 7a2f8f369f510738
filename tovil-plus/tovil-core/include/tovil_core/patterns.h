// Program-wide regular expressions of the law-link engine: relative position
// words (前条, 次項, 前三条), the range phrases of abbreviation scopes
// (…から…まで) and the names of appended tables, forms and appendices
// (別表第一, 様式第三号（その二）, 附録第三号ノ一).
//
//   kovo::regex::Match m;
//   tovil_core::appended_table_regex().find("別表第十二", 0, m);
//
// The three name patterns are templates: every "@" stands for one numeral
// run (kNumeralGroup), one more capture group each. Alternation is
// leftmost-first, so the longer forms are listed before their prefixes.
// Each pattern is compiled once, on first use, and then shared read-only by
// every thread.
#pragma once

#include <string>
#include <string_view>

namespace kovo::regex {
class Regex;
}

namespace tovil_core {

inline constexpr std::string_view kNumeralGroup = "([〇一二三四五六七八九十百千０１２３４５６７８９0123456789])+";

inline constexpr std::string_view kRelativePosPattern =
    "^[前次]([〇一二三四五六七八九十百千０１２３４５６７８９0123456789]+)*([条項号編章節款目])";
inline constexpr std::string_view kRangeFromToPattern = "^(.+)から(.+)まで";
inline constexpr std::string_view kRangeToPattern = "(.+)まで";

inline constexpr std::string_view kAppendedTableTemplate =
    "(別表第@号の@様式)|(別表第@号様式)|(別表第@号表)|(別表第@号)|(別表第@の@)|(別表第@)|(別表@―@―@)|(別表@－@－@)|"
    "(別表@―@)|(別表@－@)|(別表@)|(別表)|(附則別表第@)|(附則別表)|(附表)|(付表)";
inline constexpr std::string_view kFormTemplate =
    "(別記|別紙|付属|附属|付録|附録)?((第@号の@の@の@様式)|(第@号の@の@の@)|(第@号の@の@様式)|(第@号様式別表@)|"
    "(第@号様式の@)|(第@号の@様式)|(第@号様式)|(様式附表第@)|(様式第@号の@の@)|(様式第@の@の@)|(様式第@号の@)|"
    "(様式第@の@)|(第@様式)|(様式第@号)|(様式第@)|(様式@)|(様式)|(第@号の@の@書式)|(第@号ノ@ノ@書式)|(第@号書式の@)|"
    "(第@号書式ノ@)|(第@号の@書式)|(第@の@書式)|(第@号ノ@書式)|(第@号書式)|(第@書式)|(書式第@号の@)|(書式第@号ノ@)|"
    "(書式第@の@)|(書式第@ノ@)|(書式第@号)|(書式第@)|(書式@)|(書式))+"
    "(（その@）|（甲）|（乙）|（別表を含む。）|（別表@から別表@まで）)?";
inline constexpr std::string_view kAppendixTemplate =
    "(付録第@号の@)|(附録第@号ノ@)|(付録第@号)|(附録第@号)|(付録第@)|(附録第@)|(付録@)|(附録@)|(付録)|(別記)|(付図)|"
    "(別図)|(別添)|(付属)|(附録)|(附図)|(附属)";

// Every "@" of the template replaced by kNumeralGroup.
std::string expand_numeral_template(std::string_view pattern_template);

const kovo::regex::Regex& relative_pos_regex();
const kovo::regex::Regex& range_from_to_regex();
const kovo::regex::Regex& range_to_regex();
const kovo::regex::Regex& appended_table_regex();
const kovo::regex::Regex& form_regex();
const kovo::regex::Regex& appendix_regex();

}  // namespace tovil_core
