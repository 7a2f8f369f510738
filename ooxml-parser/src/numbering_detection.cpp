// Detection of the numbering a text starts with: three quick stages written
// as code, then the pattern table chosen by the first character.
#include <array>
#include <span>

#include "circled_numbers.h"
#include "kovo_unicode/utf.h"
#include "numbering_detection.h"

namespace ooxml_parser {

namespace {

using kovo::unicode::decode_utf8;
using kovo::unicode::is_white_space;
using NT = NumberingType;

constexpr uint32_t kNoValue = UINT32_MAX;

// Returns 0 for an empty string, so callers can compare the result against any character without
// checking for emptiness first.
char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  size_t pos = 0;
  return decode_utf8(s, pos);
}

// Code point at byte pos; `next` receives the byte after it. 0 at the end.
char32_t char_at(std::string_view s, size_t pos, size_t& next) {
  if (pos >= s.size()) {
    next = pos;
    return 0;
  }
  next = pos;
  return decode_utf8(s, next);
}

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }
// Must follow a true is_digit test: anything above '9' is taken as a full-width digit, so '７'
// gives 7.
uint32_t digit_value(char32_t c) { return c <= U'9' ? c - U'0' : c - U'０'; }
// Gives the position in the list plus one, so 一 is 1 and 九 is 9; there is no zero digit.
std::optional<uint32_t> kanji_digit(char32_t c) {
  static constexpr std::u32string_view kDigits = U"一二三四五六七八九";
  const size_t i = kDigits.find(c);
  if (i == std::u32string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(i + 1);
}
// 十 and 百 count as numeral characters but have no digit value of their own; kanji_numeral_value
// gives them their multiplier.
bool is_kanji_numeral(char32_t c) { return kanji_digit(c) || c == U'十' || c == U'百'; }
bool is_heading_space(char32_t c) { return c == U'\t' || c == U' ' || c == U'\u3000' || c == U'\u00A0'; }
bool is_open_paren(char32_t c) { return c == U'(' || c == U'（'; }
bool is_close_paren(char32_t c) { return c == U')' || c == U'）'; }
bool is_katakana_letter(char32_t c) { return (c >= 0x30A2 && c <= 0x30F3) || (c >= 0xFF71 && c <= 0xFF9D); }
bool is_latin_lower(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'ａ' && c <= U'ｚ'); }
bool is_latin_upper(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'Ａ' && c <= U'Ｚ'); }

// Maps a to 1 through z to 26, case-insensitive, in both half-width and full-width forms.
std::optional<uint32_t> letter_value(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - U'a' + 1;
  if (c >= U'A' && c <= U'Z') return c - U'A' + 1;
  if (c >= U'ａ' && c <= U'ｚ') return c - U'ａ' + 1;
  if (c >= U'Ａ' && c <= U'Ｚ') return c - U'Ａ' + 1;
  return std::nullopt;
}

// Half-width and full-width digits may be mixed, so "１2" gives 12. The limit is checked after
// every digit, so v stays far below the uint32_t range, and any value above 65535 is rejected like
// a non-digit.
std::optional<uint32_t> decimal_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = decode_utf8(s, pos);
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + digit_value(c);
    if (v > 65535) return std::nullopt;
  }
  return v;
}

std::optional<uint32_t> roman_value(std::string_view s) {
  std::vector<uint32_t> values;
  for (size_t pos = 0; pos < s.size();) {
    char32_t c = decode_utf8(s, pos);
    if (c >= U'Ａ' && c <= U'Ｚ') c = c - U'Ａ' + U'A';
    if (c >= U'ａ' && c <= U'ｚ') c = c - U'ａ' + U'a';
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    uint32_t v = 0;
    switch (c) {
      case U'I': v = 1; break;
      case U'V': v = 5; break;
      case U'X': v = 10; break;
      case U'L': v = 50; break;
      case U'C': v = 100; break;
      case U'D': v = 500; break;
      case U'M': v = 1000; break;
      default: return std::nullopt;
    }
    values.push_back(v);
  }
  if (values.empty()) return std::nullopt;
  int64_t total = 0;
  uint32_t largest = 0;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (*it < largest) {
      total -= *it;
    } else {
      total += *it;
      largest = *it;
    }
  }
  if (total < 0 || total > 65535) return std::nullopt;
  return static_cast<uint32_t>(total);
}

