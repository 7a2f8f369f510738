/*
 * Turns list counter values into label text. render_number maps one value into a chosen numbering
 * format: decimal forms, roman numerals, letters, English words, hex, repeated symbols, ideographs
 * or kana sequences. Formats whose length grows with the value are capped and fall back to plain
 * digits. format_list_label reads a level's lvl_text and replaces each %N with the counter of
 * level N-1 from the caller's ListCounters, rendered in that level's format, then adds the level's
 * suffix. ordinal_text builds on cardinal_text by reworking only its last word.
 */
#include "ooxml_parser/list_label.h"

#include <array>
#include <vector>

#include "circled_numbers.h"
#include "kovo_unicode/utf.h"

namespace ooxml_parser {

namespace {

// Renderings that grow with the value are bounded: a hostile w:start near
// 2^32 would otherwise ask for megabytes of roman numerals or gigabytes of
// chicago signs. Beyond these bounds the value is written in decimal digits.
constexpr uint32_t kMaxRomanValue = 100000;     // at most 100 letters M
// repeat is (v-1)/4+1, so 64 repeats cover values up to 256; from 257 on the value is written as
// digits.
constexpr uint32_t kMaxChicagoRepeat = 64;

// kOnes is indexed by value 0 to 19 and is empty at 0, so a group never writes "Zero". kTens is
// indexed by the tens digit; its first two slots are empty because 10 to 19 come from kOnes. A
// uint32 splits into at most four thousands groups, so kScales index 4 is never reached.
constexpr std::array<std::string_view, 20> kOnes = {
    "",        "One",     "Two",       "Three",    "Four",     "Five",    "Six",
    "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",   "Twelve",  "Thirteen",
    "Fourteen", "Fifteen", "Sixteen",  "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<std::string_view, 10> kTens = {"", "", "Twenty", "Thirty", "Forty",
                                                    "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
constexpr std::array<std::string_view, 5> kScales = {"", "Thousand", "Million", "Billion", "Trillion"};

std::string decimal(uint32_t v) { return std::to_string(v); }

// Yields one view per UTF-8 code point, relying on decode_utf8 to move pos past each sequence. The
// views point into signs, which here are always string literals, so they stay valid.
std::vector<std::string_view> split_signs(std::string_view signs) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < signs.size()) {
    const size_t before = pos;
    kovo::unicode::decode_utf8(signs, pos);
    out.push_back(signs.substr(before, pos - before));
  }
  return out;
}

// Bijective base n over the table's signs, with no zero digit. With signs s0 to s(n-1), 1 gives
// s0, n gives s(n-1) and n+1 gives s0 s0, while 0 gives an empty string. Digits come out lowest
// first, hence the reversed join.
std::string kana_sequence_text(uint32_t v, std::string_view table) {
  if (v == 0) return {};
  const std::vector<std::string_view> signs = split_signs(table);
  const uint32_t n = static_cast<uint32_t>(signs.size());
  std::vector<std::string_view> parts;
  while (v > 0) {
    const uint32_t d = (v - 1) % n;
    v = (v - 1) / n;
    parts.push_back(signs[d]);
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += *it;
  return out;
}

// Splits v into four-digit groups. Each nonzero group is written as thousands, hundreds and tens
// with their units, then the ones digit, then the group unit. Example: 12345 with omit_one splits
// into groups 2345 and 1 and is written 一万 followed by 二千三百四十五. A uint32 has at most three groups,
// so kGroupUnits stays in range.
std::string japanese_number_text(uint32_t v, std::string_view digits_table, std::string_view units_table,
                                 bool omit_one) {
  if (v == 0) return "零";
  const auto digits = split_signs(digits_table);  // 1..9
  const auto units = split_signs(units_table);    // tens, hundreds, thousands
  static constexpr std::array<std::string_view, 4> kGroupUnits = {"", "万", "億", "兆"};
  std::vector<uint32_t> groups;
  while (v > 0) {
    groups.push_back(v % 10000);
    v /= 10000;
  }
  std::string out;
  for (size_t g = groups.size(); g-- > 0;) {
    const uint32_t m = groups[g];
    if (m == 0) continue;
    const uint32_t parts[3] = {m / 1000, (m % 1000) / 100, (m % 100) / 10};
    const std::string_view part_units[3] = {units[2], units[1], units[0]};
    for (int i = 0; i < 3; ++i) {
      if (parts[i] == 0) continue;
      // omit_one drops a leading 1 before a unit, so 10 is written 十 rather than 一十. The ones
      // digit below is always written when nonzero.
      if (!(omit_one && parts[i] == 1)) out += digits[parts[i] - 1];
      out += part_units[i];
    }
    if (m % 10 != 0) out += digits[m % 10 - 1];
    out += kGroupUnits[g];
  }
  return out;
}

}  // namespace

// Groups of three digits are read from the top, and empty groups are skipped. 1,234,005 becomes
// "One Million Two Hundred Thirty-Four Thousand Five", and 1,000,000 becomes just "One Million".
std::string cardinal_text(uint32_t v) {
  if (v == 0) return "Zero";
  std::vector<uint32_t> groups;
  while (v > 0) {
    groups.push_back(v % 1000);
    v /= 1000;
  }
  std::string out;
  for (size_t g = groups.size(); g-- > 0;) {
    const uint32_t b = groups[g];
    if (b == 0) continue;
    std::string group;
    auto add = [&](std::string_view word) {
      if (!group.empty()) group += ' ';
      group += word;
    };
    if (b >= 100) {
      add(kOnes[b / 100]);
      group += " Hundred";
    }
    const uint32_t r = b % 100;
    if (r >= 20) {
      std::string word(kTens[r / 10]);
      if (r % 10 != 0) {
        word += '-';
        word += kOnes[r % 10];
      }
      add(word);
    } else if (r >= 1) {
      add(kOnes[r]);
    }
    if (g >= 1) {
      group += ' ';
      group += kScales[g];
    }
    if (!out.empty()) out += ' ';
    out += group;
  }
  return out;
}

std::string ordinal_word(std::string_view word) {
  static const std::pair<std::string_view, std::string_view> kPairs[] = {
      {"One", "First"}, {"Two", "Second"}, {"Three", "Third"}, {"Four", "Fourth"}, {"Five", "Fifth"},
      {"Six", "Sixth"}, {"Seven", "Seventh"}, {"Eight", "Eighth"}, {"Nine", "Ninth"}, {"Ten", "Tenth"},
      {"Eleven", "Eleventh"}, {"Twelve", "Twelfth"}, {"Thirteen", "Thirteenth"}, {"Fourteen", "Fourteenth"},
      {"Fifteen", "Fifteenth"}, {"Sixteen", "Sixteenth"}, {"Seventeen", "Seventeenth"},
      {"Eighteen", "Eighteenth"}, {"Nineteen", "Nineteenth"}, {"Twenty", "Twentieth"},
      {"Thirty", "Thirtieth"}, {"Forty", "Fortieth"}, {"Fifty", "Fiftieth"}, {"Sixty", "Sixtieth"},
      {"Seventy", "Seventieth"}, {"Eighty", "Eightieth"}, {"Ninety", "Ninetieth"},
      {"Hundred", "Hundredth"}, {"Thousand", "Thousandth"}, {"Million", "Millionth"},
      {"Billion", "Billionth"}, {"Trillion", "Trillionth"}};
  for (const auto& [cardinal, ordinal] : kPairs) {
    if (cardinal == word) return std::string(ordinal);
  }
  return std::string(word) + "th";
}

// Only the last word changes, and for a hyphenated word only its part after the dash. 21 gives
// "Twenty-First", 100 gives "One Hundredth" and 12 gives "Twelfth".
std::string ordinal_text(uint32_t v) {
  if (v == 0) return "Zeroth";
  const std::string cardinal = cardinal_text(v);
  const size_t last_space = cardinal.rfind(' ');
  const std::string head = last_space == std::string::npos ? "" : cardinal.substr(0, last_space + 1);
  const std::string last = last_space == std::string::npos ? cardinal : cardinal.substr(last_space + 1);
  const size_t dash = last.find('-');
  std::string changed = dash == std::string::npos
                            ? ordinal_word(last)
                            : last.substr(0, dash + 1) + ordinal_word(std::string_view(last).substr(dash + 1));
  return std::string(kovo::unicode::trim_white_space(head + changed));
}

// 0 renders as "0", and values above kMaxRomanValue as digits. The greedy pass turns 1994 into M,
// CM, XC, IV, giving "MCMXCIV"; the lower-case form lowers the whole result.
std::string roman_text(uint32_t v, bool upper) {
  if (v == 0) return "0";
  if (v > kMaxRomanValue) return decimal(v);
  static const std::pair<uint32_t, std::string_view> kPairs[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string out;
  for (const auto& [value, letters] : kPairs) {
    while (v >= value) {
      out += letters;
      v -= value;
    }
  }
  return upper ? out : kovo::unicode::to_ascii_lower(out);
}

// Bijective base 26: 1 gives a, 26 gives z, 27 gives aa and 28 gives ab. Length grows with the
// logarithm of v, to at most seven letters for a uint32, so this format needs no cap.
std::string letter_text(uint32_t v, bool upper) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    const uint32_t d = (v - 1) % 26;
    v = (v - 1) / 26;
    out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + d));
  }
  return out;
}

