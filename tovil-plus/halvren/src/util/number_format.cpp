/*
 * Writes non-negative numbers in ASCII, full-width or kanji digits, in plain, comma-grouped,
 * myriad-unit or kansuji form, and uses this to rewrite numerals that jpn_number_matcher finds in
 * a text. append_number_in_style derives the digit script from the NumberKind and picks the plain,
 * myriad or kansuji writer. Each writer appends the match's fraction digits, if any, after a
 * decimal point in the same script. normalize_number_text removes spaces, then rewrites numerals
 * as plain ASCII digits.
 */
#include "halvren/number_format.h"

#include <array>
#include <vector>

namespace halvren {

namespace {

enum class Script : uint8_t { Ascii, Full, Kanji };

constexpr std::array<std::string_view, 10> kAsciiDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::array<std::string_view, 10> kFullDigits = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
constexpr std::array<std::string_view, 10> kKanjiDigits = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// Only the first four are reachable with 64-bit values.
constexpr std::array<std::string_view, 12> kMyriadUnits = {"万", "億", "兆", "京", "垓", "秭",
                                                           "穣", "溝", "澗", "正", "載", "極"};
constexpr std::array<std::string_view, 4> kSmallUnits = {"", "十", "百", "千"};

// d must be 0 to 9, since it indexes the digit tables directly.
std::string_view digit(Script s, int d) {
  switch (s) {
    case Script::Ascii: return kAsciiDigits[d];
    case Script::Full: return kFullDigits[d];
    case Script::Kanji: return kKanjiDigits[d];
  }
  return kAsciiDigits[d];
}
std::string_view separator(Script s) { return s == Script::Ascii ? "," : "，"; }
std::string_view decimal_point(Script s) { return s == Script::Ascii ? "." : "．"; }

// Relies on NumberKind order: the first four values are ASCII styles, the next four full-width,
// and all later ones kanji.
Script script_of(NumberKind k) {
  auto v = static_cast<int>(k);
  if (v <= 3) return Script::Ascii;
  if (v <= 7) return Script::Full;
  return Script::Kanji;
}

// The do-while gives zero a single 0 digit; 120 gives {1, 2, 0}.
std::vector<int> decimal_digits(uint64_t v) {  // most significant first
  std::vector<int> d;
  do {
    d.insert(d.begin(), static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return d;
}

// Fraction digits arrive as ASCII characters and are redrawn in the target script. The point is
// written only when there is at least one digit.
bool append_fraction(std::string& out, Script s, const NumberMatch& m) {
  if (!m.fraction_digits || m.fraction_digits->empty()) return false;
  out += decimal_point(s);
  for (char c : *m.fraction_digits) {
    if (c >= '0' && c <= '9') {
      out += digit(s, c - '0');
    } else {
      out += c;
    }
  }
  return true;
}

void append_plain_digits(std::string& out, Script s, bool grouped, uint64_t value, const NumberMatch& m) {
  std::vector<int> d = decimal_digits(value);
  for (size_t i = 0; i < d.size(); ++i) {
    // A separator goes before each digit whose count of digits from there to the end is a multiple
    // of three, so 1234567 becomes 1,234,567.
    if (grouped && i > 0 && (d.size() - i) % 3 == 0) out += separator(s);
    out += digit(s, d[i]);
  }
  append_fraction(out, s, m);
}

// Groups of four digits, lowest first.
std::vector<uint64_t> myriad_groups(uint64_t value) {
  // Zero yields no groups, so callers write zero digits themselves.
  std::vector<uint64_t> g;
  while (value != 0) {
    g.push_back(value % 10000);
    value /= 10000;
  }
  return g;
}

void append_zero_before_point(std::string& out, Script s, uint64_t value, const NumberMatch& m) {
  // Zero with a fraction gets a leading zero, as in 0.5 rather than .5; zero without one is
  // written by append_number_in_style.
  if (value == 0 && m.fraction_digits && !m.fraction_digits->empty()) out += digit(s, 0);
}

void append_myriad_digits(std::string& out, Script s, bool units, uint64_t value, const NumberMatch& m) {
  std::vector<uint64_t> groups = myriad_groups(value);
  if (units) {
    size_t nonzero = 0;
    size_t group_at = 0;
    int place = -1;
    int dig = 0;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
      uint64_t g = groups[gi];
      for (int p = 0; p < 4; ++p) {
        int d = static_cast<int>(g % 10);
        g /= 10;
        if (d != 0) {
          ++nonzero;
          group_at = gi;
          place = p;
          dig = d;
        }
      }
    }
    // A value with exactly one nonzero digit, in a hundreds or thousands place, becomes digit,
    // small unit and myriad unit. 30000000 has groups {0, 3000}, so it becomes 3千万; 50 is not
    // shortened.
    if (nonzero == 1 && place >= 2) {
      out += digit(s, dig);
      out += kSmallUnits[place];
      if (group_at > 0) out += kMyriadUnits[group_at - 1];
      append_fraction(out, s, m);
      return;
    }
  }
  append_zero_before_point(out, s, value, m);
  // Each nonzero group is written high to low without leading zeros, then its unit. 100050000 has
  // groups {0, 5, 1} and becomes 1億5万, and 10005 becomes 1万5.
  for (size_t gi = groups.size(); gi-- > 0;) {
    if (groups[gi] == 0) continue;
    for (int d : decimal_digits(groups[gi])) out += digit(s, d);
    if (gi > 0) out += kMyriadUnits[gi - 1];
  }
  append_fraction(out, s, m);
}

void append_kansuji(std::string& out, uint64_t value, const NumberMatch& m) {
  std::vector<uint64_t> groups = myriad_groups(value);
  append_zero_before_point(out, Script::Kanji, value, m);
  for (size_t gi = groups.size(); gi-- > 0;) {
    uint64_t g = groups[gi];
    if (g == 0) continue;
    int places[4] = {static_cast<int>(g % 10), static_cast<int>(g / 10 % 10), static_cast<int>(g / 100 % 10),
                     static_cast<int>(g / 1000 % 10)};
    for (int p = 3; p >= 0; --p) {
      int d = places[p];
      if (d == 0) continue;
      // One is left out before 十, 百 and 千 but kept in the ones place, so 2015 becomes 二千十五 and
      // 10000 becomes 一万.
      if (p == 0 || d != 1) out += kKanjiDigits[d];
      out += kSmallUnits[p];
    }
    if (gi > 0) out += kMyriadUnits[gi - 1];
  }
  append_fraction(out, Script::Kanji, m);
}

}  // namespace

void append_number_in_style(std::string& out, NumberKind style, int64_t value, const NumberMatch& match) {
  // Negative values append nothing.
  if (value < 0) return;
  auto v = static_cast<uint64_t>(value);
  Script s = script_of(style);
  switch (style) {
    case NumberKind::Digits:
    case NumberKind::FullWidthDigits:
    case NumberKind::KanjiDigits:
      append_plain_digits(out, s, false, v, match);
      return;
    case NumberKind::DigitsGrouped:
    case NumberKind::FullWidthGrouped:
    case NumberKind::KanjiDigitsGrouped:
      append_plain_digits(out, s, true, v, match);
      return;
    case NumberKind::Kansuji:
      append_kansuji(out, v, match);
      // For zero without a fraction, kansuji writes 零 and the myriad styles below write a zero
      // digit; the plain styles already got one from decimal_digits.
      if (v == 0 && !(match.fraction_digits && !match.fraction_digits->empty())) out += "零";
      return;
    // The remaining kinds are the myriad styles; only the MyriadUnits kinds try the shortened unit
    // form.
    default: {
      bool units = style == NumberKind::DigitsMyriadUnits || style == NumberKind::FullWidthMyriadUnits ||
                   style == NumberKind::KanjiDigitsMyriadUnits;
      append_myriad_digits(out, s, units, v, match);
      if (v == 0 && !(match.fraction_digits && !match.fraction_digits->empty())) out += digit(s, 0);
      return;
    }
  }
}

std::string replace_japanese_numerals(std::string_view text, NumberKind style) {
  auto matches = jpn_number_matcher::find_numbers(text, true);
  if (!matches) return std::string(text);
  std::string out;
  out.reserve(text.size());
  uint64_t copied = 0;
  for (const NumberMatch& m : *matches) {
    // Text between matches is copied by byte offsets, which relies on the matches arriving in
    // order without overlap. A match's span already covers its fraction, so the whole numeral is
    // replaced.
    out.append(text.substr(copied, m.byte_start - copied));
    if (m.value < 0) {
      // A wrapped value has no faithful rewriting; keep what the author wrote.
      out.append(text.substr(m.byte_start, m.byte_len));
    } else {
      append_number_in_style(out, style, m.value, m);
    }
    copied = m.byte_start + m.byte_len;
  }
  out.append(text.substr(copied));
  return out;
}

std::string normalize_number_text(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  constexpr std::string_view kIdeographicSpace = "\u3000";
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text.substr(i, 3) == kIdeographicSpace) {
      i += 3;
    } else {
      kept += text[i++];
    }
  }
  if (kept.empty()) return kept;
  return replace_japanese_numerals(kept, NumberKind::Digits);
}

}  // namespace halvren
