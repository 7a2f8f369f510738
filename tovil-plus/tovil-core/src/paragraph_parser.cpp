#include "tovil_core/paragraph_parser.h"

#include <algorithm>
#include <set>

#include "halvren/era.h"
#include "halvren/hou_cd.h"
#include "halvren/number_matcher.h"
#include "halvren/pos_notation.h"
#include "halvren/str_util.h"
#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "tovil_core/engine.h"
#include "tovil_core/jbn_text_parser.h"
#include "tovil_core/patterns.h"
#include "tovil_core/pos_key_ops.h"
#include "tovil_core/text_util.h"

namespace tovil_core {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailHss;
using halvren::TibboPosKeyDetailJkgEx;

namespace {

constexpr std::string_view kIdeographicSpace = "\u3000";

// Section codes (see ParagraphParser::enter_section).
constexpr uint8_t kTitleSection = 1;
constexpr uint8_t kContentsSection = 3;
constexpr uint8_t kMainProvisionsSection = 5;
constexpr uint8_t kOwnSupplementarySection = 6;
constexpr uint8_t kAmendingSupplementarySection = 7;
constexpr uint8_t kAppendedTablesSection = 8;
constexpr uint8_t kFormsSection = 9;
constexpr uint8_t kAppendicesSection = 10;

// Era names ("明治", "令和" …) are two characters; a history line opens with one.
constexpr uint64_t kEraNameChars = 2;
// "附　則" and "付　則": the heading of supplementary provisions, the
// ideographic space included; an amending act's name follows it.
constexpr uint64_t kSupplementaryHeadingChars = 3;

// The soz_bunrui letter of each section code.
char section_letter(uint8_t code) {
  static constexpr std::string_view kLetters = "Azpdmhskbyf";
  return code < kLetters.size() ? kLetters[code] : 'A';
}

const std::set<std::string>& era_names() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    for (const halvren::EraDefinition& e : halvren::default_era_definitions()) out.insert(e.kanji_name);
    return out;
  }();
  return names;
}

enum class NumeralClass { None, Kanji, FullWidth, Circled };

NumeralClass numeral_class(char32_t c) {
  static constexpr std::u32string_view kKanji = U"〇一二三四五六七八九十百千";
  if (kKanji.find(c) != std::u32string_view::npos) return NumeralClass::Kanji;
  if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xE4C6 && c <= 0xE51F)) return NumeralClass::FullWidth;
  if ((c >= 0x2460 && c <= 0x2473) || (c >= 0xE591 && c <= 0xE5DF)) return NumeralClass::Circled;
  return NumeralClass::None;
}

uint64_t circled_value(char32_t c) { return c <= 0x2473 ? c - 0x2460 + 1 : c - 0xE591 + 21; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The numbers of a numeral label: (class, values), or none when the label is
// not made of one class of numerals.
std::optional<std::pair<NumeralClass, std::vector<uint64_t>>> read_numeral_label(std::string_view label) {
  NumeralClass cls = NumeralClass::None;
  size_t count = 0;
  uint64_t circled = 0;
  size_t pos = 0;
  while (pos < label.size()) {
    if (starts_with(label.substr(pos), "及び")) break;
    size_t next = pos;
    const char32_t c = kovo::unicode::decode_utf8(label, next);
    if (c == U'・' || c == U'～') break;
    pos = next;
    if (c == U'の' || c == U'ノ' || c == U'乃') continue;
    const NumeralClass k = numeral_class(c);
    if (k == NumeralClass::None || (cls != NumeralClass::None && k != cls)) return std::nullopt;
    if (k == NumeralClass::Circled && count >= 1) return std::nullopt;
    cls = k;
    ++count;
    if (k == NumeralClass::Circled) circled = circled_value(c);
  }
  if (cls == NumeralClass::None) return std::nullopt;
  if (cls == NumeralClass::Circled) return std::make_pair(cls, std::vector<uint64_t>{circled});
  auto nums = halvren::jpn_number_matcher::find_numbers(head_before_separator(label), false);
  if (!nums) return std::nullopt;
  std::vector<uint64_t> values;
  for (const halvren::NumberMatch& m : *nums) values.push_back(static_cast<uint64_t>(m.value));
  return std::make_pair(cls, std::move(values));
}

uint64_t nth(const std::vector<uint64_t>& v, size_t i) { return i < v.size() ? v[i] : 0; }

}  // namespace