// d collects the pending digits. Each 十 or 百 multiplies the pending digit, using 1 when there is
// none or when it is 一, and moves the product into t. For "二十三": 二 sets d to 2, 十 adds 20 to t, 三
// sets d to 3, giving 23. "百五" gives 105.
std::optional<uint32_t> kanji_numeral_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint32_t d = 0, t = 0;
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = decode_utf8(s, pos);
    if (auto k = kanji_digit(c)) {
      d += *k;
    } else if (c == U'十' || c == U'百') {
      t += (d <= 1 ? 1 : d) * (c == U'十' ? 10 : 100);
      d = 0;
    } else {
      return std::nullopt;
    }
    if (d > 65535 || t > 65535) return std::nullopt;
  }
  if (t + d > 65535) return std::nullopt;
  return t + d;
}

// A failed parse becomes 0. The parsers in this file cap their values at 65535, so the cast keeps
// those values whole.
uint16_t or_zero(std::optional<uint32_t> v) { return v ? static_cast<uint16_t>(*v) : 0; }

std::string_view before_first_of(std::string_view s, std::string_view stops) {
  const size_t i = s.find_first_of(stops);
  return i == std::string_view::npos ? s : s.substr(0, i);
}

// Returns at least one piece and keeps empty ones: "5--2" gives "5", "", "2", and "" gives a
// single empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    const size_t i = s.find(sep, from);
    out.push_back(s.substr(from, i == std::string_view::npos ? std::string_view::npos : i - from));
    if (i == std::string_view::npos) break;
    from = i + 1;
  }
  return out;
}

// Pieces that fail to parse are dropped rather than kept as zero, so "5-x-2" gives {5, 2}.
std::vector<uint16_t> decimal_parts(std::string_view s) {
  std::vector<uint16_t> out;
  for (std::string_view piece : split(s, '-')) {
    if (auto v = decimal_value(piece)) out.push_back(static_cast<uint16_t>(*v));
  }
  return out;
}

std::vector<uint16_t> kanji_parts(std::string_view s) {
  std::vector<uint16_t> out;
  for (std::string_view piece : split(s, '-')) {
    if (auto v = kanji_numeral_value(piece)) out.push_back(static_cast<uint16_t>(*v));
  }
  return out;
}

// These range tests rely on the declaration order of NumberingType; reordering the enum changes
// which types they accept.
bool is_paren_type(NT t) {
  return t == NT::ParenDecimal || (t >= NT::ParenRepeatedLowerLetter && t <= NT::ParenIroha);
}
bool is_trailing_type(NT t) { return t >= NT::ParenLowerRomanTrailing && t <= NT::ParenDecimalTrailing; }
bool is_dotted_type(NT t) { return t >= NT::ParagraphLevel1 && t <= NT::ParagraphLevel7; }

// Besides white space, this also skips the zero-width space and the byte-order mark, which can sit
// invisibly at the start of paragraph text.
std::string_view skip_leading_blank(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    const char32_t c = decode_utf8(text, next);
    if (!is_white_space(c) && c != 0x200B && c != 0xFEFF) break;
    pos = next;
  }
  return text.substr(pos);
}

// Heading spaces are limited to tab, space, ideographic space and no-break space. This is a
// narrower set than is_white_space, so a line break ends the skip.
size_t skip_heading_spaces(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    size_t next = pos;
    if (!is_heading_space(decode_utf8(s, next))) break;
    pos = next;
  }
  return pos;
}

// A heading followed by one of these words is read as a cross-reference or range, such as 第3条から or
// 第5条の2. The heading tests then reject it, which leaves branch and range forms to the pattern
// table.
bool is_reference_continuation(std::string_view rest) {
  static constexpr std::array<std::string_view, 15> kStarts = {
      "の", "から", "ないし", "〜", "～", "―", "－", "-", "、", ",", "，", "及び", "および", "並びに", "ならびに"};
  for (std::string_view s : kStarts) {
    if (rest.substr(0, s.size()) == s) return true;
  }
  return false;
}

// Steps shared by the heading quick test and the blank-label heading test:
// 第, the number token, the suffix, and the continuation check. Returns the
// byte offset just after the suffix.
struct HeadingParts {
  std::string_view token;
  NT type = NT::Jou;
  size_t after_suffix = 0;
  // A value equal to the string size means nothing follows the heading.
  size_t rest = 0;  // after the suffix and its heading spaces
};

