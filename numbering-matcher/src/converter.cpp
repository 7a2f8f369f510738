/*
 * Converts numeral texts to and from numbers. It parses half-width decimal, full-width digit and
 * kanji numerals into int32 values, tells which of the three forms a text uses, and formats a
 * value back in a chosen form. It also turns list markers (roman labels up to xx, single Latin
 * letters, iroha and aiueo kana) into one-based positions, and splits の-joined branch labels into
 * values. parse_numeral does the dispatching for the other functions: it tries the full-width
 * pattern, then the kanji pattern, and falls back to decimal. The patterns are compiled once, on
 * first use, as function statics.
 */
#include "numbering_matcher/converter.h"

#include <array>
#include <limits>

#include "pattern.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// The first digit must be ０１ to ９ (U+FF11 to U+FF19), so a lone full-width zero does not match and
// is left to the decimal parser, which rejects it.
const Regex& zenkaku_number_re() {
  static const Regex re = compile_fixed(R"(^[\x{FF11}-\x{FF19}][\x{FF10}-\x{FF19}]*$)");
  return re;
}

const Regex& kanji_number_re() {
  static const Regex re = compile_fixed("^[一二三四五六七八九十百千]+$");
  return re;
}

// Entry i holds the label for i + 1. The labels are lower case, and roman_label_value compares
// them case-insensitively.
constexpr std::string_view kRomanLabels[20] = {"i",  "ii",  "iii",  "iv",  "v",   "vi",  "vii",
                                               "viii", "ix", "x",   "xi",  "xii", "xiii", "xiv",
                                               "xv", "xvi", "xvii", "xviii", "xix", "xx"};

// The position of a kana in this sequence, counted from one, is its marker value.
constexpr std::u32string_view kIroha =
    U"イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス";
constexpr std::u32string_view kAiueo =
    U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";

// 0 stands for "not a digit", so the callers can test the result directly.
int kanji_digit(char32_t c) {
  switch (c) {
    case U'一': return 1;
    case U'二': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return 0;
  }
}

// 0 stands for "not a unit character".
int kanji_unit(char32_t c) {
  switch (c) {
    case U'十': return 10;
    case U'百': return 100;
    case U'千': return 1000;
    default: return 0;
  }
}

// The single character of `text`, or 0 when it is not exactly one.
char32_t single_char(std::string_view text) {
  std::size_t len = 0;
  char32_t c = decode_at(text, 0, &len);
  // Empty text, and text longer than one character, both give 0. A text holding only U+0000 also
  // gives 0, which the callers read as no character.
  if (text.empty() || len != text.size()) return 0;
  return c;
}

}  // namespace

// Accepts an optional sign followed only by ASCII digits, with no whitespace. A bare sign or an
// empty text gives nullopt.
std::optional<int32_t> parse_decimal_i32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The bound stops the int64 from growing without limit and still lets the magnitude reach
    // 2147483648, so "-2147483648" parses. The positive form of that text is rejected below.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// Each full-width digit is three UTF-8 bytes, so the ASCII copy needs about a third of the input
// size. Any other character makes the result nullopt. Leading zeros survive the copy, so "０１"
// parses to 1 here.
std::optional<int32_t> parse_zenkaku_numeral(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string ascii;
  ascii.reserve(text.size() / 3 + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    if (!is_fullwidth_digit(c)) return std::nullopt;
    ascii.push_back(static_cast<char>('0' + (c - 0xFF10)));
    pos += len;
  }
  return parse_decimal_i32(ascii);
}

// A digit waits in pending until a unit multiplies it, and a unit with no digit before it counts
// once. Example, 三百二十五: 百 adds 300, 十 adds 20, and the trailing 五 adds 5, giving 325. 十 alone
// gives 10.
std::optional<int32_t> parse_kanji_numeral(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t total = 0;
  int64_t pending = 0;
  bool last_unit = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    pos += len;
    if (int d = kanji_digit(c); d != 0) {
      pending = d;
      last_unit = false;
    } else if (int u = kanji_unit(c); u != 0) {
      total += u * (pending == 0 ? 1 : pending);
      // Stops a long run of units before the int64 total can grow past what int32 can hold.
      if (total > std::numeric_limits<int32_t>::max()) return std::nullopt;
      pending = 0;
      last_unit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!last_unit) total += pending;
  // Totals of 10000 or more are rejected, matching the range that to_kanji_numeral accepts.
  if (total >= 10000) return std::nullopt;
  return static_cast<int32_t>(total);
}

// With remove_dots, every '.' is dropped before parsing, so "３." gives 3 and "1.2" gives 12. Text
// that is neither full-width nor kanji and is not decimal gives nullopt.
std::optional<int32_t> parse_numeral(std::string_view text, bool remove_dots) {
  std::string copy;
  if (remove_dots && text.find('.') != std::string_view::npos) {
    copy.reserve(text.size());
    for (char c : text) {
      if (c != '.') copy.push_back(c);
    }
    text = copy;
  }
  if (zenkaku_number_re().full_match(text)) return parse_zenkaku_numeral(text);
  if (kanji_number_re().full_match(text)) return parse_kanji_numeral(text);
  return parse_decimal_i32(text);
}

