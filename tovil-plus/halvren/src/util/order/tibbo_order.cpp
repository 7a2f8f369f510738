/*
 * Reads and writes ordinal markers: roman numerals, Latin letters and two katakana orders, each
 * with an optional bracket or trailing punctuation. TibboAbstractOrder::match_at handles the
 * brackets and calls the subclass's read_glyph. read_glyph parses the glyph into an OrderState of
 * value, char form and case, and returns the index of the glyph's last character. format writes
 * the bracket back around write_glyph. match_at works on a reset copy of the state and stores it
 * back whether or not it matched, so state_ holds the outcome of the latest call. The roman and
 * katakana tables are built once on first use and then shared.
 */
#include <array>
#include <string>
#include <vector>

#include "halvren/order.h"
#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren {

namespace {

void append_cp(std::string& out, char32_t cp) { kovo::unicode::append_utf8(out, cp); }

// ---------------------------------------------------------------- roman --

constexpr std::array<std::array<std::string_view, 9>, 4> kRomanAscii = {{
    {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"},
    {"X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"},
    {"C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"},
    {"M", "MM", "MMM", "", "", "", "", "", ""},
}};

using RomanTable = std::array<std::array<std::string, 9>, 4>;

char32_t numeral_letter(char c, bool lower) {
  char32_t base = lower ? 0x2170 : 0x2160;
  switch (c) {
    case 'X': return base + 9;
    case 'L': return base + 12;
    case 'C': return base + 13;
    case 'D': return base + 14;
    case 'M': return base + 15;
    case 'V': return base + 4;
    default: return base;  // I
  }
}

// 0 ASCII upper, 1 ASCII lower, 2 full upper, 3 full lower, 4 numeral upper, 5 numeral lower.
const RomanTable& roman_table(int which) {
  // Built once on first call. Tables 0 and 1 shift the ASCII strings' case. Tables 2 and 3 offset
  // each letter into the full-width Latin block. Tables 4 and 5 write each letter with
  // numeral_letter, except that the units group uses one numeral code point per digit (base + d)
  // instead of composed letters.
  static const std::array<RomanTable, 6> tables = [] {
    std::array<RomanTable, 6> t;
    for (int w = 0; w < 6; ++w) {
      bool lower = (w % 2) == 1;
      for (int g = 0; g < 4; ++g) {
        for (int d = 0; d < 9; ++d) {
          std::string_view src = kRomanAscii[g][d];
          std::string out;
          if (w >= 4 && g == 0) {
            append_cp(out, (lower ? 0x2170 : 0x2160) + static_cast<char32_t>(d));
          } else {
            for (char c : src) {
              if (w < 2) {
                out += lower ? static_cast<char>(c - 'A' + 'a') : c;
              } else if (w < 4) {
                append_cp(out, (lower ? 0xFF41 : 0xFF21) + static_cast<char32_t>(c - 'A'));
              } else {
                append_cp(out, numeral_letter(c, lower));
              }
            }
          }
          t[w][g][d] = std::move(out);
        }
      }
    }
    return t;
  }();
  return tables[which];
}

struct RomanClass {
  uint8_t form;
  bool lower;
};

// Sorts the first character of a roman numeral into a form and case. It accepts one of the seven
// roman letters in ASCII or full width, upper or lower, or a code point in the listed
// numeral-block ranges. Anything else returns false and leaves out untouched.
bool classify_roman(char32_t c, RomanClass& out) {
  constexpr std::string_view kLetters = "CDILMVX";
  auto ascii_letter = [&](char32_t a) { return a < 0x80 && kLetters.find(static_cast<char>(a)) != std::string_view::npos; };
  if (ascii_letter(c)) {
    out = {char_form::kHalfWidth, false};
    return true;
  }
  if (c >= 'a' && c <= 'z' && ascii_letter(c - 'a' + 'A')) {
    out = {char_form::kHalfWidth, true};
    return true;
  }
  if (c >= 0xFF21 && c <= 0xFF3A && ascii_letter(c - 0xFF21 + 'A')) {
    out = {char_form::kFullWidth, false};
    return true;
  }
  if (c >= 0xFF41 && c <= 0xFF5A && ascii_letter(c - 0xFF41 + 'A')) {
    out = {char_form::kFullWidth, true};
    return true;
  }
  if ((c >= 0x2160 && c <= 0x2169) || (c >= 0x216C && c <= 0x216F)) {
    out = {char_form::kNumeralChar, false};
    return true;
  }
  if ((c >= 0x2170 && c <= 0x2179) || (c >= 0x217C && c <= 0x217F)) {
    out = {char_form::kNumeralChar, true};
    return true;
  }
  return false;
}

// Upper case of the letters that matter for roman numerals (ASCII, and the
// dotless i whose upper case is I).
std::string upper_window(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = kovo::unicode::decode_utf8(text, pos);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if (c == 0x0131) {
      out += 'I';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// ------------------------------------------------------------- katakana --

constexpr std::string_view kIrohaFull =
    "イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセスン";
constexpr std::string_view kIrohaHalf =
    "ｲﾛﾊﾆﾎﾍﾄﾁﾘﾇﾙｦﾜｶﾖﾀﾚｿﾂﾈﾅﾗﾑｳヰﾉｵｸﾔﾏｹﾌｺｴﾃｱｻｷﾕﾒﾐｼヱﾋﾓｾｽﾝ";
constexpr std::string_view kGojuonFull =
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヰヱヲン";
constexpr std::string_view kGojuonHalf =
    "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｲｴｦﾝ";

// Decodes a UTF-8 string into one code point per character, so tables can be indexed by position.
std::vector<char32_t> decode_all(std::string_view s) {
  std::vector<char32_t> out;
  size_t pos = 0;
  while (pos < s.size()) out.push_back(kovo::unicode::decode_utf8(s, pos));
  return out;
}

// Picks the decoded table by comparing string contents; any string other than the first three
// gives the gojuon half-width table.
const std::vector<char32_t>& table(std::string_view which) {
  static const std::vector<char32_t> iroha_full = decode_all(kIrohaFull);
  static const std::vector<char32_t> iroha_half = decode_all(kIrohaHalf);
  static const std::vector<char32_t> gojuon_full = decode_all(kGojuonFull);
  static const std::vector<char32_t> gojuon_half = decode_all(kGojuonHalf);
  if (which == kIrohaFull) return iroha_full;
  if (which == kIrohaHalf) return iroha_half;
  if (which == kGojuonFull) return gojuon_full;
  return gojuon_half;
}

// Linear search returning the 1-based position of c, so the position doubles as the ordinal value;
// 0 means c is absent.
uint64_t position_in(const std::vector<char32_t>& t, char32_t c) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == c) return i + 1;
  }
  return 0;
}

void write_decimal_fallback(std::string& out, uint64_t v) { out += std::to_string(v); }

}  // namespace