// Accepts 第, optional heading spaces, then a run of half-width or full-width digits or kanji
// numerals, then optional spaces and one of five suffix characters. all_digits chooses between the
// decimal type and the Kanji type. For "第 12 条（目的）" the token is "12", the type is Jou, and rest
// points at "（".
std::optional<HeadingParts> heading_parts(std::string_view s) {
  size_t pos = 0;
  if (char_at(s, 0, pos) != U'第') return std::nullopt;
  pos = skip_heading_spaces(s, pos);
  const size_t token_start = pos;
  bool all_digits = true;
  while (pos < s.size()) {
    size_t next = pos;
    const char32_t c = decode_utf8(s, next);
    if (!is_digit(c) && !is_kanji_numeral(c)) break;
    if (!is_digit(c)) all_digits = false;
    pos = next;
  }
  // A heading needs a number token, so 第 followed directly by a suffix is rejected.
  if (pos == token_start) return std::nullopt;
  HeadingParts h;
  h.token = s.substr(token_start, pos - token_start);
  pos = skip_heading_spaces(s, pos);
  size_t next = pos;
  switch (char_at(s, pos, next)) {
    case U'条': h.type = all_digits ? NT::Jou : NT::JouKanji; break;
    case U'章': h.type = all_digits ? NT::Shou : NT::ShouKanji; break;
    case U'節': h.type = all_digits ? NT::Setu : NT::SetuKanji; break;
    case U'款': h.type = all_digits ? NT::Kou : NT::KouKanji; break;
    case U'目': h.type = all_digits ? NT::Moku : NT::MokuKanji; break;
    default: return std::nullopt;
  }
  h.after_suffix = next;
  h.rest = skip_heading_spaces(s, next);
  if (is_reference_continuation(s.substr(h.rest))) return std::nullopt;
  return h;
}

// The token is used as it is written: for "十二" the number becomes 12 and the marker becomes "第十二条"
// by way of format_marker_text.
NumberingDetection heading_result(const HeadingParts& h) {
  NumberingDetection d;
  d.numbering_type = h.type;
  d.text = std::string(h.token);
  d.marker_text = format_marker_text(h.type, h.token);
  d.number = numbering_value(h.type, h.token);
  d.article_number_parts = collect_article_number_parts(h.type, h.token);
  return d;
}

// Matches a paren-wrapped run of digits at the start, such as "(12)" or "（１２）"; half-width and
// full-width parens may be mixed. text keeps the digits as written, while the marker always uses
// half-width parens. Nothing after the close paren is inspected.
std::optional<NumberingDetection> paren_decimal_quick(std::string_view s) {
  size_t pos = 0;
  if (!is_open_paren(char_at(s, 0, pos))) return std::nullopt;
  const size_t digits_start = pos;
  size_t next = pos;
  if (!is_digit(char_at(s, pos, next))) return std::nullopt;
  while (pos < s.size()) {
    next = pos;
    const char32_t c = decode_utf8(s, next);
    if (!is_digit(c)) break;
    pos = next;
  }
  if (pos >= s.size() || !is_close_paren(char_at(s, pos, next))) return std::nullopt;
  NumberingDetection d;
  d.numbering_type = NT::ParenDecimal;
  d.text = std::string(s.substr(digits_start, pos - digits_start));
  d.marker_text = "(" + d.text + ")";
  d.number = or_zero(decimal_value(d.text));
  return d;
}

// After the heading and its spaces, the next character must be white space or one of the listed
// punctuation marks. "第3条（目的）" and a heading standing alone both pass, but "第3条 本文" fails because
// rest already points at 本.
std::optional<NumberingDetection> heading_quick(std::string_view s) {
  auto h = heading_parts(s);
  if (!h) return std::nullopt;
  if (h->rest < s.size()) {
    size_t next = 0;
    const char32_t c = char_at(s, h->rest, next);
    static constexpr std::u32string_view kAllowed = U"(,.:[（，．：［、。「【";
    if (!is_white_space(c) && kAllowed.find(c) == std::u32string_view::npos) return std::nullopt;
  }
  return heading_result(*h);
}

size_t skip_digits(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    size_t next = pos;
    if (!is_digit(decode_utf8(s, next))) break;
    pos = next;
  }
  return pos;
}

