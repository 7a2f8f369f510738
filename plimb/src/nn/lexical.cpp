// Character classes, token attributes and the lexical predicates.
#include "plimb/lexical.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "kovo_unicode/utf.h"

namespace kovo::plimb {
namespace {

// Inclusive range of code points; the included table file supplies kPunct, kCurrency and
// kDecimalDigit, and their counts, as arrays of these.
struct CodeRange {
  uint32_t lo, hi;
};
#include "plimb_unicode8_tables.inc"

// Binary search over a table that must be sorted by lo, with no overlapping ranges. upper_bound
// finds the first range starting above c, so only the range before it can contain c. With ranges
// [10,20] and [30,40], c = 35 lands past the end and checks [30,40]; c = 25 checks [10,20] and
// fails; c = 5 stops at the table start and returns false.
template <size_t N>
bool in_table(const CodeRange (&table)[N], char32_t c) {
  const auto* end = table + N;
  const auto* it = std::upper_bound(table, end, static_cast<uint32_t>(c),
                                    [](uint32_t v, const CodeRange& r) { return v < r.lo; });
  return it != table && c <= (it - 1)->hi;
}

}  // namespace

// Reports the size of one built-in table by its category code; any other code yields 0.
uint32_t unicode8_count(std::string_view category) {
  if (category == "Sc") return kCurrencyCount;
  if (category == "Nd") return kDecimalDigitCount;
  if (category == "P") return kPunctCount;
  return 0;
}

bool is_punct_char(char32_t c) { return in_table(kPunct, c); }

bool is_currency_char(char32_t c) { return in_table(kCurrency, c); }

// ASCII takes a fast path. Above it, a character counts as a digit if it falls in the
// decimal-digit table, or if its NFKC form is nonempty and made only of ASCII digits, so U+00B2
// SUPERSCRIPT TWO, which normalizes to "2", is accepted.
bool is_digit_char(char32_t c) {
  if (c < 128) return c >= '0' && c <= '9';
  if (in_table(kDecimalDigit, c)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // If ICU cannot supply the normalizer, the answer is false rather than an error.
  if (U_FAILURE(status)) return false;
  icu::UnicodeString src(static_cast<UChar32>(c));
  icu::UnicodeString out = nfkc->normalize(src, status);
  if (U_FAILURE(status) || out.length() == 0) return false;
  // out holds UTF-16 units, so any non-ASCII unit in the normalized form rejects the character.
  for (int32_t i = 0; i < out.length(); ++i)
    if (out[i] < u'0' || out[i] > u'9') return false;
  return true;
}

// Below 128 only A–Z and a–z count; other code points defer to ICU's Alphabetic property.
bool is_alphabetic_char(char32_t c) {
  if (c < 128) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
// Same ASCII-then-ICU split as is_alphabetic_char, using the Lowercase property here and Uppercase
// in is_uppercase_char.
bool is_lowercase_char(char32_t c) {
  if (c < 128) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}
bool is_uppercase_char(char32_t c) {
  if (c < 128) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool is_space_char(char32_t c) { return unicode::is_white_space(c); }

// The loop relies on decode_utf8 moving pos past each character it decodes.
std::u32string to_chars(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) out.push_back(unicode::decode_utf8(text, pos));
  return out;
}

std::string from_chars(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) unicode::append_utf8(out, c);
  return out;
}

// Pure-ASCII text is lowered byte by byte; anything else goes through ICU full lowercasing in the
// root locale, which can change the byte length.
std::string lower_text(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 128;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The position left after decoding one character marks where the first character ends, so its
// bytes are returned whole; empty text gives an empty string.
std::string prefix_text(std::string_view text) {
  if (text.empty()) return {};
  size_t pos = 0;
  unicode::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

// Keeps the last three code points, not bytes, so multibyte endings stay whole; text of three
// characters or fewer is returned byte for byte as given.
std::string suffix_text(std::string_view text) {
  std::u32string chars = to_chars(text);
  if (chars.size() <= 3) return std::string(text);
  return from_chars(chars.substr(chars.size() - 3));
}

namespace {

// Maps letters to X or x and digits to d, keeps other characters as they are, and caps each run of
// identical output marks at four. "Mississippi" becomes "Xxxxx" and "ABC-1234567" becomes
// "XXX-dddd". Text of 100 or more code points short-circuits to "LONG".
std::string shape_of(std::string_view text, bool unicode_digits) {
  std::u32string chars = to_chars(text);
  if (chars.size() >= 100) return "LONG";
  std::u32string out;
  char32_t last = 0;
  int run = 0;
  for (char32_t c : chars) {
    char32_t m = c;
    if (c >= 'A' && c <= 'Z') {
      m = 'X';
    } else if (c >= 'a' && c <= 'z') {
      m = 'x';
    } else if (c >= 170 && is_alphabetic_char(c)) {
      m = is_uppercase_char(c) ? 'X' : 'x';
    } else if (unicode_digits ? is_digit_char(c) : (c >= '0' && c <= '9')) {
      m = 'd';
    }
    // run counts consecutive equal marks, so the fifth and later repeats are dropped.
    if (!out.empty() && m == last) {
      ++run;
    } else {
      last = m;
      run = 1;
    }
    if (run <= 4) out.push_back(m);
  }
  return from_chars(out);
}

}  // namespace

std::string word_shape(std::string_view text) { return shape_of(text, true); }
std::string encoder_word_shape(std::string_view text) { return shape_of(text, false); }

// Empty text is not punctuation, whereas is_space_text below returns true for empty text because
// its loop never runs.
bool is_punct_text(std::string_view text) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();)
    if (!is_punct_char(unicode::decode_utf8(text, pos))) return false;
  return true;
}

bool is_space_text(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (!is_space_char(unicode::decode_utf8(text, pos))) return false;
  return true;
}

// Stored fields are returned as they are, while LOWER, PREFIX, SUFFIX and SHAPE are derived from
// the text and turned into ids with symbol_id. NORM falls back to the lowered-text id when the
// stored norm is 0.
uint64_t token_attr_value(TokenAttr attr, const DocToken& t) {
  switch (attr) {
    case TokenAttr::ORTH: return t.orth;
    case TokenAttr::LOWER: return symbol_id(lower_text(t.text));
    case TokenAttr::NORM: return t.norm != 0 ? t.norm : symbol_id(lower_text(t.text));
    case TokenAttr::PREFIX: return symbol_id(prefix_text(t.text));
    case TokenAttr::SUFFIX: return symbol_id(suffix_text(t.text));
    case TokenAttr::SHAPE: return symbol_id(word_shape(t.text));
    case TokenAttr::LEMMA: return t.lemma;
    case TokenAttr::POS: return t.pos;
    case TokenAttr::TAG: return t.tag;
    case TokenAttr::DEP: return t.dep;
    case TokenAttr::MORPH: return t.morph;
    case TokenAttr::ENT_TYPE: return t.ent_type;
    case TokenAttr::ENT_ID: return t.ent_id;
    case TokenAttr::ENT_KB_ID: return t.ent_kb_id;
  }
  return 0;
}

std::string string_attr_value(StringAttr attr, const DocToken& t) {
  switch (attr) {
    case StringAttr::ORTH: return t.text;
    case StringAttr::LOWER: return lower_text(t.text);
    case StringAttr::PREFIX: return prefix_text(t.text);
    case StringAttr::SUFFIX: return suffix_text(t.text);
    case StringAttr::SHAPE: return word_shape(t.text);
  }
  return {};
}

namespace {

// Empty text yields false, so IS_ALPHA, IS_DIGIT, IS_CURRENCY and IS_SPACE are all false for an
// empty token.
template <class Pred>
bool all_chars(std::string_view text, Pred pred) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();)
    if (!pred(unicode::decode_utf8(text, pos))) return false;
  return true;
}

// Whole-string equality against the listed spellings, not a per-character test.
bool one_of(std::string_view text, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

bool only_digits(std::u32string_view s) {
  if (s.empty()) return false;
  for (char32_t c : s)
    if (!is_digit_char(c)) return false;
  return true;
}

// Compiled once on first use; a failed compile throws logic_error. The pattern is anchored only at
// the start, so an address followed by any trailing text still matches.
const regex::Regex& email_regex() {
  static const regex::Regex re = [] {
    auto r = regex::Regex::compile(R"(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]+)");
    if (!r.ok()) throw std::logic_error("spaCy-compatible email regex is valid");
    return std::move(r).value();
  }();
  return re;
}

const regex::Regex& url_regex() {
  static const regex::Regex re = [] {
    regex::Options o;
    o.rust_escapes = true;
    auto r = regex::Regex::compile(
        R"(^(?:[\w+.-]{2,}://)?(?:[A-Za-z0-9\u{00a1}-\u{ffff}][A-Za-z0-9\u{00a1}-\u{ffff}_-]{0,62}\.)+[a-z\u{00df}-\u{00f6}\u{00f8}-\u{00ff}]{2,63}(?::\d{2,5})?(?:[/?#]\S*)?$)",
        o);
    if (!r.ok()) throw std::logic_error("spaCy-compatible URL regex is valid");
    return std::move(r).value();
  }();
  return re;
}

constexpr std::array<std::string_view, 42> kNumberWords = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
    "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty",
    "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand", "million", "billion",
    "trillion", "quadrillion", "quintillion", "sextillion", "septillion", "octillion", "nonillion", "decillion",
    "gajillion", "bazillion"};
constexpr std::array<std::string_view, 41> kOrdinalWords = {
    "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth", "eleventh",
    "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth",
    "twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth",
    "hundredth", "thousandth", "millionth", "billionth", "trillionth", "quadrillionth", "quintillionth",
    "sextillionth", "septillionth", "octillionth", "nonillionth", "decillionth", "gajillionth", "bazillionth"};

}  // namespace