// Writes value digit by digit from the thousands down and skips zero digits; e.g. 1994 gives M,
// CM, XC, IV. Forms other than full and half width select the numeral-character tables, and lower
// adds one to pick the lower-case table.
void write_roman_numeral(std::string& out, uint64_t value, uint8_t form, bool lower) {
  int which = form == char_form::kFullWidth ? 2 : form == char_form::kHalfWidth ? 0 : 4;
  if (lower) ++which;
  const RomanTable& t = roman_table(which);
  uint64_t place = 1000;
  for (int g = 3; g >= 0; --g, place /= 10) {
    auto d = static_cast<int>(value / place % 10);
    if (d != 0) out += t[g][d - 1];
  }
}

// --------------------------------------------------------- bracketed reading --

uint64_t TibboAbstractOrder::match_at(std::string_view text, uint64_t pos) {
  // Returns the number of characters consumed from pos, or 0 for no match. An opening bracket is
  // optional. With one, a closer must follow the glyph; any of the six closers is accepted and
  // kind records the opener. Without one, a following period or closing paren is taken into the
  // match and sets kind; e.g. IV. at pos 0 reads the glyph up to index 1 and returns 3.
  OrderState work = state_;
  reset_state(work);
  uint64_t count = char_count(text);
  uint64_t answer = 0;
  if (!text.empty() && pos < count) {
    char32_t open = char_at_index(text, pos);
    bool opened = true;
    uint8_t kind = bracket::kNone;
    switch (open) {
      case U'(': kind = bracket::kParen; break;
      case U'（': kind = bracket::kFullParen; break;
      case U'[': kind = bracket::kSquare; break;
      case U'［': kind = bracket::kFullSquare; break;
      default: opened = false; break;
    }
    // glyph is the index of the glyph's first character, one past the opener when there is one.
    uint64_t glyph = opened ? pos + 1 : pos;
    if (glyph < count) {
      int32_t e = read_glyph(text, glyph, work);
      if (e >= 0) {
        // f is the index just after the glyph; close is 0 when the glyph ends the text.
        uint64_t f = static_cast<uint64_t>(e) + 1;
        char32_t close = f < count ? char_at_index(text, f) : 0;
        if (!opened) {
          uint64_t end = f;
          switch (close) {
            case U'.': kind = bracket::kPeriod; break;
            case U'．': kind = bracket::kFullPeriod; break;
            case U')': kind = bracket::kCloseParen; break;
            case U'）': kind = bracket::kFullCloseParen; break;
            // With no closer, the match ends at the glyph's last character e.
            default: kind = bracket::kNone; end = static_cast<uint64_t>(e); break;
          }
          work.bracket = kind;
          answer = end - pos + 1;
        } else if (f < count && (close == U')' || close == U'）' || close == U']' || close == U'］' ||
                                 close == U'.' || close == U'．')) {
          work.bracket = kind;
          // E.g. (IV) at 0: the glyph ends at index 2, f = 3, and 4 characters are consumed.
          answer = f - pos + 1;
        }
      }
    }
  }
  // Stored even on failure, so after a failed call state_ holds reset_state's values.
  state_ = work;
  return answer;
}