// Anything that is neither full-width nor kanji, including non-numeric text, counts as HankakuNum.
NumType detect_num_type(std::string_view text) {
  if (zenkaku_number_re().full_match(text)) return NumType::ZenkakuNum;
  if (kanji_number_re().full_match(text)) return NumType::Kanji;
  return NumType::HankakuNum;
}

// Only the digits are widened, so -12 becomes "-１２" with an ASCII minus sign.
std::string to_zenkaku_numeral(int32_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      append_utf8(out, static_cast<char32_t>(0xFF10 + (c - '0')));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The digit 1 is left out before a unit, so 1010 gives "千十" and 25 gives "二十五". Values outside 0
// to 9999 give nullopt.
std::optional<std::string> to_kanji_numeral(int32_t value) {
  if (value < 0 || value >= 10000) return std::nullopt;
  if (value == 0) return std::string("零");
  static constexpr std::string_view kDigits[10] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  static constexpr std::string_view kUnits[4] = {"", "十", "百", "千"};
  std::string out;
  for (int position = 3; position >= 0; --position) {
    int divisor = position == 3 ? 1000 : position == 2 ? 100 : position == 1 ? 10 : 1;
    int digit = (value / divisor) % 10;
    if (digit == 0) continue;
    if (!(digit == 1 && position > 0)) out.append(kDigits[digit]);
    out.append(kUnits[position]);
  }
  return out;
}

std::optional<std::string> format_numeral(int32_t value, NumType kind) {
  switch (kind) {
    case NumType::HankakuNum: return std::to_string(value);
    case NumType::ZenkakuNum: return to_zenkaku_numeral(value);
    case NumType::Kanji: return to_kanji_numeral(value);
  }
  // Reached only for a kind outside the three enumerators.
  return std::nullopt;
}

// A linear search over the twenty labels, so "IV" gives 4 and anything past "xx" gives nullopt.
std::optional<int32_t> roman_label_value(std::string_view text) {
  for (int i = 0; i < 20; ++i) {
    if (ascii_iequals(text, kRomanLabels[i])) return i + 1;
  }
  return std::nullopt;
}

std::optional<int32_t> iroha_position(std::string_view text) {
  char32_t c = single_char(text);
  if (c == 0) return std::nullopt;
  std::size_t at = kIroha.find(c);
  if (at == std::u32string_view::npos) return std::nullopt;
  return static_cast<int32_t>(at + 1);
}

std::optional<int32_t> aiueo_position(std::string_view text) {
  char32_t c = single_char(text);
  if (c == 0) return std::nullopt;
  std::size_t at = kAiueo.find(c);
  if (at == std::u32string_view::npos) return std::nullopt;
  return static_cast<int32_t>(at + 1);
}

// Only one ASCII letter is accepted, in either case: "a" and "A" both give 1.
std::optional<int32_t> letter_value(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  char c = text[0];
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  return std::nullopt;
}

// The order decides ambiguous markers. Numerals come first, then roman labels, then letters, so
// "i", "v" and "x" give 1, 5 and 10, while "c" gives 3. Only whitespace-only text is rejected up
// front; padding around a marker is not removed.
std::optional<int32_t> list_marker_value(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  if (auto v = parse_numeral(text, true)) return v;
  if (auto v = roman_label_value(text)) return v;
  if (auto v = letter_value(text)) return v;
  if (auto v = iroha_position(text)) return v;
  return aiueo_position(text);
}

namespace {

// Hands each stretch between two の of a branch label to `take` (の2の3 gives
// "", "2" and "3"); stops early when `take` returns false.
template <class Take>
bool for_each_no_piece(std::string_view text, Take take) {
  constexpr std::string_view kNo = "の";
  std::size_t pos = 0;
  while (true) {
    std::size_t next = text.find(kNo, pos);
    std::string_view piece = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (!take(piece)) return false;
    if (next == std::string_view::npos) return true;
    // Without a following の the last piece has been handed over, so the function reports that
    // every piece was taken.
    pos = next + kNo.size();
  }
}

}  // namespace

// Whitespace is removed from each piece, and empty or unparseable pieces are skipped silently:
// "の2のx" gives [2].
std::vector<int32_t> branch_numerals(std::string_view text) {
  std::vector<int32_t> values;
  for_each_no_piece(text, [&](std::string_view piece) {
    std::string cleaned = remove_white_space(piece);
    if (!cleaned.empty()) {
      if (auto v = parse_numeral(cleaned, true)) values.push_back(*v);
    }
    return true;
  });
  return values;
}

// Pieces are trimmed and empty ones skipped, but any unparseable piece makes the whole result
// nullopt: "の2のx" gives nullopt, and "" gives an empty vector.
std::optional<std::vector<int32_t>> branch_numerals_strict(std::string_view text) {
  std::vector<int32_t> values;
  bool all_numerals = for_each_no_piece(text, [&](std::string_view piece) {
    piece = trim(piece);
    if (piece.empty()) return true;
    auto v = parse_numeral(piece, true);
    if (v) values.push_back(*v);
    return v.has_value();
  });
  if (!all_numerals) return std::nullopt;
  return values;
}

}  // namespace numbering_matcher
