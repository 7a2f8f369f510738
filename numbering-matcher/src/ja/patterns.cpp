/*
 * Builds every Japanese pattern from shared string fragments. Each NM_PATTERN defines an accessor
 * whose function-local static Regex is compiled by compile_fixed on the first call and then
 * returned by reference; C++ makes that one-time initialization thread safe. The fragments accept
 * a number written in ASCII digits, full-width digits or kanji numerals, and spaces that include
 * U+00A0 and U+3000. Patterns ending in $ match only at the end of the text they are given, and
 * those starting with ^ match only at its start. The heading patterns anchor at the paragraph
 * start through kLeadSpace.
 */
#include "ja/patterns.h"

#include <string>

namespace numbering_matcher {

namespace {

// Kanji numerals only, with no 〇 or 零, so a kanji number cannot contain a zero digit.
const std::string kKanji = "[一二三四五六七八九十百千]";
// Zero or more spaces, so 第 三 条 and 第三条 both match wherever this sits between parts.
const std::string kSpaces = R"([\u{00A0}\u{3000}\s]*)";
// Capturing form of the number: each use adds one group. This shifts every later group index, and
// the numbered captures read in readers.cpp depend on those indices. The ASCII and full-width
// branches reject a leading zero because their first digit must be 1 to 9.
const std::string kNumberGroup = R"(([1-9][0-9]*|[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*|)" + kKanji + "+)";
// The same number without a capture group, for places whose value is never read by index.
const std::string kNumber = R"((?:[1-9][0-9]*|[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*|)" + kKanji + "+)";
// One note in half- or full-width parentheses with no nesting inside it; tail patterns repeat it
// with * so that 第二項（…）（…） still ends as a paragraph.
const std::string kParenNote = R"((?:\([^()]*\)|（[^（）]*）))";
// A note in parentheses that may hold one more level of notes.
const std::string kNestedParenNote = R"((?:（[^（）]*(?:（[^（）]*）[^（）]*)*）|\([^()]*(?:\([^()]*\)[^()]*)*\)))";
// Exactly one space character, used where each gap element is counted on its own.
const std::string kSpacesOne = R"([\u{00A0}\u{3000}\s])";
// Katakana labels that ja_item_marker_heading_re accepts bare, without brackets, as an item
// marker.
const std::string kIroha =
    "[イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス]";
// One outer capture around a number (which adds its own inner group), roman numeral letters, a
// single Latin letter or a single katakana, so each use adds two groups.
const std::string kItemLabelGroup =
    "(" + kNumberGroup +
    "|[ivxIVX]+|[a-zA-Z]|[アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン])";
// Same shape as kNumberGroup, kept separate for the exclusion rules.
const std::string kExcludeNumberGroup =
    R"(([1-9][0-9]*|[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*|[一二三四五六七八九十百千]+))";
// A bare alternation with no parentheses, so every use must wrap it in (?:…); without that, the |
// would split the surrounding pattern.
const std::string kExcludeNumber = "[1-9][0-9]*|[１-９][０-９]*|[一二三四五六七八九十百千]+";
// A run of kanji, kana or katakana that must end in a law-type word such as 法律 or 施行令.
const std::string kLawName = "[一-龯々ぁ-んァ-ヴー・]+(?:法律施行規則|施行規則|法律施行令|施行令|法律|規則|条例|基準|法)";
// A note after a law name; it stops at the first closing parenthesis, so nested notes are not
// covered.
const std::string kLawNameNote = R"((?:（[^）]*）|\([^)]*\)))";
// Anchors at the start and skips leading spaces and tabs before a heading label.
const std::string kLeadSpace = R"(^[\u{00A0}\u{3000}\t\s]*)";
// Deliberately left open: each user closes the character class itself, either with ] or with .．]
// to also allow a period after a paragraph number.
const std::string kHeadingDelims = R"([ \u{00A0}\u{3000}\t\s\(（\[［【〔❲、:：)";

}  // namespace

// Defines an accessor that returns one shared compiled Regex, so each pattern is compiled once per
// process.
#define NM_PATTERN(fn, text)              \
  const Regex& fn() {                     \
    static const Regex re = compile_fixed(text); \
    return re;                            \
  }

// Group 1 is the whole article label from 第 through 条, group 2 is its number, and group 3 is the
// chain of の branches. The heading variant that follows adds a required delimiter after it, so a
// label glued to the text after it is not read as a heading.
NM_PATTERN(ja_article_label_re,
           kLeadSpace + "((?:第" + kSpaces + ")?" + kNumberGroup + kSpaces + "条)((?:" + kSpaces + "(?:の" + kSpaces +
               ")?" + kNumber + ")*)")
NM_PATTERN(ja_article_heading_re,
           kLeadSpace + "((?:第" + kSpaces + ")?" + kNumberGroup + kSpaces + "条)((?:" + kSpaces + "(?:の" + kSpaces +
               ")?" + kNumber + ")*)(?:" + kHeadingDelims + "])")
NM_PATTERN(ja_paragraph_number_heading_re,
           kLeadSpace + "(" + kNumberGroup + ")((?:の?" + kNumber + ")*)(?:" + kHeadingDelims + R"(\.．]))")
NM_PATTERN(ja_item_marker_heading_re,
           kLeadSpace + R"((?:(?:[\(（])" + kItemLabelGroup + R"([\)）]|[\[［])" + kItemLabelGroup +
               R"([\]］]|)" + kItemLabelGroup + R"([\)）])[ \u{00A0}\u{3000}\t\s　]*|(?:()" + kIroha + ")|(" + kKanji +
               R"(+))[ \u{00A0}\u{3000}\t\s　]))")
NM_PATTERN(ja_provision_reference_re,
           "((第?)" + kNumberGroup + "条)((?:の" + kNumber + ")*)((第?)" + kNumberGroup + "項)?((?:の" + kNumber +
               ")*)((第?)" + kNumberGroup + "号)?((?:の?" + kNumber + ")*)")
NM_PATTERN(ja_appendix_reference_re,
           "(?P<prefix>別紙|別表|様式|附則|付則)(?:" + kSpaces + "(?:第" + kSpaces + ")?(?P<num>" + kNumberGroup +
               ")(?P<branch>" + kSpaces + "(?:の" + kSpaces + ")?(?P<branch_num>" + kNumberGroup +
               "))?(?P<kou_suffix>" + kSpaces + "の" + kSpaces + "項)?)?")
NM_PATTERN(ja_prev_next_article_re,
           "(?P<kw>前条|次条)の?(?:((第?)" + kNumberGroup + "項)(の" + kNumberGroup + ")?)?(?:((第?)" + kNumberGroup +
               "号)(の?" + kNumberGroup + ")?)?")
NM_PATTERN(ja_relative_article_count_re, "(?P<prefix>(?:前|次)(?:の)?)(?P<count>" + kNumber + ")条")
NM_PATTERN(ja_this_article_re,
           "(?P<kw>本条)の?(?:((第?)" + kNumberGroup + "項)(の" + kNumberGroup + ")?)?(?:((第?)" + kNumberGroup +
               "号)(の?" + kNumberGroup + ")?)?")
NM_PATTERN(ja_same_article_re,
           "(?P<kw>同条)(の" + kNumberGroup + ")?(の?(?:((第?)" + kNumberGroup + "項)(の" + kNumberGroup +
               ")?)?(?:((第?)" + kNumberGroup + "号)(の?" + kNumberGroup + ")?)?)")
NM_PATTERN(ja_relative_paragraph_re,
           "(?P<kw>前項|次項|本項|同項)(?:の?(?:(?P<gou>(?P<gou_prefix>第?)(?P<gou_num>" + kNumber +
               ")号)(?P<gou_branch>の?(?P<gou_branch_num>" + kNumber + "))?)?)")
NM_PATTERN(ja_relative_paragraph_count_re, "(?P<prefix>(?:前|次)(?:の)?)(?P<count>" + kNumber + ")項")
NM_PATTERN(ja_relative_item_count_re, "(?P<prefix>(?:前|次)(?:の)?)(?P<count>" + kNumber + ")号")
NM_PATTERN(ja_relative_item_re, "(?P<kw>前号|次号|同号)")
NM_PATTERN(ja_paragraph_reference_re,
           "(?P<kou>(?P<prefix>第?)(?P<num>" + kNumber + ")項)(?P<branch>の(?P<branch_num>" + kNumber +
               "))?(?:(?P<gou>(?P<gou_prefix>第?)(?P<gou_num>" + kNumber + ")号)(?P<gou_branch>の(?P<gou_branch_num>" +
               kNumber + "))?)?")
NM_PATTERN(ja_article_tail_re,
           "(?:第?" + kNumber + "条(?:の" + kNumber + ")*|(?:前条|次条|本条|同条)の?|同条の" + kNumber + ")$")
NM_PATTERN(ja_prev_next_tail_re, "(?:前|次)(?:の)?$")
NM_PATTERN(ja_paragraph_tail_re, "第?" + kNumber + "項(?:の" + kNumber + ")?(?:" + kParenNote + ")*$")
NM_PATTERN(ja_provision_item_tail_re,
           "第?" + kNumber + "[条項](?:の" + kNumber + ")*第?" + kNumber + "号(?:の" + kNumber + ")*(?:" + kParenNote + ")*$")
NM_PATTERN(ja_paragraph_amendment_follow_re,
           "^(?:を加え|を削|を第?" + kNumber + "項(?:の" + kNumber + ")?と(?:し|する)|の次に|の前に)")
NM_PATTERN(ja_item_reference_re,
           "(?P<gou>第(?P<num>" + kNumber + ")号)(?P<branch>の(?P<branch_num>" + kNumber + "))?")
NM_PATTERN(ja_relative_paragraph_tail_re, "(?:前項|次項|本項|同項)の?$")
NM_PATTERN(ja_item_tail_re, "第?" + kNumber + "号(?:の" + kNumber + ")?(?:" + kParenNote + ")*$")
NM_PATTERN(ja_item_amendment_follow_re,
           "^(?:を加え|を削|を第?" + kNumber + "号(?:の" + kNumber + ")?と(?:し|する)|の次に|の前に)")
NM_PATTERN(ja_to_suru_follow_re, "^と(?:し|する)")
NM_PATTERN(ja_conjoined_item_re,
           "(及び|又は|並びに|若しくは|もしくは|、|から|ないし|乃至)(第?)" + kNumberGroup + "号((?:の" + kNumber + ")*)")
NM_PATTERN(ja_reference_chain_gap_re,
           "^(?:" + kSpacesOne + "|及び|又は|並びに|若しくは|もしくは|、|から|ないし|乃至|本文|ただし書|但し書|但書|前段|後段|"
           "各号|各項|まで|[ァ-ヶ]|第?" + kNumber + "[条項号](?:の" + kNumber + ")*|" + kNestedParenNote + ")*$")
NM_PATTERN(ja_conjoined_paragraph_re,
           "(及び|又は|並びに|若しくは|もしくは|、|から|ないし|乃至)(第?)" + kNumberGroup + "項(?:((第?)" +
               kNumberGroup + "号)((?:の" + kNumber + ")*))?")

NM_PATTERN(ja_leading_label_re, "^(?:第?" + kNumber + "条(?:の" + kNumber + ")*|" + kNumber + ")$")
NM_PATTERN(ja_foreign_prefix_tail_re,
           "(?:法律第?|法第?|規程第?|規約第?|規則第?|条例第?|令第?|契約書第?|告示第?|別紙第?|細則第?|則第?|前第?|旧第?|決議第?|"
           "[市区町村]第?|[北南西東][1-9][0-9]*丁目第?|" R"([北南西東][\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*丁目第?|)"
           "[北南西東]" + kKanji + "+丁目第?|[1-9][0-9]*丁目第?|" +
               R"([\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*丁目第?|)" + kKanji + R"(+丁目第?|\d|)" + kKanji + ")$")
NM_PATTERN(ja_named_law_tail_re, kLawName + "(?:" + kLawNameNote + ")+$")
NM_PATTERN(ja_law_number_re,
           "(?:法律|政令|内閣府令|省令|府令|規則|条例)第?(?:[1-9][0-9]*|[１-９][０-９]*|[一二三四五六七八九十百千]+)号")
NM_PATTERN(ja_article_chain_tail_re,
           "(?P<reference>第?(?:" + kExcludeNumber + ")(?:章|条(?:の(?:" + kExcludeNumber + "))?(?:第?(?:" +
               kExcludeNumber + ")項(?:の(?:" + kExcludeNumber + "))?)?(?:第?(?:" + kExcludeNumber + ")号(?:の(?:" +
               kExcludeNumber + "))?)?))$")
NM_PATTERN(ja_article_chain_multi_tail_re,
           "(?P<reference>第?(?:" + kExcludeNumber + ")(?:章|条(?:の(?:" + kExcludeNumber + "))*(?:第?(?:" +
               kExcludeNumber + ")項(?:の(?:" + kExcludeNumber + "))*)?(?:第?(?:" + kExcludeNumber + ")号(?:の(?:" +
               kExcludeNumber + "))*)?))$")
NM_PATTERN(ja_paragraph_chain_tail_re,
           "(?P<reference>第?(?:" + kExcludeNumber + ")(?:項(?:の(?:" + kExcludeNumber + "))?(?:第?(?:" +
               kExcludeNumber + ")号(?:の(?:" + kExcludeNumber + "))?)?|号(?:の(?:" + kExcludeNumber +
               "))?))(?:本文|ただし書|但書|まで)?$")
NM_PATTERN(ja_non_provision_follow_re,
           "^(?:例|件|[^ぁ-ん]{0,32}[市区町村]|[北南西東]?" + kExcludeNumberGroup + "丁目)")

#undef NM_PATTERN

}  // namespace numbering_matcher