// Writes the opener for an opened kind, then the glyph, then the closer. kParen and kCloseParen
// both end in ')' through the default branch, and kFullCloseParen shares the full-width closer
// with kFullParen.
std::string TibboAbstractOrder::format() const {
  std::string out;
  switch (state_.bracket) {
    case bracket::kParen: out += "("; break;
    case bracket::kFullParen: out += "（"; break;
    case bracket::kSquare: out += "["; break;
    case bracket::kFullSquare: out += "［"; break;
    default: break;
  }
  write_glyph(state_, out);
  switch (state_.bracket) {
    case bracket::kFullParen:
    case bracket::kFullCloseParen: out += "）"; break;
    case bracket::kSquare: out += "]"; break;
    case bracket::kFullSquare: out += "］"; break;
    case bracket::kPeriod: out += "."; break;
    case bracket::kFullPeriod: out += "．"; break;
    case bracket::kNone: break;
    default: out += ")"; break;
  }
  return out;
}

// ---------------------------------------------------------------- roman --

TibboOrderRoman::TibboOrderRoman() : TibboAbstractOrder(OrderState{0, bracket::kNone, char_form::kHalfWidth, false}) {}

void TibboOrderRoman::reset_state(OrderState& s) const { s = OrderState{0, bracket::kNone, char_form::kHalfWidth, false}; }

void TibboOrderRoman::write_glyph(const OrderState& s, std::string& out) const {
  // A value that in_range refuses is written in decimal instead of letters.
  if (!in_range(s)) return write_decimal_fallback(out, s.value);
  write_roman_numeral(out, s.value, s.char_form, s.lower);
}