// Drops one leading sign character, then removes every comma and period, so "-1,000.50" reduces to
// "100050" and counts as a number, and "3/4" passes as two digit runs around one slash. Number
// words, ordinal words and digit-plus-suffix forms such as "21st" are checked only when
// non_english is false, after ASCII-only lowercasing.
bool like_num(std::string_view text, bool non_english) {
  std::u32string chars = to_chars(text);
  if (!chars.empty() && (chars[0] == '+' || chars[0] == '-' || chars[0] == '~' || chars[0] == U'±'))
    chars.erase(0, 1);
  std::u32string rest;
  for (char32_t c : chars)
    if (c != ',' && c != '.') rest.push_back(c);
  if (only_digits(rest)) return true;
  if (std::count(rest.begin(), rest.end(), U'/') == 1) {
    const size_t slash = rest.find(U'/');
    std::u32string_view r(rest);
    if (only_digits(r.substr(0, slash)) && only_digits(r.substr(slash + 1))) return true;
  }
  if (non_english) return false;
  std::string lowered = from_chars(rest);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (std::find(kNumberWords.begin(), kNumberWords.end(), lowered) != kNumberWords.end()) return true;
  if (std::find(kOrdinalWords.begin(), kOrdinalWords.end(), lowered) != kOrdinalWords.end()) return true;
  // At least one character must precede the two-letter suffix; for "21st" the head is "21".
  if (lowered.size() >= 3) {
    std::string_view end = std::string_view(lowered).substr(lowered.size() - 2);
    if (end == "st" || end == "nd" || end == "rd" || end == "th") {
      std::u32string head = to_chars(std::string_view(lowered).substr(0, lowered.size() - 2));
      if (only_digits(head)) return true;
    }
  }
  return false;
}