// A value outside the listed cases reaches the decimal return after the switch. Ordinal uses "th"
// for 11 to 13 within each hundred, so 112 gives "112th" and 22 gives "22nd". DecimalZero pads
// only single digits, so 7 becomes "07".
std::string render_number(uint32_t v, NumberFormat format) {
  switch (format) {
    case NumberFormat::None:
      return {};
    case NumberFormat::Decimal:
    case NumberFormat::DecimalHalfWidth:
    case NumberFormat::Other:
      return decimal(v);
    case NumberFormat::DecimalZero:
      return v < 10 ? "0" + decimal(v) : decimal(v);
    case NumberFormat::DecimalFullWidth: {
      std::string out;
      // Each ASCII digit is offset from U+FF10, so '7' maps to U+FF17.
      for (char c : decimal(v)) kovo::unicode::append_utf8(out, U'\uFF10' + static_cast<char32_t>(c - '0'));
      return out;
    }
    case NumberFormat::DecimalEnclosedCircle: {
      const std::optional<char32_t> circled = circled_code_point(v);
      if (!circled) return decimal(v);
      std::string out;
      kovo::unicode::append_utf8(out, *circled);
      return out;
    }
    case NumberFormat::UpperRoman:
      return roman_text(v, true);
    case NumberFormat::LowerRoman:
      return roman_text(v, false);
    case NumberFormat::UpperLetter:
      return letter_text(v, true);
    case NumberFormat::LowerLetter:
      return letter_text(v, false);
    case NumberFormat::Ordinal: {
      const uint32_t h = v % 100;
      const uint32_t t = v % 10;
      const char* suffix = (h >= 11 && h <= 13) ? "th" : t == 1 ? "st" : t == 2 ? "nd" : t == 3 ? "rd" : "th";
      return decimal(v) + suffix;
    }
    case NumberFormat::CardText:
      return cardinal_text(v);
    case NumberFormat::OrdinalText:
      return ordinal_text(v);
    case NumberFormat::Hex: {
      static const char kDigits[] = "0123456789ABCDEF";
      std::string out;
      // do/while emits at least one digit, so 0 gives "0" and 255 gives "FF".
      do {
        out.insert(out.begin(), kDigits[v % 16]);
        v /= 16;
      } while (v > 0);
      return out;
    }
    case NumberFormat::Chicago: {
      if (v == 0) return {};
      static constexpr std::array<std::string_view, 4> kSigns = {"*", "†", "‡", "§"};
      // The sign cycles every four values and the repeat count rises each cycle. For example, 6
      // gives repeat 2 and sign index 1, so that sign is written twice.
      const uint32_t repeat = (v - 1) / 4 + 1;
      if (repeat > kMaxChicagoRepeat) return decimal(v);
      std::string out;
      for (uint32_t i = 0; i < repeat; ++i) out += kSigns[(v - 1) % 4];
      return out;
    }
    case NumberFormat::IdeographDigital: {
      static constexpr std::array<std::string_view, 10> kDigits = {"零", "一", "二", "三", "四",
                                                                   "五", "六", "七", "八", "九"};
      std::string out;
      for (char c : decimal(v)) out += kDigits[static_cast<size_t>(c - '0')];
      return out;
    }
    case NumberFormat::IdeographTraditional: {
      if (v == 0) return {};
      static constexpr std::array<std::string_view, 10> kStems = {"甲", "乙", "丙", "丁", "戊",
                                                                  "己", "庚", "辛", "壬", "癸"};
      // Stems cycle every ten values, so 11 gives the same stem as 1, and 0 gives an empty string.
      return std::string(kStems[(v - 1) % 10]);
    }
    case NumberFormat::JapaneseCounting:
    case NumberFormat::JapaneseDigitalTenThousand:
      return japanese_number_text(v, "一二三四五六七八九", "十百千", true);
    case NumberFormat::JapaneseLegal:
      return japanese_number_text(v, "壱弐参肆伍陸漆捌玖", "拾百千", false);
    case NumberFormat::Aiueo:
      return kana_sequence_text(
          v, "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん");
    case NumberFormat::AiueoFullWidth:
      return kana_sequence_text(
          v, "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン");
    case NumberFormat::Iroha:
      return kana_sequence_text(
          v, "いろはにほへとちりぬるをわかよたれそつねならむうゐのおくやまけふこえてあさきゆめみしゑひもせす");
    case NumberFormat::IrohaFullWidth:
      return kana_sequence_text(
          v, "イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス");
    case NumberFormat::Bullet:
      return {};
  }
  return decimal(v);
}