// Parses the longest roman numeral starting at p and returns the index of its last character, or
// -1.
int32_t TibboOrderRoman::read_glyph(std::string_view text, uint64_t p, OrderState& s) const {
  RomanClass cls;
  if (!classify_roman(char_at_index(text, p), cls)) return -1;
  bool numeral = cls.form == char_form::kNumeralChar;
  // The window holds at most 15 characters, the length of MMMDCCCLXXXVIII, the longest numeral the
  // tables can write. Numeral-block text needs only 12, since its units digit is one character.
  std::string_view raw = substring_chars(text, p, p + (numeral ? 12 : 15));
  // Non-numeral text is folded to half-width ASCII upper case, so table 0 matches it whatever the
  // case and width of later characters. Form and case still come from the first character only.
  std::string window = numeral ? std::string(raw) : upper_window(to_half_width(raw, false));
  const RomanTable& t = roman_table(numeral ? (cls.lower ? 5 : 4) : 0);
  size_t offset = 0;  // bytes into the window
  uint64_t chars = 0;
  uint64_t value = 0;
  uint64_t place = 1000;
  // Greedy per place: from the thousands down, the largest digit whose entry is a prefix of the
  // rest of the window wins, and each place takes at most one entry. E.g. XIV: the tens place
  // takes X for 10, and the units place skips IX and takes IV, giving 14 over 3 characters.
  for (int g = 3; g >= 0; --g, place /= 10) {
    for (int d = 9; d >= 1; --d) {
      const std::string& entry = t[g][d - 1];
      // Empty entries (thousands 4 to 9) and entries longer than the rest of the window are
      // skipped.
      if (entry.empty() || entry.size() > window.size() - offset) continue;
      if (window.compare(offset, entry.size(), entry) != 0) continue;
      value += static_cast<uint64_t>(d) * place;
      offset += entry.size();
      // Counts characters rather than bytes, so p + chars - 1 indexes the original text even when
      // the window's bytes differ from it.
      chars += char_count(entry);
      break;
    }
  }
  if (chars == 0) return -1;
  s.value = value;
  s.char_form = cls.form;
  s.lower = cls.lower;
  return static_cast<int32_t>(p + chars - 1);
}

// ------------------------------------------------------------- alphabet --

TibboOrderAlphabet::TibboOrderAlphabet()
    : TibboAbstractOrder(OrderState{0, bracket::kNone, char_form::kHalfWidth, false}) {}

void TibboOrderAlphabet::reset_state(OrderState& s) const {
  s = OrderState{0, bracket::kParen, char_form::kHalfWidth, false};
}

// Value 1 is A. Half-width output is an ASCII letter, and any other form gives a full-width Latin
// letter; e.g. value 3, lower case, half width gives c.
void TibboOrderAlphabet::write_glyph(const OrderState& s, std::string& out) const {
  if (!in_range(s)) return write_decimal_fallback(out, s.value);
  auto off = static_cast<char32_t>(s.value - 1);
  if (s.char_form == char_form::kHalfWidth) {
    out += static_cast<char>((s.lower ? 'a' : 'A') + off);
  } else {
    append_cp(out, (s.lower ? 0xFF41 : 0xFF21) + off);
  }
}

// Accepts one ASCII or full-width Latin letter, and A and a both read as 1. It returns p itself,
// since the glyph is one character long.
int32_t TibboOrderAlphabet::read_glyph(std::string_view text, uint64_t p, OrderState& s) const {
  char32_t c = char_at_index(text, p);
  if (c >= 'A' && c <= 'Z') {
    s.value = c - 'A' + 1;
    s.char_form = char_form::kHalfWidth;
    s.lower = false;
  } else if (c >= 'a' && c <= 'z') {
    s.value = c - 'a' + 1;
    s.char_form = char_form::kHalfWidth;
    s.lower = true;
  } else if (c >= 0xFF21 && c <= 0xFF3A) {
    s.value = c - 0xFF21 + 1;
    s.char_form = char_form::kFullWidth;
    s.lower = false;
  } else if (c >= 0xFF41 && c <= 0xFF5A) {
    s.value = c - 0xFF41 + 1;
    s.char_form = char_form::kFullWidth;
    s.lower = true;
  } else {
    return -1;
  }
  return static_cast<int32_t>(p);
}

