// Feeds arbitrary text (made valid UTF-8 first, as every caller's text is)
// to the key parser, the numeral, date and promulgation readers, the
// notation parser and every list-marker order at every position. None may
// crash or hang; a key that parsed Ok must format and parse back the same,
// and a promulgation read at an era name of the whole text must equal the
// one read from that stretch alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvren/hatsurei_parser.h"
#include "halvren/number_format.h"
#include "halvren/pos_notation.h"
#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace {

halvren::OrderLevels make_levels() {
  using namespace halvren;
  OrderLevels levels;
  std::vector<OrderMatcher> l1, l2, l3;
  l1.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderIrohaKata>(), char_form::kAny, bracket::kNone,
                                          CaseFilter::Unset));
  l2.push_back(OrderMatcher::from_bracket(std::make_unique<VelkQeltOrderKakkoNumber>(), char_form::kAny,
                                          bracket::kParen, CaseFilter::Either));
  l2.push_back(OrderMatcher::from_char_list(std::make_unique<VelkQeltOrderNumber>(), std::nullopt,
                                            {bracket::kParen, bracket::kFullParen}, CaseFilter::Unset));
  l3.push_back(OrderMatcher::from_char_list(std::make_unique<TibboOrderRoman>(), std::nullopt,
                                            {bracket::kParen, bracket::kFullParen}, CaseFilter::Unset));
  levels.set_level1(std::move(l1));
  levels.set_level2(std::move(l2));
  levels.set_level3(std::move(l3));
  return levels;
}

bool same_reading(const std::optional<halvren::HatsureiInfo>& a, const std::optional<halvren::HatsureiInfo>& b) {
  if (!a || !b) return !a && !b;
  return a->status_list == b->status_list && a->hou_cd_source == b->hou_cd_source &&
         a->sbt_code_list == b->sbt_code_list && a->char_start == b->char_start && a->char_len == b->char_len;
}

// parse_at at the first era names, to the end and to the first brackets and
// full stops after each, against parse() of the stretch with ／ read as 、.
void check_parse_at(const halvren::HatsureiParser& parser, const std::string& text) {
  const halvren::DatedText dated(text);
  const std::vector<char32_t>& cps = dated.cps;
  int places = 0;
  for (uint64_t at = 0; at + 1 < cps.size() && places < 16; ++at) {
    const std::u32string_view two(cps.data() + at, 2);
    if (two != U"平成" && two != U"令和" && two != U"昭和" && two != U"明治" && two != U"大正") continue;
    ++places;
    std::vector<uint64_t> ends = {cps.size()};
    for (uint64_t e = at; e < cps.size() && ends.size() < 8; ++e) {
      if (cps[e] == U'）' || cps[e] == U')' || cps[e] == U'。') ends.push_back(e);
    }
    for (uint64_t end : ends) {
      for (bool slash : {false, true}) {
        std::string stretch = text.substr(dated.starts[at], dated.starts[end] - dated.starts[at]);
        for (size_t q = 0; slash && (q = stretch.find("／", q)) != std::string::npos; q += 3) {
          stretch.replace(q, 3, "、");
        }
        if (!same_reading(parser.parse_at(dated, at, end, slash), parser.parse(stretch))) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text = kovo::unicode::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data), size));

  halvren::TibboPosKey key = halvren::TibboPosKey::from_key(text);
  if (key.status == halvren::PosKeyStatus::Ok) {
    std::string formatted = halvren::pos_key_to_string(key);
    halvren::TibboPosKey again = halvren::TibboPosKey::from_key(formatted);
    if (again.status != halvren::PosKeyStatus::Ok || halvren::pos_key_to_string(again) != formatted) std::abort();
  }
  halvren::jpn_number_matcher::parse_number(text);
  halvren::replace_japanese_numerals(text, halvren::NumberKind::Kansuji);
  halvren::normalize_number_text(text);
  halvren::to_half_width(text, true);

  static const halvren::HatsureiParser parser(
      {{"法律", "12345"}, {"政令", "23456"}, {"・令", "34567"}, {"内閣府、総務省令", "45678"}, {"第一種規則", "56789"}});
  if (auto info = parser.parse(text)) halvren::build_hou_cd(info->hou_cd_source);
  check_parse_at(parser, text);

  halvren::OrderLevels levels = make_levels();
  halvren::pos_jkg_hss_parser::parse(levels, text);
  for (uint8_t depth : {uint8_t{0}, uint8_t{2}, uint8_t{7}}) {
    if (halvren::parse_pos_notation(levels, text, depth, 5 - depth % 5)) {
      if (levels.match_linked_length > levels.match_length) __builtin_trap();
    }
    halvren::match_item_markers(text, depth, levels, depth);
  }

  halvren::TibboOrderAlphabet alphabet;
  halvren::TibboOrderGojuonKata gojuon;
  halvren::VelkQeltOrderKakkoGojuonKata kakko;
  uint64_t n = halvren::char_count(text);
  for (uint64_t i = 0; i <= n && i < 512; ++i) {
    alphabet.match_at(text, i);
    gojuon.match_at(text, i);
    kakko.match_at(text, i);
    levels.level3.match_at(text, i);
  }
  return 0;
}
