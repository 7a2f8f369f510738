#include "halvren/number_matcher.h"

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren {

namespace {

enum class Family : uint8_t { None, Arabic, Kanji, Mixed };

struct Ch {
  char32_t cp;
  uint64_t byte;
};

// Digit value 0..9 of any family, or -1; `family` receives the family.
int digit_value(char32_t cp, Family& family) {
  if (cp >= U'0' && cp <= U'9') {
    family = Family::Arabic;
    return static_cast<int>(cp - U'0');
  }
  if (cp >= 0xFF10 && cp <= 0xFF19) {
    family = Family::Arabic;
    return static_cast<int>(cp - 0xFF10);
  }
  family = Family::Kanji;
  switch (cp) {
    case U'〇': return 0;
    case U'一': return 1;
    case U'二': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: break;
  }
  family = Family::None;
  return -1;
}

int small_unit_exp(char32_t cp) {
  switch (cp) {
    case U'十': return 1;
    case U'百': return 2;
    case U'千': return 3;
    default: return 0;
  }
}

// Level 0..3 for 万億兆京, -1 otherwise.
int myriad_level(char32_t cp) {
  switch (cp) {
    case U'万': return 0;
    case U'億': return 1;
    case U'兆': return 2;
    case U'京': return 3;
    default: return -1;
  }
}

bool is_separator(char32_t cp) { return cp == U',' || cp == 0xFF0E; }
bool is_decimal_point(char32_t cp) { return cp == U'.' || cp == 0xFF0E; }
constexpr char32_t kZeroWord = U'零';

// Moves the family state; false when it becomes mixed.
bool merge_family(Family& state, Family digit) {
  if (state == Family::None) {
    state = digit;
    return true;
  }
  return state == digit;
}

uint64_t pow_u64(uint64_t base, int exp) {
  uint64_t r = 1;
  for (int i = 0; i < exp; ++i) r *= base;
  return r;
}

class Scanner {
 public:
  Scanner(std::string_view text, bool allow_fraction) : text_(text), allow_fraction_(allow_fraction) {
    chars_.reserve(char_count(text));
    size_t pos = 0;
    while (pos < text.size()) {
      size_t at = pos;
      char32_t cp = kovo::unicode::decode_utf8(text, pos);
      chars_.push_back(Ch{cp, at});
    }
    end_byte_ = text.size();
  }

  size_t size() const { return chars_.size(); }
  char32_t cp(size_t i) const { return chars_[i].cp; }
  bool starts_numeral(size_t i) const {
    Family f;
    char32_t c = chars_[i].cp;
    return c == kZeroWord || small_unit_exp(c) > 0 || digit_value(c, f) >= 0;
  }

  // Reads the numeral at i into out; returns the index after it.
  size_t read_at(size_t i, std::vector<NumberMatch>& out) {
    char32_t c = chars_[i].cp;
    if (c == kZeroWord) {
      out.push_back(make_match(i, i + 1, 0, std::nullopt));
      return i + 1;
    }
    if (small_unit_exp(c) > 0) return read_kansuji(i, out);
    return read_digit(i, out);
  }

 private:
  uint64_t byte_at(size_t i) const { return i < chars_.size() ? chars_[i].byte : end_byte_; }

  // Whether the unit form can read a numeral that starts at i. It ends before
  // a zero digit, so a numeral opening with one would come back empty and the
  // scan would never move past it.
  bool unit_form_takes(size_t i) const {
    Family f;
    return digit_value(chars_[i].cp, f) != 0;
  }

  NumberMatch make_match(size_t begin, size_t end, int64_t value, std::optional<NumberKind> kind) const {
    NumberMatch m;
    m.char_start = begin;
    m.char_len = end - begin;
    m.byte_start = byte_at(begin);
    m.byte_len = byte_at(end) - byte_at(begin);
    m.value = value;
    m.kind = kind;
    return m;
  }

  std::string_view slice(size_t begin, size_t end) const {
    return text_.substr(byte_at(begin), byte_at(end) - byte_at(begin));
  }

  // Appends the fraction after [.., end) when allowed; returns the new end.
  size_t fraction(NumberMatch& m, size_t end, Family family) const {
    if (!allow_fraction_ || end >= chars_.size() || !is_decimal_point(chars_[end].cp)) return end;
    std::string digits;
    size_t j = end + 1;
    while (j < chars_.size()) {
      Family f;
      int d = digit_value(chars_[j].cp, f);
      if (d < 0 || !merge_family(family, f)) break;
      digits += static_cast<char>('0' + d);
      ++j;
    }
    if (digits.empty()) return end;
    m.fraction_digits = std::move(digits);
    m.char_len = j - m.char_start;
    m.byte_len = byte_at(j) - m.byte_start;
    return j;
  }

  // A separator at j is taken unless one stands right before it; then the
  // numeral ends before the first of the two. False ends the reading.
  bool take_separator(size_t& j) const {
    if (is_separator(chars_[j - 1].cp)) {
      --j;
      return false;
    }
    ++j;
    return true;
  }

  size_t finish_positional(size_t start, size_t end, Family family, NumberKind kind, std::vector<NumberMatch>& out) {
    NumberMatch m = make_match(start, end, positional_value(slice(start, end)), kind);
    size_t next = fraction(m, end, family);
    out.push_back(std::move(m));
    return next;
  }

  static NumberKind family_kind(Family first, char32_t first_cp, NumberKind ascii, NumberKind full,
                                NumberKind kanji) {
    if (first == Family::Kanji) return kanji;
    return first_cp >= 0xFF10 ? full : ascii;
  }

  size_t read_digit(size_t start, std::vector<NumberMatch>& out) {
    Family family = Family::None;
    Family first_family = Family::None;
    size_t digits = 0;
    size_t j = start;
    while (j < chars_.size()) {
      char32_t c = chars_[j].cp;
      Family f;
      int d = digit_value(c, f);
      if (d >= 0) {
        if (!merge_family(family, f)) break;
        if (first_family == Family::None) first_family = f;
        // Eighteen digits always fit the signed 64-bit value; a longer run is read as two numerals.
        if (digits == 18) break;
        ++digits;
        ++j;
        continue;
      }
      if (is_separator(c)) {
        if (!take_separator(j)) break;
        continue;
      }
      if (small_unit_exp(c) > 0) {
        // One digit before 十/百/千 is that unit's multiplier ("3千"); more digits end the numeral there,
        // and so does a zero, which multiplies no unit ("0十" is 0 and 十).
        if (digits < 2 && unit_form_takes(start)) return read_kansuji(start, out);
        break;
      }
      if (myriad_level(c) >= 0) {
        // Up to four digits make one myriad group ("1234万"); a fifth cannot, so the unit starts no group here.
        if (digits < 5) return read_myriad(start, out);
        break;
      }
      break;
    }
    // A trailing comma or full stop is the sentence's punctuation, not part of the number.
    if (is_separator(chars_[j - 1].cp)) --j;
    bool grouped = false;
    for (size_t k = start; k < j; ++k) grouped = grouped || is_separator(chars_[k].cp);
    NumberKind kind = grouped ? family_kind(first_family, chars_[start].cp, NumberKind::DigitsGrouped,
                                            NumberKind::FullWidthGrouped, NumberKind::KanjiDigitsGrouped)
                              : family_kind(first_family, chars_[start].cp, NumberKind::Digits,
                                            NumberKind::FullWidthDigits, NumberKind::KanjiDigits);
    return finish_positional(start, j, family, kind, out);
  }

  size_t read_myriad(size_t start, std::vector<NumberMatch>& out) {
    Family family = Family::None;
    Family first_family = Family::None;
    int last_level = 4;  // above every level: the first unit is accepted
    size_t group_digits = 0;
    bool multi_digit_group = false;
    size_t j = start;
    while (j < chars_.size()) {
      char32_t c = chars_[j].cp;
      Family f;
      int d = digit_value(c, f);
      if (d >= 0) {
        if (!merge_family(family, f)) break;
        if (first_family == Family::None) first_family = f;
        bool ascii = c < 0x80;
        if (!ascii && group_digits == 4) break;
        ++group_digits;
        if (group_digits >= 2) multi_digit_group = true;
        ++j;
        continue;
      }
      if (is_separator(c)) {
        if (!take_separator(j)) break;
        continue;
      }
      int level = myriad_level(c);
      if (level >= 0) {
        // Myriad units only descend within one numeral ("3億5万"); a repeated or larger unit starts the next one.
        if (level >= last_level) break;
        last_level = level;
        group_digits = 0;
        ++j;
        continue;
      }
      if (small_unit_exp(c) > 0) {
        // A one-digit group may still be a multiplier of 十/百/千 ("1万3千"); a longer group cannot, nor
        // a numeral that opens with a zero ("0万十" is 0万 and 十).
        if (!multi_digit_group && unit_form_takes(start)) return read_kansuji(start, out);
        break;
      }
      break;
    }
    if (is_separator(chars_[j - 1].cp)) --j;
    NumberKind kind = family_kind(first_family, chars_[start].cp, NumberKind::DigitsMyriad,
                                  NumberKind::FullWidthMyriad, NumberKind::KanjiDigitsMyriad);
    return finish_positional(start, j, family, kind, out);
  }

  size_t read_kansuji(size_t start, std::vector<NumberMatch>& out) {
    Family family = Family::None;
    Family first_family = Family::None;
    char32_t first_digit = 0;
    int last_small = 0;
    int last_level = 4;
    bool any_small = false;
    size_t j = start;
    while (j < chars_.size()) {
      char32_t c = chars_[j].cp;
      Family f;
      int d = digit_value(c, f);
      if (d > 0) {
        if (!merge_family(family, f)) break;
        Family pf;
        // With units, each multiplier is a single digit; two digits in a row are not one numeral of this form.
        if (j > start && digit_value(chars_[j - 1].cp, pf) >= 0) break;
        if (first_family == Family::None) {
          first_family = f;
          first_digit = c;
        }
        ++j;
        continue;
      }
      // Zero is never written between units, and the full stop is left to the fraction reading.
      if (d == 0 || c == 0xFF0E) break;
      int exp = small_unit_exp(c);
      if (exp > 0) {
        // Small units, too, only descend within a group ("三千五百"); "五十十" is two numerals.
        if (last_small != 0 && exp >= last_small) break;
        last_small = exp;
        any_small = true;
        ++j;
        continue;
      }
      int level = myriad_level(c);
      if (level >= 0) {
        if (level >= last_level) break;
        last_level = level;
        last_small = 0;
        ++j;
        continue;
      }
      break;
    }
    // Value, from the last character to the first.
    uint64_t total = 0;
    int s = 0;
    bool pending = false;
    int m = 0;
    for (size_t k = j; k-- > start;) {
      char32_t c = chars_[k].cp;
      Family f;
      int d = digit_value(c, f);
      if (d > 0) {
        total += static_cast<uint64_t>(d) * pow_u64(10, s) * pow_u64(10000, m);
        s = 0;
        pending = false;
        continue;
      }
      int exp = small_unit_exp(c);
      if (exp > 0) {
        // A unit with no digit before it counts once ("十" is ten).
        if (pending) total += pow_u64(10, s) * pow_u64(10000, m);
        s = exp;
        pending = true;
        continue;
      }
      int level = myriad_level(c);
      if (pending) total += pow_u64(10, s) * pow_u64(10000, m);
      m = level + 1;
      s = 0;
      pending = false;
    }
    if (pending) total += pow_u64(10, s) * pow_u64(10000, m);

    NumberKind kind = NumberKind::Kansuji;
    if (first_family == Family::Arabic) {
      bool full = first_digit >= 0xFF10;
      if (any_small) {
        kind = full ? NumberKind::FullWidthMyriadUnits : NumberKind::DigitsMyriadUnits;
      } else {
        kind = full ? NumberKind::FullWidthMyriad : NumberKind::DigitsMyriad;
      }
    }
    NumberMatch match = make_match(start, j, static_cast<int64_t>(total), kind);
    size_t next = fraction(match, j, family);
    out.push_back(std::move(match));
    return next;
  }

  std::string_view text_;
  bool allow_fraction_;
  std::vector<Ch> chars_;
  uint64_t end_byte_ = 0;
};

}  // namespace

int64_t positional_value(std::string_view numeral) {
  std::vector<char32_t> cps;
  size_t pos = 0;
  while (pos < numeral.size()) cps.push_back(kovo::unicode::decode_utf8(numeral, pos));
  if (cps.size() == 1 && (cps[0] == U'〇' || cps[0] == kZeroWord)) return 0;
  uint64_t value = 0;
  int e = 0;
  for (size_t k = cps.size(); k-- > 0;) {
    char32_t c = cps[k];
    if (is_separator(c)) continue;
    Family f;
    int d = digit_value(c, f);
    if (d >= 0) {
      value += static_cast<uint64_t>(d) * pow_u64(10, e);
      ++e;
      continue;
    }
    int level = myriad_level(c);
    if (level >= 0) {
      int u = 4 * (level + 1);
      // More digits than the unit leaves room for ("12345万") do not form a number.
      if (e > u) return -1;
      e = u;
    }
  }
  return static_cast<int64_t>(value);
}

namespace jpn_number_matcher {

std::optional<std::vector<NumberMatch>> find_numbers(std::string_view text, bool allow_fraction) {
  if (kovo::unicode::is_blank(text)) return std::nullopt;
  Scanner sc(text, allow_fraction);
  std::vector<NumberMatch> out;
  size_t i = 0;
  while (i < sc.size()) {
    if (sc.starts_numeral(i)) {
      i = sc.read_at(i, out);
    } else {
      ++i;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<int64_t> parse_number(std::string_view text) {
  std::string_view trimmed = kovo::unicode::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  Scanner sc(trimmed, false);
  if (!sc.starts_numeral(0)) return std::nullopt;
  std::vector<NumberMatch> out;
  sc.read_at(0, out);
  const NumberMatch& m = out.front();
  if (m.char_start != 0 || m.char_len != sc.size() || m.value < 0) return std::nullopt;
  return m.value;
}

}  // namespace jpn_number_matcher

}  // namespace halvren