bool is_public_ipv4(std::string_view text) {
  // find_first_of returns npos when none is present, and min clamps it to the full length.
  std::string_view host = text.substr(0, std::min(text.find_first_of("#/?"), text.size()));
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (port.size() < 2 || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    host = host.substr(0, colon);
  }
  uint32_t parts[4];
  size_t count = 0;
  size_t pos = 0;
  while (true) {
    size_t dot = host.find('.', pos);
    std::string_view part = host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    // Checked before storing, so parts never receives a fifth entry.
    if (count == 4) return false;
    if (!part.empty() && part[0] == '+') part.remove_prefix(1);
    if (part.empty()) return false;
    uint32_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
      // Checked per digit, so long digit strings cannot grow v without bound.
      if (v > 255) return false;
    }
    parts[count++] = v;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  if (count != 4) return false;
  const uint32_t a = parts[0], b = parts[1], d = parts[3];
  // Rejects a first octet of 0 or above 223, a last octet of 0 or 255, and the 10 and 127 first
  // octets; the next line rejects 169.254, 192.168 and 172.16–172.31.
  if (a == 0 || a > 223 || d == 0 || d == 255 || a == 10 || a == 127) return false;
  if ((a == 169 && b == 254) || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31)) return false;
  return true;
}

bool like_url(std::string_view text) {
  if (text.starts_with("http://") || text.starts_with("https://")) return true;
  if (text.starts_with("www.") && char_count(text) > 4) return true;
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  if (text.find('@') != std::string_view::npos) return false;
  if (is_public_ipv4(text)) return true;
  regex::Match m;
  return url_regex().find(text, 0, m) == regex::Status::matched;
}

bool like_email(std::string_view text) {
  regex::Match m;
  return email_regex().find(text, 0, m) == regex::Status::matched;
}

// Each run of cased characters must begin with an uppercase character followed only by lowercase
// ones; uncased characters end a run. "Hello World" and "O'Neil" pass; "McDonald", "hello" and
// "123" fail, the last because no cased character is seen.
bool is_title(std::string_view text) {
  bool cased_seen = false;
  bool prev_cased = false;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_utf8(text, pos);
    const bool up = is_uppercase_char(c);
    const bool low = is_lowercase_char(c);
    if (up) {
      if (prev_cased) return false;
      cased_seen = true;
      prev_cased = true;
    } else if (low) {
      if (!prev_cased) return false;
      cased_seen = true;
      prev_cased = true;
    } else {
      prev_cased = false;
    }
  }
  return cased_seen;
}