std::optional<ParagraphParser> ParagraphParser::create(const std::vector<Jititai>& jititai_list, std::string_view jtt_cd,
                                                       uint8_t style) {
  for (const Jititai& j : jititai_list) {
    if (j.jtt_cd != jtt_cd) continue;
    auto hatsurei = j.hatsurei_parser
                        ? j.hatsurei_parser
                        : std::make_shared<const halvren::HatsureiParser>(build_hatsurei_parser(j.hou_sbt_list));
    return ParagraphParser(std::move(hatsurei), style);
  }
  return std::nullopt;
}

ParagraphParser::ParagraphParser(std::shared_ptr<const halvren::HatsureiParser> hatsurei, uint8_t style)
    : hatsurei_(std::move(hatsurei)) {
  build_order_levels(levels_, style == 1 || style == 3);
}

void ParagraphParser::enter_section(uint8_t code) {
  if (std::find(sections_.begin(), sections_.end(), code) == sections_.end()) sections_.push_back(code);
}

void ParagraphParser::reset() {
  sections_.clear();
  amendment_hou_cd_.clear();
  last_key_.clear();
  prev_article_key_.reset();
  prev_heading_key_.reset();
  bracket_lines_ = 0;
  history_count_ = 0;
  contents_count_ = 0;
  pending_caption_.reset();
  history_mode_ = false;
  contents_mode_ = false;
}

TibboPosKey ParagraphParser::new_key() const {
  TibboPosKey k;
  k.key_type = "h";
  k.soz_bunrui = std::string(1, section_letter(current_section()));
  if (!amendment_hou_cd_.empty()) {
    k.kaisei_fsk_hou_cd = amendment_hou_cd_;
    k.kaisei_fsk_soz_bunrui = "h";
  }
  return k;
}

std::string ParagraphParser::derived_from_last(std::string_view syubetsu, bool drop_detail, int32_t danraku) const {
  TibboPosKey k;
  halvren::parse_pos_key_into(k, last_key_);
  if (!syubetsu.empty()) k.soz_syubetsu = std::string(syubetsu);
  if (drop_detail) k.key_info = halvren::PosKeyDetailNone{};
  k.danraku_info = danraku;
  return halvren::pos_key_to_string(k);
}

void ParagraphParser::assign_keys(std::vector<ParagraphContent>& paragraphs) {
  reset();
  for (size_t i = 0; i < paragraphs.size(); ++i) key_one(paragraphs, i);
}