// Used only on list label text. Each dot directly followed by a digit starts another level:
// "1.2.3" has two dots and gives ParagraphLevel2. A dot with no digit after it ends the number, so
// "3." has no dots, gives ParagraphDecimal, and has the marker "3.".
std::optional<NumberingDetection> label_dotted_number(std::string_view s) {
  size_t next = 0;
  if (!is_digit(char_at(s, 0, next))) return std::nullopt;
  size_t pos = skip_digits(s, 0);
  uint32_t dots = 0;
  while (pos < s.size()) {
    size_t after_dot = pos;
    const char32_t c = char_at(s, pos, after_dot);
    if (c != U'.' && c != U'．') break;
    size_t after_digit = after_dot;
    if (!is_digit(char_at(s, after_dot, after_digit))) break;
    // An eighth dotted group rejects the whole label instead of cutting it short, because the
    // dotted types stop at ParagraphLevel7.
    if (dots == 7) return std::nullopt;
    ++dots;
    pos = skip_digits(s, after_dot);
  }
  const std::string_view number = s.substr(0, pos);
  const std::string_view rest = s.substr(pos);
  if (!rest.empty()) {
    // A number followed by a close paren, such as "1)", is rejected here; after this, only blank,
    // zero-width characters, commas and periods may follow the number.
    if (is_close_paren(first_char(rest))) return std::nullopt;
    for (size_t i = 0; i < rest.size();) {
      const char32_t c = decode_utf8(rest, i);
      if (!is_white_space(c) && c != 0x200B && c != 0xFEFF && c != U',' && c != U'.' && c != U'，' && c != U'．') {
        return std::nullopt;
      }
    }
  }
  NumberingDetection d;
  d.text = std::string(number);
  if (dots == 0) {
    d.numbering_type = NT::ParagraphDecimal;
    d.marker_text = d.text;
    const char32_t c = first_char(rest);
    if (c == U'.' || c == U'．') {
      size_t end = 0;
      decode_utf8(rest, end);
      d.marker_text += rest.substr(0, end);
    }
  } else {
    // Relies on ParagraphLevel1 through ParagraphLevel7 being declared consecutively: one dot
    // gives Level1 and seven dots give Level7.
    d.numbering_type = static_cast<NT>(static_cast<int>(NT::ParagraphLevel1) + dots - 1);
    d.marker_text = d.text;
  }
  d.number = numbering_value(d.numbering_type, d.text);
  return d;
}