// non_english affects only LIKE_NUM and stop_words only IS_STOP.
bool bool_attr_value(BoolAttr attr, const DocToken& t, bool non_english, const StopWordIds& stop_words) {
  const std::string& s = t.text;
  switch (attr) {
    case BoolAttr::IS_ALPHA: return all_chars(s, is_alphabetic_char);
    case BoolAttr::IS_ASCII:
      return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    case BoolAttr::IS_BRACKET: return one_of(s, {"(", ")", "[", "]", "{", "}", "<", ">"});
    case BoolAttr::IS_CURRENCY: return all_chars(s, is_currency_char);
    case BoolAttr::IS_DIGIT: return all_chars(s, is_digit_char);
    case BoolAttr::IS_LEFT_PUNCT:
      return one_of(s, {"(", "[", "{", "<", "\"", "'", "\u00ab", "``", "\u2018", "\u201a", "\u201b", "\u201c",
                        "\u201e", "\u201f", "\u2039", "\u276e"});
    case BoolAttr::IS_LOWER:
    // Both flags come from one scan: "abc1" is lower, "ABC" is upper, and "Ab" and "123" are
    // neither.
    case BoolAttr::IS_UPPER: {
      bool lower = false, upper = false;
      for (size_t pos = 0; pos < s.size();) {
        const char32_t c = unicode::decode_utf8(s, pos);
        lower |= is_lowercase_char(c);
        upper |= is_uppercase_char(c);
      }
      return attr == BoolAttr::IS_LOWER ? (lower && !upper) : (upper && !lower);
    }
    case BoolAttr::IS_PUNCT: return is_punct_text(s);
    case BoolAttr::IS_QUOTE:
      return one_of(s, {"\"", "'", "`", "\u00ab", "\u00bb", "''", "``", "\u2018", "\u2019", "\u201a", "\u201b",
                        "\u201c", "\u201d", "\u201e", "\u201f", "\u2039", "\u203a", "\u276e", "\u276f"});
    case BoolAttr::IS_RIGHT_PUNCT:
      return one_of(s, {")", "]", "}", ">", "\"", "'", "\u00bb", "''", "\u2019", "\u201d", "\u203a", "\u276f"});
    case BoolAttr::IS_SPACE: return all_chars(s, is_space_char);
    // Looks up the symbol id of the lowercased text; an empty set gives false.
    case BoolAttr::IS_STOP: return !stop_words.empty() && stop_words.count(symbol_id(lower_text(s)));
    case BoolAttr::IS_TITLE: return is_title(s);
    case BoolAttr::LIKE_EMAIL: return like_email(s);
    case BoolAttr::LIKE_NUM: return like_num(s, non_english);
    case BoolAttr::LIKE_URL: return like_url(s);
    // The first token of a document counts as a sentence start even when its sent_start is not 1.
    case BoolAttr::SENT_START: return t.sent_start == 1 || t.idx == 0;
    case BoolAttr::SPACY: return t.whitespace;
  }
  return false;
}

// Unit-cost Levenshtein distance tested against a limit. Without max_edits the limit is 30% of the
// pattern's code-point count, rounded half to even, but never below 2. A 15-character pattern
// gives 45/10 = 4 remainder 5 with even 4, so 4; a 5-character one gives 1 remainder 5 with odd 1,
// so 2.
bool fuzzy_match(std::string_view text, std::string_view pattern, std::optional<uint32_t> max_edits) {
  if (text == pattern) return true;
  const std::u32string a = to_chars(text);
  const std::u32string b = to_chars(pattern);
  uint64_t limit;
  if (max_edits) {
    limit = *max_edits;
  } else {
    const uint64_t scaled = 3 * b.size();
    uint64_t q = scaled / 10;
    const uint64_t r = scaled % 10;
    if (r > 5 || (r == 5 && q % 2 == 1)) ++q;
    limit = std::max<uint64_t>(2, q);
  }
  // The distance is at least the length difference, so a larger difference fails before the table
  // is built.
  const uint64_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (diff > limit) return false;
  // Against an empty pattern the distance is the text length.
  if (b.empty()) return a.size() <= limit;
  std::vector<uint64_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    uint64_t row_min = cur[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const uint64_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
      row_min = std::min(row_min, cur[j]);
    }
    // Row minima never decrease from row to row, so once all exceed the limit the result must too.
    // "kitten" against "sitting" has distance 3 and fails the default limit of 2.
    if (row_min > limit) return false;
    std::swap(prev, cur);
  }
  return prev[b.size()] <= limit;
}

}  // namespace kovo::plimb