void ParagraphParser::key_one(std::vector<ParagraphContent>& paragraphs, size_t index) {
  auto* para = std::get_if<TextParagraph>(&paragraphs[index]);
  if (para == nullptr) return;
  TextParagraph& p = *para;
  const std::string_view text = p.text;
  const int32_t space_at = string_util::index_of(text, kIdeographicSpace, 0);

  // Body offset: the body of an article line "第…条　…" starts after its label.
  p.offset = starts_with(text, "第") && space_at > 0 ? static_cast<uint64_t>(space_at) : 0;

  // Set by a heading below: the line is a heading, so it is no numbered
  // provision even when it has an ideographic space.
  bool is_heading_line = false;
  // The line that ends a history is read as an ordinary line, never as a
  // table-of-contents line.
  bool history_just_ended = false;

  // History lines: after the "沿革" heading, each line that opens with an era
  // name is one entry of the history, keyed from the key before them with its
  // place in the history.
  if (history_mode_) {
    ++history_count_;
    if (era_names().count(std::string(halvren::substring_chars(text, 0, kEraNameChars))) != 0) {
      if (index != 0 && !last_key_.empty()) {
        p.poskey = derived_from_last("D20", true, static_cast<int32_t>(history_count_));
      }
      return;
    }
    history_mode_ = false;
    history_count_ = 0;
    history_just_ended = true;
  }
  // Table-of-contents lines: numbered in order after the "目次" heading, up
  // to the entry of the supplementary provisions, which is the last of them.
  if (contents_mode_ && !history_just_ended) {
    ++contents_count_;
    p.poskey += "h:dH30:::0::" + std::to_string(contents_count_) + ":";
    if (text == "附則" || text == "付則") contents_mode_ = false;
    return;
  }
  // Title area: the law's name ("○…") and its first two bracketed lines; the
  // first of those takes the promulgation key when it reads as a promulgation.
  if (current_section() == kTitleSection) {
    if (starts_with(text, "○")) {
      p.poskey += "h:zA10:::0::1:";
      return;
    }
    if (starts_with(text, "〔")) {
      ++bracket_lines_;
      if (bracket_lines_ == 1) {
        auto info = hatsurei_->parse(text);
        if (info && info->status_list.empty()) {
          p.poskey += "h:zB10:::0::1:";
          return;
        }
      }
      if (bracket_lines_ <= 2) p.poskey += "h:zB20:::0::1:";
    }
  }
  // Headings. A caption ("（目的）", "〔…〕") waits for the provision after it
  // to take that provision's key.
  if ((starts_with(text, "〔") && ends_with(text, "〕")) || (starts_with(text, "（") && ends_with(text, "）"))) {
    pending_caption_ = index;
    is_heading_line = true;
  } else if (text == "沿革") {  // the history heading: history lines follow
    if (index != 0 && !last_key_.empty()) {
      p.poskey = derived_from_last("D10", true, 1);
    } else {
      p.poskey += "h:zD10:::0::1:";
    }
    history_mode_ = true;
    is_heading_line = true;
  } else if (ends_with(text, "目次")) {  // the contents heading: contents lines follow
    p.poskey += "h:dH10:::0::1:";
    enter_section(kContentsSection);
    contents_mode_ = true;
    is_heading_line = true;
  } else if (halvren::char_count(text) >= kSupplementaryHeadingChars &&
             (starts_with(text, "附　則") || starts_with(text, "付　則"))) {
    // Supplementary provisions: the law's own ("附　則" alone), or an amending
    // act's, whose name and number follow the heading and give the law code
    // that the keys of its provisions carry.
    if (text == "附　則" || text == "付　則") {
      p.poskey = "h:sO10:::0::1:";
      enter_section(kOwnSupplementarySection);
    } else {
      p.poskey += "h:kO10:";
      auto info = hatsurei_->parse(halvren::skip_chars(text, kSupplementaryHeadingChars));
      if (info && info->status_list.empty()) {
        if (auto code = halvren::build_hou_cd(info->hou_cd_source)) {
          p.poskey += *code;
          amendment_hou_cd_ = *code;
        }
      }
      p.poskey += ":s:0::1:";
      enter_section(kAmendingSupplementarySection);
    }
    // Numbering starts again: nothing after the heading inherits from before it.
    last_key_.clear();
    prev_article_key_.reset();
    prev_heading_key_.reset();
    is_heading_line = true;
  }
  // Numbered provision: the label before the first ideographic space.
  if (!is_heading_line && space_at > 0) {
    numbered_provision(p, halvren::substring_chars(text, 0, static_cast<uint64_t>(space_at)));
  }
  // Free text, for a line still without a key (and no caption waiting): an
  // appended table, form or appendix opens its section; in the provisions, a
  // line without a label is the next paragraph of the provision before it.
  if (p.poskey.empty() && !pending_caption_) {
    struct FreeText {
      const kovo::regex::Regex& (*pattern)();
      const char* bunrui;
      const char* syubetsu;
      uint8_t section;
    };
    static constexpr FreeText kFreeText[] = {{&appended_table_regex, "b", "S10", kAppendedTablesSection},
                                            {&form_regex, "y", "T10", kFormsSection},
                                            {&appendix_regex, "f", "U10", kAppendicesSection}};
    for (const FreeText& f : kFreeText) {
      kovo::regex::Match m;
      if (f.pattern().find(text, 0, m) != kovo::regex::Status::matched || m.begin() != 0) continue;
      enter_section(f.section);
      TibboPosKey k = new_key();
      k.soz_bunrui = f.bunrui;
      k.soz_syubetsu = f.syubetsu;
      k.key_use_kbn = "3";
      k.key_info = halvren::TibboPosKeyDetailSento{std::string(m.group_text(text, 0))};
      k.danraku_info = 1;
      p.poskey = halvren::pos_key_to_string(k);
      break;
    }
    const uint8_t s = current_section();
    const bool in_provisions =
        s == kMainProvisionsSection || s == kOwnSupplementarySection || s == kAmendingSupplementarySection;
    if (p.poskey.empty() && in_provisions && !last_key_.empty()) {
      TibboPosKey k;
      halvren::parse_pos_key_into(k, last_key_);
      p.poskey = derived_from_last("", false, k.danraku_info + 1);
    }
  }
  // The last key is what history and continuation lines derive theirs from.
  if (!p.poskey.empty()) last_key_ = p.poskey;
  // A waiting caption takes the article key of the provision right after it.
  if (index != 0 && pending_caption_ && index == *pending_caption_ + 1) {
    TibboPosKey k = TibboPosKey::from_key(p.poskey);
    auto* caption = std::get_if<TextParagraph>(&paragraphs[*pending_caption_]);
    if (k.key_use_kbn == "2" && caption != nullptr) {
      k.soz_syubetsu = "L10";
      if (auto* d = std::get_if<TibboPosKeyDetailJkgEx>(&k.key_info)) {
        TibboPosKeyDetailJkgEx article;
        article.jkg.jou_oya = d->jkg.jou_oya;
        article.jkg.jou_eda1 = d->jkg.jou_eda1;
        article.jkg.jou_eda2 = d->jkg.jou_eda2;
        article.jkg.jou_eda3 = d->jkg.jou_eda3;
        article.separator_dot = d->separator_dot;
        *d = article;
      }
      k.danraku_info = 1;
      caption->poskey = halvren::pos_key_to_string(k);
    }
    pending_caption_.reset();
  }
}