// A group that did not match, or that holds only white space, gives nullopt, so optional parts of
// a pattern simply disappear.
std::optional<std::string> trimmed_group_text(const kovo::regex::Match& m, std::string_view subject, size_t group) {
  auto g = m.group_opt(subject, group);
  if (!g) return std::nullopt;
  const std::string_view t = kovo::unicode::trim_white_space(*g);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Splits on の and appends each trimmed non-empty piece after a '-'. With base "5" and branches
// "2の3", base becomes "5-2-3". Empty pieces are skipped, and a trailing の ends the loop once from
// reaches the size.
void append_branches(std::string& base, std::string_view branches) {
  size_t from = 0;
  while (from <= branches.size()) {
    const size_t i = branches.find("の", from);
    const std::string_view piece =
        kovo::unicode::trim_white_space(branches.substr(from, i == std::string_view::npos ? std::string_view::npos : i - from));
    if (!piece.empty()) {
      base += '-';
      base += piece;
    }
    if (i == std::string_view::npos) break;
    from = i + std::string_view("の").size();
  }
}

std::optional<std::string> article_number_text(const kovo::regex::Match& m, std::string_view s, size_t i, size_t j) {
  auto base = trimmed_group_text(m, s, i);
  if (!base) return std::nullopt;
  if (auto branches = trimmed_group_text(m, s, j)) append_branches(*base, *branches);
  return base;
}

// ArticleBranch needs both groups. ArticleRange takes the first article from groups 1 and 2, and
// the end from the first of the pairs 3–4, 5–6 and 7–8 that has a base group. The two are joined
// with '~', as in "5-2~7".
std::optional<std::string> number_text(NumberTextRule rule, const kovo::regex::Match& m, std::string_view s) {
  switch (rule) {
    case NumberTextRule::Group1:
      return trimmed_group_text(m, s, 1);
    case NumberTextRule::ArticleBranch: {
      auto base = trimmed_group_text(m, s, 1);
      auto branches = trimmed_group_text(m, s, 2);
      if (!base || !branches) return std::nullopt;
      append_branches(*base, *branches);
      return base;
    }
    case NumberTextRule::ArticleRange: {
      auto first = article_number_text(m, s, 1, 2);
      if (!first) return std::nullopt;
      auto last = article_number_text(m, s, 3, 4);
      if (!last) last = article_number_text(m, s, 5, 6);
      if (!last) last = article_number_text(m, s, 7, 8);
      if (!last) return std::nullopt;
      return *first + "~" + *last;
    }
  }
  return std::nullopt;
}

// Dereferences table.measurement without a check; detect_numbering ensures it is set before
// pattern_stage runs.
bool matches_measurement(const PatternTable& table, std::string_view text) {
  kovo::regex::Match m;
  return match_pattern(*table.measurement, text, "measurement pattern", m) == PatternMatch::Matched;
}

bool starts_with_word(std::string_view s, std::string_view a, std::string_view b) {
  return s.starts_with(a) || s.starts_with(b);
}

// Needs a second character after the open paren, and it must be a digit, a Latin letter or
// katakana. Otherwise no paren pattern is tried at all, so "(注)" gets no candidates.
bool paren_marker_plausible(std::string_view s) {
  size_t pos = 0;
  char_at(s, 0, pos);
  if (pos >= s.size()) return false;
  size_t next = 0;
  const char32_t c = char_at(s, pos, next);
  return is_digit(c) || is_latin_lower(c) || is_latin_upper(c) || is_katakana_letter(c);
}

// Candidate positions in the pattern table, chosen by the first character.
std::span<const uint8_t> candidates_for(std::string_view s) {
  static constexpr uint8_t kKanjiNumber[] = {16};
  static constexpr uint8_t kDai[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr uint8_t kArticle[] = {17, 18, 44, 51};
  static constexpr uint8_t kChapter[] = {19, 20};
  static constexpr uint8_t kSection[] = {21, 22};
  static constexpr uint8_t kDigit[] = {23, 24, 25, 26, 27, 28, 29, 30, 45};
  static constexpr uint8_t kParen[] = {31, 33, 34, 35, 36, 37, 38};
  static constexpr uint8_t kCircled[] = {32};
  static constexpr uint8_t kLowerRomanLetter[] = {39, 42, 46, 50};
  static constexpr uint8_t kLowerLetter[] = {42, 50};
  static constexpr uint8_t kUpperRomanLetter[] = {43, 44, 47, 51};
  static constexpr uint8_t kUpperLetter[] = {44, 51};
  static constexpr uint8_t kKatakana[] = {40, 41, 48, 49};
  const char32_t c = first_char(s);
  if (is_kanji_numeral(c)) return kKanjiNumber;
  if (c == U'第') return kDai;
  if (starts_with_word(s, "Article", "ARTICLE")) return kArticle;
  if (starts_with_word(s, "Chapter", "CHAPTER")) return kChapter;
  if (starts_with_word(s, "Section", "SECTION")) return kSection;
  if (is_digit(c)) return kDigit;
  // An empty span means no pattern is tried, and the pattern stage returns nullopt.
  if (is_open_paren(c)) return paren_marker_plausible(s) ? std::span<const uint8_t>(kParen) : std::span<const uint8_t>();
  if (circled_value(c)) return kCircled;
  if ((c >= U'i' && c <= U'x') || (c >= U'ｉ' && c <= U'ｘ')) return kLowerRomanLetter;
  if (is_latin_lower(c)) return kLowerLetter;
  if ((c >= U'I' && c <= U'X') || (c >= U'Ｉ' && c <= U'Ｘ')) return kUpperRomanLetter;
  if (is_latin_upper(c)) return kUpperLetter;
  if (is_katakana_letter(c)) return kKatakana;
  return {};
}

bool is_aiueo_a(char32_t g) { return g == U'ア' || g == U'ｱ'; }

// Rejects a match based on earlier paragraphs. "(i)" is refused as roman right after lower letter
// 8 (h), since it is then the ninth letter. An aiueo item needs ア unless a sequence has already
// started, and a letter outside the aiueo order is refused. イ is refused as iroha once an aiueo
// sequence has started. A bare letter other than a is accepted only right after its predecessor,
// so "c" needs a previous "b".
bool context_allows(NT type, const kovo::regex::Match& m, std::string_view s, const MarkerContext& ctx) {
  const std::string_view g1 = m.group_text(s, 1);
  // g is the first character of group 1, and is absent when group 1 did not match or is empty.
  const std::optional<char32_t> g = m.matched(1) && !g1.empty() ? std::optional<char32_t>(first_char(g1)) : std::nullopt;
  switch (type) {
    case NT::ParenLowerRoman:
      return !(ctx.lower_letter == 8 && (g1 == "i" || g1 == "ｉ"));
    case NT::ParenAiueo:
    case NT::ParenAiueoTrailing:
    case NT::BareAiueo:
      if (!g) return true;
      if (!aiueo_index(*g)) return false;
      return ctx.aiueo_started || is_aiueo_a(*g);
    case NT::ParenIroha:
    case NT::ParenIrohaTrailing:
    case NT::BareIroha:
      return !(g && (*g == U'イ' || *g == U'ｲ') && ctx.aiueo_started);
    case NT::JapaneseKanjiNumber:
      // Items from 十 on: a word such as 十分 or 百貨店 starts with the same
      // characters, so the number must stand apart from the text after it.
      if (g && !kanji_digit(*g)) return m.matched(3) || !m.group_text(s, 2).empty();
      return true;
    case NT::BareLowerLetter:
    case NT::BareUpperLetter: {
      const auto v = g ? letter_value(*g) : std::nullopt;
      if (!v) return false;
      if (*v < 2) return true;
      const auto& previous = type == NT::BareLowerLetter ? ctx.lower_letter : ctx.upper_letter;
      return previous && *previous == *v - 1;
    }
    default:
      return true;
  }
}

// Zero-width space and byte-order mark count as blank here, the same as in skip_leading_blank.
bool only_blank_after(std::string_view rest) {
  for (size_t i = 0; i < rest.size();) {
    const char32_t c = decode_utf8(rest, i);
    if (!is_white_space(c) && c != 0xFEFF && c != 0x200B) return false;
  }
  return true;
}

// A ParagraphLevel1 match outside a list label is refused when the measurement pattern matches the
// text. ParagraphDecimal is refused before a close paren. In body text it is also refused on a
// measurement match, or when only blank follows the match, so a paragraph holding just "3" gets no
// numbering.
bool acceptance_allows(const PatternTable& table, NT type, const kovo::regex::Match& m, std::string_view s,
                       bool is_list_label) {
  const std::string_view after = s.substr(m.end());
  if (type == NT::ParagraphLevel1 && !is_list_label) return !matches_measurement(table, s);
  if (type != NT::ParagraphDecimal) return true;
  if (!after.empty() && is_close_paren(first_char(after))) return false;
  if (is_list_label) return true;
  if (matches_measurement(table, s)) return false;
  return !only_blank_after(after);
}

// Records what later context_allows checks need. Any ア item marks the aiueo sequence as started,
// and nothing here clears it. The letter types store their number, which the next bare letter must
// exceed by one.
void update_context(const NumberingDetection& d, MarkerContext& ctx) {
  switch (d.numbering_type) {
    case NT::ParenAiueo:
    case NT::ParenAiueoTrailing:
    case NT::BareAiueo:
      if (is_aiueo_a(first_char(d.text))) ctx.aiueo_started = true;
      break;
    case NT::ParenRepeatedLowerLetter:
    case NT::BareLowerLetter:
      ctx.lower_letter = d.number;
      break;
    case NT::ParenRepeatedUpperLetter:
    case NT::BareUpperLetter:
      ctx.upper_letter = d.number;
      break;
    default:
      break;
  }
}

// Each candidate must match, pass the context check, yield number text and pass acceptance. The
// first one that does all four wins, and only the winner updates ctx.
std::optional<NumberingDetection> pattern_stage(const PatternTable& table, std::string_view s, MarkerContext& ctx,
                                                bool is_list_label) {
  kovo::regex::Match m;
  for (uint8_t position : candidates_for(s)) {
    const NumberingPattern& entry = table.entries[position];
    if (match_pattern(entry.pattern, s, entry.name, m) != PatternMatch::Matched) continue;
    const NT type = entry.numbering_type;
    if (!context_allows(type, m, s, ctx)) continue;
    auto text = number_text(entry.number_text_rule, m, s);
    if (!text) continue;
    if (!acceptance_allows(table, type, m, s, is_list_label)) continue;

    NumberingDetection d;
    d.numbering_type = type;
    d.text = std::move(*text);
    d.article_number_parts = collect_article_number_parts(type, d.text);
    // Only ArticleRange produces '~'. For article types the end parts are parsed, and the marker
    // then becomes the whole trimmed match, because format_marker_text cannot express a range.
    const size_t tilde = d.text.find('~');
    if (tilde != std::string::npos) {
      const std::string_view end = std::string_view(d.text).substr(tilde + 1);
      if (type == NT::Jou || type == NT::JouBranch) d.article_range_end_parts = decimal_parts(end);
      if (type == NT::JouKanji || type == NT::JouKanjiBranch) d.article_range_end_parts = kanji_parts(end);
    }
    if (!d.article_range_end_parts.empty()) {
      d.marker_text = std::string(kovo::unicode::trim_white_space(m.group_text(s, 0)));
    } else if (type == NT::ParagraphDecimal) {
      const std::string_view g2 = m.group_text(s, 2);
      d.marker_text = d.text;
      // The marker gets the period only when group 2 is exactly a half-width or full-width dot.
      if (m.matched(2) && (g2 == "." || g2 == "．")) d.marker_text += g2;
    } else {
      d.marker_text = format_marker_text(type, d.text);
    }
    d.number = numbering_value(type, d.text);
    update_context(d, ctx);
    return d;
  }
  return std::nullopt;
}

}  // namespace

char32_t to_fullwidth_katakana(char32_t c) {
  // Half-width katakana in U+FF66..U+FF9D, mapped to their full-width letters.
  static constexpr std::u32string_view kWide =
      U"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
  if (c == 0xFF66) return U'ヲ';
  // Only U+FF66 and U+FF71..U+FF9D are mapped; code points U+FF67..U+FF70 come back unchanged,
  // even though kWide holds entries for them.
  if (c >= 0xFF71 && c <= 0xFF9D) return kWide[c - 0xFF66];
  return c;
}

// Returns a 0-based position after widening half-width letters, so ア gives 0 and カ gives 5.
std::optional<uint32_t> aiueo_index(char32_t letter) {
  static constexpr std::u32string_view kOrder =
      U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";
  const size_t i = kOrder.find(to_fullwidth_katakana(letter));
  if (i == std::u32string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(i);
}

// Returns a 0-based position in iroha order after widening half-width letters: イ gives 0 and ロ
// gives 1.
std::optional<uint32_t> iroha_index(char32_t letter) {
  static constexpr std::u32string_view kOrder =
      U"イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス";
  const size_t i = kOrder.find(to_fullwidth_katakana(letter));
  if (i == std::u32string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(i);
}

bool is_aiueo_type(NT t) { return t == NT::ParenAiueo || t == NT::ParenAiueoTrailing || t == NT::BareAiueo; }
bool is_iroha_type(NT t) { return t == NT::ParenIroha || t == NT::ParenIrohaTrailing || t == NT::BareIroha; }

// Any parse failure gives 0. The article types read only the part before the first '-' or '~', so
// "5-2~7" gives 5. NoNumberingFirstParagraph always counts as 1.
uint16_t numbering_value(NT type, std::string_view text) {
  switch (type) {
    case NT::ParagraphDecimal:
    case NT::ParenDecimal:
    case NT::ParenDecimalTrailing:
    case NT::EnglishArticleDecimal:
    case NT::EnglishChapterDecimal:
    case NT::EnglishSectionDecimal:
    case NT::Shou:
    case NT::Setu:
    case NT::Kou:
    case NT::Moku:
    case NT::JouNoSuffix:
      return or_zero(decimal_value(text));
    case NT::CircledNumber:
      return or_zero(circled_value(first_char(text)));
    case NT::ParenRepeatedLowerLetter:
    case NT::ParenLowerLetterTrailing:
    case NT::BareLowerLetter:
    case NT::ParenRepeatedUpperLetter:
    case NT::ParenUpperLetterTrailing:
    case NT::BareUpperLetter:
      return or_zero(letter_value(first_char(text)));
    case NT::ParenLowerRoman:
    case NT::ParenUpperRoman:
    case NT::ParenLowerRomanTrailing:
    case NT::ParenUpperRomanTrailing:
    case NT::BareLowerRoman:
    case NT::BareUpperRoman:
    case NT::EnglishArticleRoman:
    case NT::EnglishChapterRoman:
    case NT::EnglishSectionRoman:
      return or_zero(roman_value(text));
    case NT::ParenAiueo:
    case NT::ParenAiueoTrailing:
    case NT::BareAiueo:
      return text.empty() ? 0 : or_zero(aiueo_index(first_char(text)));
    case NT::ParenIroha:
    case NT::ParenIrohaTrailing:
    case NT::BareIroha:
      return text.empty() ? 0 : or_zero(iroha_index(first_char(text)));
    case NT::Jou:
    case NT::JouBranch:
      return or_zero(decimal_value(before_first_of(text, "-~")));
    case NT::JouKanji:
    case NT::JouKanjiBranch:
      return or_zero(kanji_numeral_value(before_first_of(text, "-~")));
    case NT::ShouKanji:
    case NT::SetuKanji:
    case NT::KouKanji:
    case NT::MokuKanji:
    case NT::JouKanjiNoSuffix:
    case NT::JapaneseKanjiNumber:
      return or_zero(kanji_numeral_value(text));
    case NT::NoNumberingFirstParagraph:
      return 1;
    default:
      break;
  }
  if (is_dotted_type(type)) {
    // The piece after the last dot, half-width or full-width.
    size_t cut = 0;
    for (size_t pos = 0; pos < text.size();) {
      const char32_t c = decode_utf8(text, pos);
      // cut ends up just past the last dot, so "1.2.3" gives "3". With no dot, cut stays 0 and the
      // whole text is parsed.
      if (c == U'.' || c == U'．') cut = pos;
    }
    return or_zero(decimal_value(text.substr(cut)));
  }
  return 0;
}

// Paren types get both parens, trailing types only the close paren, and unlisted types return the
// text unchanged. JouBranch "5-2" becomes "第5条の2"; empty branch pieces are skipped, and an empty
// first piece gives "".
std::string format_marker_text(NT type, std::string_view text) {
  const std::string t(text);
  if (is_paren_type(type)) return "(" + t + ")";
  if (is_trailing_type(type)) return t + ")";
  switch (type) {
    case NT::EnglishArticleDecimal:
    case NT::EnglishArticleRoman:
      return "Article " + t;
    case NT::EnglishChapterDecimal:
    case NT::EnglishChapterRoman:
      return "Chapter " + t;
    case NT::EnglishSectionDecimal:
    case NT::EnglishSectionRoman:
      return "Section " + t;
    case NT::Jou:
    case NT::JouKanji:
      return "第" + t + "条";
    case NT::Shou:
    case NT::ShouKanji:
      return "第" + t + "章";
    case NT::Setu:
    case NT::SetuKanji:
      return "第" + t + "節";
    case NT::Kou:
    case NT::KouKanji:
      return "第" + t + "款";
    case NT::Moku:
    case NT::MokuKanji:
      return "第" + t + "目";
    case NT::JouNoSuffix:
    case NT::JouKanjiNoSuffix:
      return "第" + t;
    case NT::JouBranch:
    case NT::JouKanjiBranch: {
      const auto pieces = split(text, '-');
      if (pieces.front().empty()) return "";
      std::string out = "第" + std::string(pieces.front()) + "条";
      for (size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        out += "の";
        out += pieces[i];
      }
      return out;
    }
    default:
      return t;
  }
}

// Parses only the part before '~', so "5-2~7" gives {5, 2}. Any type other than the four article
// types gives an empty list.
std::vector<uint16_t> collect_article_number_parts(NT type, std::string_view text) {
  const std::string_view head = before_first_of(text, "~");
  if (type == NT::Jou || type == NT::JouBranch) return decimal_parts(head);
  if (type == NT::JouKanji || type == NT::JouKanjiBranch) return kanji_parts(head);
  return {};
}

// The stages run in order: leading blanks are stripped, then the paren-decimal test, then the
// heading test, then the dotted label test (list labels only), then the pattern table. The table
// is used only when it is complete and has a measurement pattern, so a failed build limits
// detection to the quick stages. Only the pattern stage updates context.
std::optional<NumberingDetection> detect_numbering(const PatternTable& table, std::string_view text,
                                                   MarkerContext& context, bool is_list_label) {
  const std::string_view s = skip_leading_blank(text);
  if (s.empty()) return std::nullopt;
  if (auto d = paren_decimal_quick(s)) return d;
  if (auto d = heading_quick(s)) return d;
  if (is_list_label) {
    if (auto d = label_dotted_number(s)) return d;
  }
  if (table.entries.size() != kNumberingPatternCount || !table.measurement) return std::nullopt;
  return pattern_stage(table, s, context, is_list_label);
}

// Unlike heading_quick, this checks the character directly after the suffix, before any spaces are
// skipped. So "第3条 本文" gives Jou 3 here, while "第3条本文" is rejected by both.
std::optional<NumberingDetection> detect_blank_label_heading(std::string_view body_text) {
  const std::string_view s = skip_leading_blank(body_text);
  auto h = heading_parts(s);
  if (!h) return std::nullopt;
  if (h->after_suffix < s.size()) {
    size_t next = 0;
    const char32_t c = char_at(s, h->after_suffix, next);
    static constexpr std::u32string_view kAllowed = U"([「『【〔（［";
    if (!is_white_space(c) && kAllowed.find(c) == std::u32string_view::npos) return std::nullopt;
  }
  return heading_result(*h);
}

}  // namespace ooxml_parser
