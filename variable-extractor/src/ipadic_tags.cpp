/*
 * Converts IPADIC part-of-speech fields to the bundle tag set. The first four fields are joined
 * into one tag and looked up in a fixed table. The mapped tag is then split back into four fields
 * padded with "*", and the remaining fields follow unchanged. Independent verbs with one of four
 * conjugation types are moved to the possibly-auxiliary class, and unknown tags pass through
 * untouched.
 */
#include "ipadic_tags.h"

#include <algorithm>
#include <array>
#include <utility>

namespace variable_extractor {

namespace {

// One table row; when both names are equal, the part of speech exists under the same name in both
// tag sets.
struct TagPair {
  std::string_view ipadic;
  std::string_view bundle;
};

// Every part of speech of IPADIC's pos-id table, by IPADIC's order. Where
// IPADIC has a finer class than the bundle tag set (organisation names,
// parallel particles) the nearest coarser class is taken; the nominal stems of
// na-adjectives are adjectival nouns (形状詞) there.
constexpr std::array<TagPair, 69> kTags = {{
    {"その他-間投", "感動詞-一般"},
    {"フィラー", "感動詞-フィラー"},
    {"感動詞", "感動詞-一般"},
    {"記号-アルファベット", "記号-文字"},
    {"記号-一般", "補助記号-一般"},
    {"記号-括弧開", "補助記号-括弧開"},
    {"記号-括弧閉", "補助記号-括弧閉"},
    {"記号-句点", "補助記号-句点"},
    {"記号-空白", "空白"},
    {"記号-読点", "補助記号-読点"},
    {"形容詞-自立", "形容詞-一般"},
    {"形容詞-接尾", "接尾辞-形容詞的"},
    {"形容詞-非自立", "形容詞-非自立可能"},
    {"助詞-格助詞-一般", "助詞-格助詞"},
    {"助詞-格助詞-引用", "助詞-格助詞"},
    {"助詞-格助詞-連語", "助詞-格助詞"},
    {"助詞-係助詞", "助詞-係助詞"},
    {"助詞-終助詞", "助詞-終助詞"},
    {"助詞-接続助詞", "助詞-接続助詞"},
    {"助詞-特殊", "助詞-副助詞"},
    {"助詞-副詞化", "助詞-格助詞"},
    {"助詞-副助詞", "助詞-副助詞"},
    {"助詞-副助詞／並立助詞／終助詞", "助詞-副助詞"},
    {"助詞-並立助詞", "助詞-副助詞"},
    {"助詞-連体化", "助詞-格助詞"},
    {"助動詞", "助動詞"},
    {"接続詞", "接続詞"},
    {"接頭詞-形容詞接続", "接頭辞"},
    {"接頭詞-数接続", "接頭辞"},
    {"接頭詞-動詞接続", "接頭辞"},
    {"接頭詞-名詞接続", "接頭辞"},
    {"動詞-自立", "動詞-一般"},
    {"動詞-接尾", "接尾辞-動詞的"},
    {"動詞-非自立", "動詞-非自立可能"},
    {"副詞-一般", "副詞"},
    {"副詞-助詞類接続", "副詞"},
    {"名詞-サ変接続", "名詞-普通名詞-サ変可能"},
    {"名詞-ナイ形容詞語幹", "名詞-普通名詞-一般"},
    {"名詞-一般", "名詞-普通名詞-一般"},
    {"名詞-引用文字列", "名詞-普通名詞-一般"},
    {"名詞-形容動詞語幹", "形状詞-一般"},
    {"名詞-固有名詞-一般", "名詞-固有名詞-一般"},
    {"名詞-固有名詞-人名-一般", "名詞-固有名詞-人名-一般"},
    {"名詞-固有名詞-人名-姓", "名詞-固有名詞-人名-姓"},
    {"名詞-固有名詞-人名-名", "名詞-固有名詞-人名-名"},
    {"名詞-固有名詞-組織", "名詞-固有名詞-一般"},
    {"名詞-固有名詞-地域-一般", "名詞-固有名詞-地名-一般"},
    {"名詞-固有名詞-地域-国", "名詞-固有名詞-地名-国"},
    {"名詞-数", "名詞-数詞"},
    {"名詞-接続詞的", "接続詞"},
    {"名詞-接尾-サ変接続", "接尾辞-名詞的-サ変可能"},
    {"名詞-接尾-一般", "接尾辞-名詞的-一般"},
    {"名詞-接尾-形容動詞語幹", "接尾辞-形状詞的"},
    {"名詞-接尾-助数詞", "接尾辞-名詞的-助数詞"},
    {"名詞-接尾-助動詞語幹", "形状詞-助動詞語幹"},
    {"名詞-接尾-人名", "接尾辞-名詞的-一般"},
    {"名詞-接尾-地域", "接尾辞-名詞的-一般"},
    {"名詞-接尾-特殊", "接尾辞-名詞的-一般"},
    {"名詞-接尾-副詞可能", "接尾辞-名詞的-副詞可能"},
    {"名詞-代名詞-一般", "代名詞"},
    {"名詞-代名詞-縮約", "代名詞"},
    {"名詞-動詞非自立的", "名詞-普通名詞-一般"},
    {"名詞-特殊-助動詞語幹", "形状詞-助動詞語幹"},
    {"名詞-非自立-一般", "名詞-普通名詞-一般"},
    {"名詞-非自立-形容動詞語幹", "形状詞-助動詞語幹"},
    {"名詞-非自立-助動詞語幹", "形状詞-助動詞語幹"},
    {"名詞-非自立-副詞可能", "名詞-普通名詞-副詞可能"},
    {"名詞-副詞可能", "名詞-普通名詞-副詞可能"},
    {"連体詞", "連体詞"},
}};

// Independent verbs that the bundle tag set counts as possibly auxiliary
// (する, 来る, ある), told apart in IPADIC by their conjugation types, which no
// other verb has.
constexpr std::array<std::string_view, 4> kAuxiliaryLikeConjugations = {"サ変・スル", "カ変・来ル", "カ変・クル",
                                                                        "五段・ラ行アル"};
constexpr std::string_view kIndependentVerb = "動詞-自立";
constexpr std::string_view kPossiblyAuxiliaryVerb = "動詞-非自立可能";

// Fields 0-3 are the part of speech; field 4 is the conjugation type, which the verb override
// reads.
constexpr std::size_t kPosFields = 4;

// Joins at most the first four fields with "-" and skips "*"; e.g. {"名詞","固有名詞","人名","姓",…} gives
// "名詞-固有名詞-人名-姓", and {"助動詞","*","*","*"} gives "助動詞". All "*" gives an empty tag, which matches
// no row.
std::string joined_tag(const std::vector<std::string>& fields) {
  std::string tag;
  for (std::size_t i = 0; i < std::min(kPosFields, fields.size()); ++i) {
    if (fields[i] == "*") continue;
    if (!tag.empty()) tag += '-';
    tag += fields[i];
  }
  return tag;
}

// Linear search with exact string comparison over the 69 rows; null when the tag is absent.
const TagPair* find_tag(std::string_view tag) {
  const auto it = std::find_if(kTags.begin(), kTags.end(), [&](const TagPair& p) { return p.ipadic == tag; });
  return it == kTags.end() ? nullptr : &*it;
}

}  // namespace

bool is_ipadic_only_tag(std::string_view tag) {
  const TagPair* pair = find_tag(tag);
  // A tag missing from the table also gives false, as do the rows whose two names are the same.
  return pair != nullptr && pair->ipadic != pair->bundle;
}

std::vector<std::string> bundle_pos_fields_of_ipadic(const std::vector<std::string>& fields) {
  const std::string tag = joined_tag(fields);
  const TagPair* pair = find_tag(tag);
  // An unknown part of speech returns the input exactly, with its original field count.
  if (pair == nullptr) return fields;
  std::string_view bundle = pair->bundle;
  // Applies only when the joined tag is exactly 動詞-自立 and a fifth field exists; e.g.
  // {"動詞","自立","*","*","サ変・スル",…} becomes 動詞-非自立可能 instead of 動詞-一般.
  if (tag == kIndependentVerb && fields.size() > kPosFields &&
      std::find(kAuxiliaryLikeConjugations.begin(), kAuxiliaryLikeConjugations.end(), fields[kPosFields]) !=
          kAuxiliaryLikeConjugations.end()) {
    bundle = kPossiblyAuxiliaryVerb;
  }
  std::vector<std::string> out;
  // The `<=` bound takes the segment after the last dash; e.g. "名詞-普通名詞-一般" gives three fields,
  // and "空白" gives one.
  for (std::size_t start = 0; start <= bundle.size();) {
    std::size_t dash = bundle.find('-', start);
    if (dash == std::string_view::npos) dash = bundle.size();
    out.emplace_back(bundle.substr(start, dash - start));
    start = dash + 1;
  }
  while (out.size() < kPosFields) out.emplace_back("*");
  // Conjugation type and form therefore keep their positions 4 and 5.
  for (std::size_t i = kPosFields; i < fields.size(); ++i) out.push_back(fields[i]);
  return out;
}

}  // namespace variable_extractor