bool ParagraphParser::numbered_provision(TextParagraph& p, std::string_view label) {
  std::optional<halvren::TibboPosKeyDetail> detail;
  // Position notation (第三条, 第二章 …) from the first character.
  if (halvren::pos_jkg_hss_parser::parse(levels_, label) && levels_.match_start == 0) {
    detail = levels_.match_detail;
  }
  // Otherwise numerals of one class (二, ２, ①).
  if (!detail) {
    if (auto read = read_numeral_label(label)) {
      TibboPosKeyDetailJkgEx d;
      const auto& [cls, values] = *read;
      if (cls == NumeralClass::Kanji) {
        d.jkg.gou_oya = nth(values, 0);
        d.jkg.gou_eda1 = nth(values, 1);
        d.jkg.gou_eda2 = nth(values, 2);
      } else {
        d.jkg.kou_oya = nth(values, 0);
        if (cls == NumeralClass::FullWidth) d.jkg.kou_eda = nth(values, 1);
      }
      if (!values.empty()) detail = d;
    }
  }
  // Otherwise list markers (イ, （１）, （i）, …).
  if (!detail) {
    halvren::OrderMatcherSet* sets[4] = {&levels_.level1, &levels_.level2, &levels_.level3, &levels_.level4};
    for (int k = 0; k < 4 && !detail; ++k) {
      halvren::TibboOrder* o = sets[k]->match_at(label, 0);
      if (o == nullptr) continue;
      TibboPosKeyDetailJkgEx d;
      uint64_t* slots[4] = {&d.gou_saibun1, &d.gou_saibun2, &d.gou_saibun3, &d.gou_saibun4};
      *slots[k] = o->value();
      detail = d;
    }
  }
  if (!detail) return false;

  // A provision in the title area or the contents opens the main provisions.
  const uint8_t s = current_section();
  if (s >= kTitleSection && s < kMainProvisionsSection) enter_section(kMainProvisionsSection);
  TibboPosKey k = new_key();
  if (auto* h = std::get_if<TibboPosKeyDetailHss>(&*detail)) {
    k.key_use_kbn = "1";
    k.soz_syubetsu = std::string(halvren::key_use_kbn_code(hss_detail_depth(*h)));
    const bool part_only = h->syou_oya == 0 && h->setsu_oya == 0 && h->kan_oya == 0 && h->moku_oya == 0;
    if (!part_only && prev_heading_key_) {
      if (const auto* ref = std::get_if<TibboPosKeyDetailHss>(&prev_heading_key_->key_info)) {
        inherit_hss_upper_parts(*h, *ref);
      }
    }
  } else if (auto* j = std::get_if<TibboPosKeyDetailJkgEx>(&*detail)) {
    k.key_use_kbn = "2";
    const bool below_article = j->jkg.kou_oya != 0 || j->jkg.gou_oya != 0 || j->gou_saibun1 != 0 ||
                               j->gou_saibun2 != 0 || j->gou_saibun3 != 0 || j->gou_saibun4 != 0;
    if (below_article) {
      k.soz_syubetsu = "L30";
      if (prev_article_key_) {
        if (const auto* ref = std::get_if<TibboPosKeyDetailJkgEx>(&prev_article_key_->key_info)) {
          inherit_jkg_upper_parts(*j, *ref);
        }
      }
    } else {
      k.soz_syubetsu = "L20";
      j->jkg.kou_oya = 1;
    }
  } else {
    return false;
  }
  k.key_info = *detail;
  k.danraku_info = 1;
  p.poskey = halvren::pos_key_to_string(k);
  if (k.key_use_kbn == "1") prev_heading_key_ = k;
  if (k.key_use_kbn == "2") prev_article_key_ = k;
  return true;
}

}  // namespace tovil_core