namespace {

// Six fixed code points are replaced by other code points. Every other code point is copied as its
// original UTF-8 bytes.
std::string replace_wingdings(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t before = pos;
    const char32_t cp = kovo::unicode::decode_utf8(text, pos);
    char32_t mapped = 0;
    switch (cp) {
      case 0xF06C: mapped = 0x25CF; break;
      case 0xF06E: mapped = 0x25A0; break;
      case 0xF075: mapped = 0x25C6; break;
      case 0xF0B2: mapped = 0x2727; break;
      case 0xF0D8: mapped = 0x27A2; break;
      case 0xF0FC: mapped = 0x2713; break;
      default: break;
    }
    if (mapped != 0) {
      kovo::unicode::append_utf8(out, mapped);
    } else {
      out.append(text.substr(before, pos - before));
    }
  }
  return out;
}

}  // namespace

// Without a level definition the label is just the counter in digits, with 0 shown as 1. Otherwise
// lvl_text defaults to "%1.". Example: "%1.%2.", with level 0 at 3 in Decimal and level 1 at 2 in
// LowerLetter, gives "3.b.", followed by a tab because the level has no suffix and is not a
// bullet.
std::string format_list_label(const NumberingDefinitions& numbering, std::string_view num_id, uint32_t ilvl,
                              const ListCounters& counters) {
  const NumberingLevel* level = numbering.level(num_id, ilvl);
  if (level == nullptr) {
    const uint32_t n = counters.value(num_id, ilvl);
    return decimal(n == 0 ? 1 : n);
  }
  const bool bullet = level->format == NumberFormat::Bullet;
  std::string base_text = level->lvl_text.value_or("%1.");
  // The swap happens only for a bullet level whose font equals "wingdings" ignoring ASCII case.
  if (bullet && level->font && level->font->size() == 9 &&
      kovo::unicode::equals_ignore_ascii_case(*level->font, "wingdings")) {
    base_text = replace_wingdings(base_text);
  }

  std::string label;
  size_t i = 0;
  while (i < base_text.size()) {
    const char c = base_text[i];
    if (c != '%') {
      label += c;
      ++i;
      continue;
    }
    // The following are copied through as % plus their digits: a % with no digits, "%0", a level
    // the definitions lack, or a number above UINT32_MAX. The overflow check stops before n can
    // wrap.
    size_t j = i + 1;
    while (j < base_text.size() && base_text[j] >= '0' && base_text[j] <= '9') ++j;
    const std::string_view digits = std::string_view(base_text).substr(i + 1, j - i - 1);
    uint64_t n = 0;
    bool fits = !digits.empty();
    for (char d : digits) {
      n = n * 10 + static_cast<uint64_t>(d - '0');
      if (n > UINT32_MAX) {
        fits = false;
        break;
      }
    }
    const NumberingLevel* named =
        (fits && n >= 1) ? numbering.level(num_id, static_cast<uint32_t>(n - 1)) : nullptr;
    if (named == nullptr) {
      label += '%';
      label += digits;
    } else {
      const auto k = static_cast<uint32_t>(n - 1);
      uint32_t value = counters.value(num_id, k);
      // A counter still at 0 falls back to the level's start value, then to 1.
      if (value == 0) value = numbering.level_start(num_id, k).value_or(1);
      if (named->format == NumberFormat::Bullet) {
        label += named->lvl_text.value_or("");
      } else {
        label += render_number(value, named->format);
      }
    }
    i = j;
  }

  // A "space" suffix adds a space, "nothing" adds nothing, and any other value adds a tab. With no
  // suffix, a numbered level gets a tab and a bullet gets nothing.
  if (level->suffix) {
    const std::string& s = *level->suffix;
    if (kovo::unicode::equals_ignore_ascii_case(s, "space")) return label + " ";
    if (!kovo::unicode::equals_ignore_ascii_case(s, "nothing")) return label + "\t";
  } else if (!bullet) {
    return label + "\t";
  }
  // This is reached only without a suffix added. An empty label becomes empty if the counter is 0,
  // the counter in digits for a numbered level, or the raw base_text for a bullet.
  if (!label.empty()) return label;
  const uint32_t c = counters.value(num_id, ilvl);
  if (c == 0) return {};
  if (!bullet) return decimal(c);
  return base_text;
}

}  // namespace ooxml_parser
