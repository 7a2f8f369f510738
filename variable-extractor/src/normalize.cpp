/*
 * Pure text helpers for the extraction passes. normalize_ascii_width decodes code points and
 * rewrites only those it folds, and digits_only builds on it. normalize_decimal and
 * parse_group_number turn matched text into canonical numbers. Further helpers test percent
 * endings and は/が followed by predicate words. char_before steps back one code point, and
 * trim_trailing_white_space uses it to drop trailing white space.
 */
#include "normalize.h"

#include <array>
#include <limits>

#include "kovo_unicode/utf.h"

namespace variable_extractor {

namespace {

// Any of these after は/が makes predicate_particle_positions report that particle.
constexpr std::array<std::string_view, 14> kPredicateWords = {
    "提供", "運営", "開始", "締結", "販売", "開発", "管理", "実施", "行う", "行い", "する", "します", "である", "です"};

char32_t fold_width(char32_t c) {
  // Full-width digits 0xFF10-0xFF19 minus 0xFEE0 give '0'-'9', e.g. 0xFF10 - 0xFEE0 = 0x30.
  if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFEE0;
  switch (c) {
    case 0xFF05: return U'%';
    case 0xFF0B: return U'+';
    case 0xFF0C: return U',';
    case 0xFF0D: return U'-';
    case 0xFF0E: return U'.';
    case 0x2212: return U'-';
    default: return c;
  }
}

}  // namespace

std::string normalize_ascii_width(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    const char32_t folded = fold_width(c);
    // Unfolded code points are copied as their original bytes; every folded result is ASCII, so
    // one byte is enough.
    if (folded == c) {
      out.append(text.substr(begin, pos - begin));
    } else {
      out.push_back(static_cast<char>(folded));
    }
  }
  return out;
}

std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : normalize_ascii_width(text)) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// Keeps only digits and dots. E.g. "0012.500" gives "12.5", "7.0" gives "7" and "000" gives "0".
// ".5", "3." and "1.2.3" give nothing.
std::optional<std::string> normalize_decimal(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '.') kept.push_back(c);
  }
  const std::size_t dot = kept.find('.');
  const std::string_view whole = std::string_view(kept).substr(0, dot);
  if (whole.empty()) return std::nullopt;
  std::string_view fraction;
  if (dot != std::string::npos) {
    fraction = std::string_view(kept).substr(dot + 1);
    if (fraction.find('.') != std::string_view::npos || fraction.empty()) return std::nullopt;
  }
  const std::size_t first = whole.find_first_not_of('0');
  std::string out = first == std::string_view::npos ? std::string("0") : std::string(whole.substr(first));
  const std::size_t last = fraction.find_last_not_of('0');
  if (last != std::string_view::npos) {
    out += '.';
    out.append(fraction.substr(0, last + 1));
  }
  return out;
}

// Digits accumulate on the negative side for negative input, so "-9223372036854775808" still
// parses; any overflow gives nothing.
std::optional<int64_t> parse_group_number(std::string_view text) {
  if (text.empty()) return 0;
  // A lone sign is rejected even though an empty group counts as 0.
  if (text == "+" || text == "-") return std::nullopt;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  } else if (text.front() == '+') {
    text.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (__builtin_mul_overflow(value, int64_t{10}, &value)) return std::nullopt;
    if (negative ? __builtin_sub_overflow(value, int64_t{digit}, &value)
                 : __builtin_add_overflow(value, int64_t{digit}, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

bool is_percent_text(std::string_view text) {
  if (text.empty()) return false;
  // The full-width ％ is matched on its raw UTF-8 bytes, so no width folding is needed first.
  if (text.back() == '%' || text.ends_with("％")) return true;
  const std::string lowered = kovo::unicode::to_ascii_lower(text);
  return lowered.ends_with("percent") || lowered.ends_with("percentage");
}

bool contains_predicate_word(std::string_view text) {
  for (std::string_view word : kPredicateWords) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::size_t> predicate_particle_positions(std::string_view value, std::size_t scan_start) {
  std::vector<std::size_t> positions;
  std::size_t pos = scan_start;
  while (pos < value.size()) {
    const std::size_t at = pos;
    const char32_t c = kovo::unicode::decode_utf8(value, pos);
    // `at > scan_start` skips the first scanned character. The predicate word may appear anywhere
    // after the particle; e.g. "当社は提供する" from 0 reports 6, the byte offset of は.
    if (at > scan_start && (c == U'は' || c == U'が') && contains_predicate_word(value.substr(pos))) {
      positions.push_back(at);
    }
  }
  return positions;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = 0;
    // Steps back one whole code point, so multi-byte white space is removed as a unit.
    const char32_t c = char_before(text, text.size(), &start);
    if (!kovo::unicode::is_white_space(c)) break;
    text = text.substr(0, start);
  }
  return text;
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
  // A position at or past the end counts as a boundary.
  return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

char32_t char_before(std::string_view text, std::size_t end, std::size_t* start) {
  std::size_t begin = end - 1;
  while (begin > 0 && !is_char_boundary(text, begin) && end - begin < 4) --begin;
  if (start != nullptr) *start = begin;
  std::size_t pos = begin;
  return kovo::unicode::decode_utf8(text.substr(0, end), pos);
}

// Full-width digits are accepted as code points, without folding first.
bool is_any_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19); }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace variable_extractor
