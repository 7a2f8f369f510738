#include "ja/patterns.h"

#include <string>

namespace numbering_matcher {

namespace {

const std::string KANJI = "[一二三四五六七八九十百千]";
const std::string SPACES = R"([\u{00A0}\u{3000}\s]*)";
const std::string NUMBER_GROUP = R"(([1-9][0-9]*|[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*|)" + KANJI + "+)";
const std::string NUMBER = R"((?:[1-9][0-9]*|[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*|)" + KANJI + "+)";
const std::string PAREN_NOTE = R"((?:\([^()]*\)|（[^（）]*）))";
// A note in parentheses that may hold one more level of notes.
const std::string NESTED_PAREN_NOTE = R"((?:（[^（）]*(?:（[^（）]*）[^（）]*)*）|\([^()]*(?:\([^()]*\)[^()]*)*\)))";
const std::string SPACES_ONE = R"([\u{00A0}\u{3000}\s])";
const std::string IROHA =
    "[イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス]";
const std::string ITEM_LABEL_GROUP =
    "(" + NUMBER_GROUP +
    "|[ivxIVX]+|[a-zA-Z]|[アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン])";
const std::string EXCLUDE_NUMBER_GROUP =
    R"(([1-9][0-9]*|[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*|[一二三四五六七八九十百千]+))";
const std::string EXCLUDE_NUMBER = "[1-9][0-9]*|[１-９][０-９]*|[一二三四五六七八九十百千]+";
const std::string LAW_NAME = "[一-龯々ぁ-んァ-ヴー・]+(?:法律施行規則|施行規則|法律施行令|施行令|法律|規則|条例|基準|法)";
const std::string LAW_NAME_NOTE = R"((?:（[^）]*）|\([^)]*\)))";
const std::string LEAD_SPACE = R"(^[\u{00A0}\u{3000}\t\s]*)";
const std::string HEADING_DELIMS = R"([ \u{00A0}\u{3000}\t\s\(（\[［【〔❲、:：)";

}  // namespace

#define NM_PATTERN(fn, text)              \
  const Regex& fn() {                     \
    static const Regex re = compile_fixed(text); \
    return re;                            \
  }

NM_PATTERN(ja_article_label_re,
           LEAD_SPACE + "((?:第" + SPACES + ")?" + NUMBER_GROUP + SPACES + "条)((?:" + SPACES + "(?:の" + SPACES +
               ")?" + NUMBER + ")*)")
NM_PATTERN(ja_article_heading_re,
           LEAD_SPACE + "((?:第" + SPACES + ")?" + NUMBER_GROUP + SPACES + "条)((?:" + SPACES + "(?:の" + SPACES +
               ")?" + NUMBER + ")*)(?:" + HEADING_DELIMS + "])")
NM_PATTERN(ja_paragraph_number_heading_re,
           LEAD_SPACE + "(" + NUMBER_GROUP + ")((?:の?" + NUMBER + ")*)(?:" + HEADING_DELIMS + R"(\.．]))")
NM_PATTERN(ja_item_marker_heading_re,
           LEAD_SPACE + R"((?:(?:[\(（])" + ITEM_LABEL_GROUP + R"([\)）]|[\[［])" + ITEM_LABEL_GROUP +
               R"([\]］]|)" + ITEM_LABEL_GROUP + R"([\)）])[ \u{00A0}\u{3000}\t\s　]*|(?:()" + IROHA + ")|(" + KANJI +
               R"(+))[ \u{00A0}\u{3000}\t\s　]))")
NM_PATTERN(ja_provision_reference_re,
           "((第?)" + NUMBER_GROUP + "条)((?:の" + NUMBER + ")*)((第?)" + NUMBER_GROUP + "項)?((?:の" + NUMBER +
               ")*)((第?)" + NUMBER_GROUP + "号)?((?:の?" + NUMBER + ")*)")
NM_PATTERN(ja_appendix_reference_re,
           "(?P<prefix>別紙|別表|様式|附則|付則)(?:" + SPACES + "(?:第" + SPACES + ")?(?P<num>" + NUMBER_GROUP +
               ")(?P<branch>" + SPACES + "(?:の" + SPACES + ")?(?P<branch_num>" + NUMBER_GROUP +
               "))?(?P<kou_suffix>" + SPACES + "の" + SPACES + "項)?)?")
NM_PATTERN(ja_prev_next_article_re,
           "(?P<kw>前条|次条)の?(?:((第?)" + NUMBER_GROUP + "項)(の" + NUMBER_GROUP + ")?)?(?:((第?)" + NUMBER_GROUP +
               "号)(の?" + NUMBER_GROUP + ")?)?")
NM_PATTERN(ja_relative_article_count_re, "(?P<prefix>(?:前|次)(?:の)?)(?P<count>" + NUMBER + ")条")
NM_PATTERN(ja_this_article_re,
           "(?P<kw>本条)の?(?:((第?)" + NUMBER_GROUP + "項)(の" + NUMBER_GROUP + ")?)?(?:((第?)" + NUMBER_GROUP +
               "号)(の?" + NUMBER_GROUP + ")?)?")
NM_PATTERN(ja_same_article_re,
           "(?P<kw>同条)(の" + NUMBER_GROUP + ")?(の?(?:((第?)" + NUMBER_GROUP + "項)(の" + NUMBER_GROUP +
               ")?)?(?:((第?)" + NUMBER_GROUP + "号)(の?" + NUMBER_GROUP + ")?)?)")
NM_PATTERN(ja_relative_paragraph_re,
           "(?P<kw>前項|次項|本項|同項)(?:の?(?:(?P<gou>(?P<gou_prefix>第?)(?P<gou_num>" + NUMBER +
               ")号)(?P<gou_branch>の?(?P<gou_branch_num>" + NUMBER + "))?)?)")
NM_PATTERN(ja_relative_paragraph_count_re, "(?P<prefix>(?:前|次)(?:の)?)(?P<count>" + NUMBER + ")項")
NM_PATTERN(ja_relative_item_count_re, "(?P<prefix>(?:前|次)(?:の)?)(?P<count>" + NUMBER + ")号")
NM_PATTERN(ja_relative_item_re, "(?P<kw>前号|次号|同号)")
NM_PATTERN(ja_paragraph_reference_re,
           "(?P<kou>(?P<prefix>第?)(?P<num>" + NUMBER + ")項)(?P<branch>の(?P<branch_num>" + NUMBER +
               "))?(?:(?P<gou>(?P<gou_prefix>第?)(?P<gou_num>" + NUMBER + ")号)(?P<gou_branch>の(?P<gou_branch_num>" +
               NUMBER + "))?)?")
NM_PATTERN(ja_article_tail_re,
           "(?:第?" + NUMBER + "条(?:の" + NUMBER + ")*|(?:前条|次条|本条|同条)の?|同条の" + NUMBER + ")$")
NM_PATTERN(ja_prev_next_tail_re, "(?:前|次)(?:の)?$")
NM_PATTERN(ja_paragraph_tail_re, "第?" + NUMBER + "項(?:の" + NUMBER + ")?(?:" + PAREN_NOTE + ")*$")
NM_PATTERN(ja_provision_item_tail_re,
           "第?" + NUMBER + "[条項](?:の" + NUMBER + ")*第?" + NUMBER + "号(?:の" + NUMBER + ")*(?:" + PAREN_NOTE + ")*$")
NM_PATTERN(ja_paragraph_amendment_follow_re,
           "^(?:を加え|を削|を第?" + NUMBER + "項(?:の" + NUMBER + ")?と(?:し|する)|の次に|の前に)")
NM_PATTERN(ja_item_reference_re,
           "(?P<gou>第(?P<num>" + NUMBER + ")号)(?P<branch>の(?P<branch_num>" + NUMBER + "))?")
NM_PATTERN(ja_relative_paragraph_tail_re, "(?:前項|次項|本項|同項)の?$")
NM_PATTERN(ja_item_tail_re, "第?" + NUMBER + "号(?:の" + NUMBER + ")?(?:" + PAREN_NOTE + ")*$")
NM_PATTERN(ja_item_amendment_follow_re,
           "^(?:を加え|を削|を第?" + NUMBER + "号(?:の" + NUMBER + ")?と(?:し|する)|の次に|の前に)")
NM_PATTERN(ja_to_suru_follow_re, "^と(?:し|する)")
NM_PATTERN(ja_conjoined_item_re,
           "(及び|又は|並びに|若しくは|もしくは|、|から|ないし|乃至)(第?)" + NUMBER_GROUP + "号((?:の" + NUMBER + ")*)")
NM_PATTERN(ja_reference_chain_gap_re,
           "^(?:" + SPACES_ONE + "|及び|又は|並びに|若しくは|もしくは|、|から|ないし|乃至|本文|ただし書|但し書|但書|前段|後段|"
           "各号|各項|まで|[ァ-ヶ]|第?" + NUMBER + "[条項号](?:の" + NUMBER + ")*|" + NESTED_PAREN_NOTE + ")*$")
NM_PATTERN(ja_conjoined_paragraph_re,
           "(及び|又は|並びに|若しくは|もしくは|、|から|ないし|乃至)(第?)" + NUMBER_GROUP + "項(?:((第?)" +
               NUMBER_GROUP + "号)((?:の" + NUMBER + ")*))?")

NM_PATTERN(ja_leading_label_re, "^(?:第?" + NUMBER + "条(?:の" + NUMBER + ")*|" + NUMBER + ")$")
NM_PATTERN(ja_foreign_prefix_tail_re,
           "(?:法律第?|法第?|規程第?|規約第?|規則第?|条例第?|令第?|契約書第?|告示第?|別紙第?|細則第?|則第?|前第?|旧第?|決議第?|"
           "[市区町村]第?|[北南西東][1-9][0-9]*丁目第?|" R"([北南西東][\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*丁目第?|)"
           "[北南西東]" + KANJI + "+丁目第?|[1-9][0-9]*丁目第?|" +
               R"([\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*丁目第?|)" + KANJI + R"(+丁目第?|\d|)" + KANJI + ")$")
NM_PATTERN(ja_named_law_tail_re, LAW_NAME + "(?:" + LAW_NAME_NOTE + ")+$")
NM_PATTERN(ja_law_number_re,
           "(?:法律|政令|内閣府令|省令|府令|規則|条例)第?(?:[1-9][0-9]*|[１-９][０-９]*|[一二三四五六七八九十百千]+)号")
NM_PATTERN(ja_article_chain_tail_re,
           "(?P<reference>第?(?:" + EXCLUDE_NUMBER + ")(?:章|条(?:の(?:" + EXCLUDE_NUMBER + "))?(?:第?(?:" +
               EXCLUDE_NUMBER + ")項(?:の(?:" + EXCLUDE_NUMBER + "))?)?(?:第?(?:" + EXCLUDE_NUMBER + ")号(?:の(?:" +
               EXCLUDE_NUMBER + "))?)?))$")
NM_PATTERN(ja_article_chain_multi_tail_re,
           "(?P<reference>第?(?:" + EXCLUDE_NUMBER + ")(?:章|条(?:の(?:" + EXCLUDE_NUMBER + "))*(?:第?(?:" +
               EXCLUDE_NUMBER + ")項(?:の(?:" + EXCLUDE_NUMBER + "))*)?(?:第?(?:" + EXCLUDE_NUMBER + ")号(?:の(?:" +
               EXCLUDE_NUMBER + "))*)?))$")
NM_PATTERN(ja_paragraph_chain_tail_re,
           "(?P<reference>第?(?:" + EXCLUDE_NUMBER + ")(?:項(?:の(?:" + EXCLUDE_NUMBER + "))?(?:第?(?:" +
               EXCLUDE_NUMBER + ")号(?:の(?:" + EXCLUDE_NUMBER + "))?)?|号(?:の(?:" + EXCLUDE_NUMBER +
               "))?))(?:本文|ただし書|但書|まで)?$")
NM_PATTERN(ja_non_provision_follow_re,
           "^(?:例|件|[^ぁ-ん]{0,32}[市区町村]|[北南西東]?" + EXCLUDE_NUMBER_GROUP + "丁目)")

#undef NM_PATTERN

}  // namespace numbering_matcher