// ------------------------------------------------------------- katakana --

TibboOrderIrohaKata::TibboOrderIrohaKata()
    : TibboAbstractOrder(OrderState{0, bracket::kNone, char_form::kHalfWidth, false}) {}

void TibboOrderIrohaKata::reset_state(OrderState& s) const {
  s = OrderState{0, bracket::kParen, char_form::kFullWidth, false};
}

void TibboOrderIrohaKata::write_glyph(const OrderState& s, std::string& out) const {
  if (!in_range(s)) return write_decimal_fallback(out, s.value);
  // Any form other than half width writes from the full-width table; value n is the table's n-th
  // entry.
  const auto& t = table(s.char_form == char_form::kHalfWidth ? kIrohaHalf : kIrohaFull);
  append_cp(out, t[s.value - 1]);
}

int32_t TibboOrderIrohaKata::read_glyph(std::string_view text, uint64_t p, OrderState& s) const {
  char32_t c = char_at_index(text, p);
  // The full-width table is searched first, and the position found is the value.
  if (uint64_t v = position_in(table(kIrohaFull), c)) {
    s.value = v;
    s.char_form = char_form::kFullWidth;
    return static_cast<int32_t>(p);
  }
  // The two archaic kana have no half-width form; their full-width twins in
  // the writing table are read above.
  if (c >= 0xFF66 && c <= 0xFF9D) {
    // Only code points in the half-width katakana range are looked up in the half-width table.
    if (uint64_t v = position_in(table(kIrohaHalf), c)) {
      s.value = v;
      s.char_form = char_form::kHalfWidth;
      return static_cast<int32_t>(p);
    }
  }
  return -1;
}

TibboOrderGojuonKata::TibboOrderGojuonKata()
    : TibboAbstractOrder(OrderState{0, bracket::kNone, char_form::kHalfWidth, false}) {}

void TibboOrderGojuonKata::reset_state(OrderState& s) const {
  s = OrderState{0, bracket::kParen, char_form::kFullWidth, false};
}

void TibboOrderGojuonKata::write_glyph(const OrderState& s, std::string& out) const {
  if (!in_range(s)) return write_decimal_fallback(out, s.value);
  const auto& t = table(s.char_form == char_form::kHalfWidth ? kGojuonHalf : kGojuonFull);
  append_cp(out, t[s.value - 1]);
}

int32_t TibboOrderGojuonKata::read_glyph(std::string_view text, uint64_t p, OrderState& s) const {
  char32_t c = char_at_index(text, p);
  // Full-width input is looked up by position, while half-width input is mapped by arithmetic
  // instead of the table.
  if (uint64_t v = position_in(table(kGojuonFull), c)) {
    s.value = v;
    s.char_form = char_form::kFullWidth;
    return static_cast<int32_t>(p);
  }
  uint64_t v = 0;
  // 0xFF71 reads as 1 and 0xFF9C as 44. The two code points outside that run take 47 and 48, so
  // values 45 and 46 are read only from full-width text.
  if (c >= 0xFF71 && c <= 0xFF9C) {
    v = c - 0xFF71 + 1;
  } else if (c == 0xFF66) {
    v = 47;
  } else if (c == 0xFF9D) {
    v = 48;
  }
  if (v == 0) return -1;
  s.value = v;
  s.char_form = char_form::kHalfWidth;
  return static_cast<int32_t>(p);
}

}  // namespace halvren
