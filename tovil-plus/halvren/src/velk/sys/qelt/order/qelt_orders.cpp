/*
 * Orders for a private-use glyph set. VelkQeltOrderNumber reads full-width digits 1 to 9 and
 * private-use glyphs for 10 to 99 through the TibboAbstractOrder bracket handling. Each
 * VelkQeltKakkoOrder family maps a private-use run to values starting at 1 and reads exactly one
 * character with no bracket handling. Within range, each family's glyph_value and glyph_of are
 * inverses, and format falls back to a family-specific text for values outside in_family_range.
 */
#include <string>

#include "halvren/order.h"
#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"

namespace halvren {

namespace {

// Qelt number table: full-width 1..9, then private-use glyphs for 10..99.
uint64_t qelt_number_value(char32_t c) {
  // E.g. 0xFF13 gives 3 and 0xE4C6 gives 10, and the private-use run ends at 99; 0 means the
  // character is not a number.
  if (c >= 0xFF11 && c <= 0xFF19) return c - 0xFF11 + 1;
  if (c >= 0xE4C6 && c <= 0xE51F) return c - 0xE4C6 + 10;
  return 0;
}

char32_t qelt_number_glyph(uint64_t v) { return v <= 9 ? 0xFF11 + static_cast<char32_t>(v - 1) : 0xE4C6 + static_cast<char32_t>(v - 10); }

}  // namespace

// ---------------------------------------------------------- qelt number --

VelkQeltOrderNumber::VelkQeltOrderNumber()
    : TibboAbstractOrder(OrderState{0, bracket::kNone, char_form::kFullWidth, false}) {}

void VelkQeltOrderNumber::reset_state(OrderState& s) const {
  s = OrderState{0, bracket::kNone, char_form::kFullWidth, false};
}

void VelkQeltOrderNumber::write_glyph(const OrderState& s, std::string& out) const {
  if (!in_range(s)) {
    out += std::to_string(s.value);
    return;
  }
  kovo::unicode::append_utf8(out, qelt_number_glyph(s.value));
}

int32_t VelkQeltOrderNumber::read_glyph(std::string_view text, uint64_t p, OrderState& s) const {
  uint64_t v = qelt_number_value(char_at_index(text, p));
  if (v == 0) return -1;
  s.value = v;
  return static_cast<int32_t>(p);
}

// Writes only the glyph: unlike the base format, a bracket or period that match_at took in is not
// written back.
std::string VelkQeltOrderNumber::format() const {
  std::string out;
  write_glyph(state_, out);
  return out;
}

// --------------------------------------------------------- kakko glyphs --

VelkQeltKakkoOrder::VelkQeltKakkoOrder() : TibboOrder(OrderState{0, bracket::kParen, char_form::kHalfWidth, false}) {}

// Reads one character and returns 1, or returns 0 without touching state_ when the character is
// not a glyph of this family. Every match records a half-width, parenthesised state.
uint64_t VelkQeltKakkoOrder::match_at(std::string_view text, uint64_t pos) {
  if (text.empty() || pos >= char_count(text)) return 0;
  uint64_t v = glyph_value(char_at_index(text, pos));
  if (v == 0) return 0;
  state_ = OrderState{v, bracket::kParen, char_form::kHalfWidth, false};
  return 1;
}

std::string VelkQeltKakkoOrder::format() const {
  std::string out;
  if (in_family_range(state_.value)) {
    kovo::unicode::append_utf8(out, glyph_of(state_.value));
  } else {
    format_out_of_range(out);
  }
  return out;
}

// 0xE524 to 0xE586 read as 1 to 99.
uint64_t VelkQeltOrderKakkoNumber::glyph_value(char32_t c) const {
  return (c >= 0xE524 && c <= 0xE586) ? c - 0xE524 + 1 : 0;
}
char32_t VelkQeltOrderKakkoNumber::glyph_of(uint64_t v) const { return 0xE524 + static_cast<char32_t>(v - 1); }
void VelkQeltOrderKakkoNumber::format_out_of_range(std::string& out) const {
  out += "(" + std::to_string(state_.value) + ")";
}

// A run of 20 glyphs, read as 1 to 20.
uint64_t VelkQeltOrderKakkoRoman::glyph_value(char32_t c) const {
  return (c >= 0xE468 && c <= 0xE47B) ? c - 0xE468 + 1 : 0;
}
char32_t VelkQeltOrderKakkoRoman::glyph_of(uint64_t v) const { return 0xE468 + static_cast<char32_t>(v - 1); }
// Values up to 3999 are written as lower-case roman numerals in parentheses, e.g. 24 gives (xxiv);
// other values are written as decimal.
void VelkQeltOrderKakkoRoman::format_out_of_range(std::string& out) const {
  out += "(";
  if (state_.value >= 21 && state_.value <= 3999) {
    write_roman_numeral(out, state_.value, char_form::kHalfWidth, true);
  } else {
    out += std::to_string(state_.value);
  }
  out += ")";
}

// Glyphs for 1 to 26; out-of-range values fall back to plain decimal with no parentheses.
uint64_t VelkQeltOrderKakkoAlphabet::glyph_value(char32_t c) const {
  return (c >= 0xE67D && c <= 0xE696) ? c - 0xE67D + 1 : 0;
}
char32_t VelkQeltOrderKakkoAlphabet::glyph_of(uint64_t v) const { return 0xE67D + static_cast<char32_t>(v - 1); }
void VelkQeltOrderKakkoAlphabet::format_out_of_range(std::string& out) const { out += std::to_string(state_.value); }

// 44 contiguous glyphs give 1 to 44; values 45 to 48 come from four code points after that run,
// not in value order.
uint64_t VelkQeltOrderKakkoGojuonKata::glyph_value(char32_t c) const {
  if (c >= 0xE69C && c <= 0xE6C7) return c - 0xE69C + 1;
  switch (c) {
    case 0xE6CB: return 45;
    case 0xE6CC: return 46;
    case 0xE6C8: return 47;
    case 0xE6C9: return 48;
    default: return 0;
  }
}
// The default branch serves 48, the largest value glyph_value can produce.
char32_t VelkQeltOrderKakkoGojuonKata::glyph_of(uint64_t v) const {
  if (v <= 44) return 0xE69C + static_cast<char32_t>(v - 1);
  switch (v) {
    case 45: return 0xE6CB;
    case 46: return 0xE6CC;
    case 47: return 0xE6C8;
    default: return 0xE6C9;
  }
}
void VelkQeltOrderKakkoGojuonKata::format_out_of_range(std::string& out) const { out += std::to_string(state_.value); }

}  // namespace halvren
