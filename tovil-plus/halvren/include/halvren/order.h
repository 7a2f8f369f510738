// List-marker orders: the numbering systems of item subdivisions (iroha and
// gojuon katakana, roman numerals, Latin letters, qelt private-use glyphs).
// An order reads a marker at a character position, keeps the number it read,
// writes the marker of a number and steps from one number to the next.
//
//   halvren::TibboOrderRoman roman;
//   roman.match_at("(iv) x", 0);   // 4: value 4, bracket Paren, lower case
//   roman.format();                // "(iv)"
//
// An order has one owner and is used by one thread at a time (matching
// changes it). Positions and lengths count characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace halvren {

// Bracket kinds (a byte; values above 8 format with ")").
namespace bracket {
inline constexpr uint8_t kParen = 0;
inline constexpr uint8_t kFullParen = 1;
inline constexpr uint8_t kCloseParen = 2;
inline constexpr uint8_t kFullCloseParen = 3;
inline constexpr uint8_t kSquare = 4;
inline constexpr uint8_t kFullSquare = 5;
inline constexpr uint8_t kPeriod = 6;
inline constexpr uint8_t kFullPeriod = 7;
inline constexpr uint8_t kNone = 8;
}  // namespace bracket

// Glyph forms (a byte); kAny is used by matchers only.
namespace char_form {
inline constexpr uint8_t kFullWidth = 0;
inline constexpr uint8_t kHalfWidth = 1;
inline constexpr uint8_t kNumeralChar = 2;
inline constexpr uint8_t kAny = 3;
}  // namespace char_form

struct OrderState {
  uint64_t value = 0;
  uint8_t bracket = bracket::kNone;
  uint8_t char_form = char_form::kHalfWidth;
  bool lower = false;
};

class TibboOrder {
 public:
  virtual ~TibboOrder() = default;

  virtual bool has_char_form() const = 0;
  void set_char_form(uint8_t f) { state_.char_form = f; }
  uint8_t char_form() const { return state_.char_form; }
  virtual bool has_bracket() const = 0;
  void set_bracket(uint8_t b) { state_.bracket = b; }
  uint8_t bracket() const { return state_.bracket; }
  virtual bool has_case() const = 0;
  bool is_lower() const { return state_.lower; }
  void set_lower(bool l) { state_.lower = l; }
  // Stores v; answers whether 1 <= v <= the family maximum.
  bool set_value(uint64_t v) {
    state_.value = v;
    return in_family_range(v);
  }
  uint64_t value() const { return state_.value; }
  virtual std::string format() const = 0;
  // Step with 64-bit wrap-around; answer whether the new value is in range.
  bool next() { return set_value(state_.value + 1); }
  bool add(uint64_t n) { return set_value(state_.value + n); }
  bool prev() { return set_value(state_.value - 1); }
  bool sub(uint64_t n) { return set_value(state_.value - n); }
  // Length in characters of the marker at character `pos`, or 0.
  virtual uint64_t match_at(std::string_view text, uint64_t pos) = 0;

  const OrderState& state() const { return state_; }
  virtual uint64_t max_value() const = 0;

 protected:
  explicit TibboOrder(OrderState initial) : state_(initial) {}
  bool in_family_range(uint64_t v) const { return v >= 1 && v <= max_value(); }
  OrderState state_;
};

// The bracketed families: each supplies its bare glyph; the marks around it
// are read and written here.
class TibboAbstractOrder : public TibboOrder {
 public:
  uint64_t match_at(std::string_view text, uint64_t pos) override;
  std::string format() const override;

  virtual void reset_state(OrderState& s) const = 0;
  virtual void write_glyph(const OrderState& s, std::string& out) const = 0;
  bool in_range(const OrderState& s) const { return in_family_range(s.value); }
  // Position of the glyph's last character, or -1.
  virtual int32_t read_glyph(std::string_view text, uint64_t p, OrderState& s) const = 0;

 protected:
  using TibboOrder::TibboOrder;
};

class TibboOrderRoman final : public TibboAbstractOrder {
 public:
  TibboOrderRoman();
  bool has_char_form() const override { return true; }
  bool has_bracket() const override { return true; }
  bool has_case() const override { return true; }
  uint64_t max_value() const override { return 3999; }
  void reset_state(OrderState& s) const override;
  void write_glyph(const OrderState& s, std::string& out) const override;
  int32_t read_glyph(std::string_view text, uint64_t p, OrderState& s) const override;
};

class TibboOrderAlphabet final : public TibboAbstractOrder {
 public:
  TibboOrderAlphabet();
  bool has_char_form() const override { return true; }
  bool has_bracket() const override { return true; }
  bool has_case() const override { return true; }
  uint64_t max_value() const override { return 26; }
  void reset_state(OrderState& s) const override;
  void write_glyph(const OrderState& s, std::string& out) const override;
  int32_t read_glyph(std::string_view text, uint64_t p, OrderState& s) const override;
};

class TibboOrderIrohaKata final : public TibboAbstractOrder {
 public:
  TibboOrderIrohaKata();
  bool has_char_form() const override { return true; }
  bool has_bracket() const override { return true; }
  bool has_case() const override { return false; }
  uint64_t max_value() const override { return 48; }
  void reset_state(OrderState& s) const override;
  void write_glyph(const OrderState& s, std::string& out) const override;
  int32_t read_glyph(std::string_view text, uint64_t p, OrderState& s) const override;
};

class TibboOrderGojuonKata final : public TibboAbstractOrder {
 public:
  TibboOrderGojuonKata();
  bool has_char_form() const override { return true; }
  bool has_bracket() const override { return true; }
  bool has_case() const override { return false; }
  uint64_t max_value() const override { return 48; }
  void reset_state(OrderState& s) const override;
  void write_glyph(const OrderState& s, std::string& out) const override;
  int32_t read_glyph(std::string_view text, uint64_t p, OrderState& s) const override;
};

// Qelt numbers: full-width 1..9 and private-use glyphs for 10..99, in any
// bracket; `format` writes the bare glyph.
class VelkQeltOrderNumber final : public TibboAbstractOrder {
 public:
  VelkQeltOrderNumber();
  bool has_char_form() const override { return false; }
  bool has_bracket() const override { return true; }
  bool has_case() const override { return false; }
  uint64_t max_value() const override { return 99; }
  std::string format() const override;
  void reset_state(OrderState& s) const override;
  void write_glyph(const OrderState& s, std::string& out) const override;
  int32_t read_glyph(std::string_view text, uint64_t p, OrderState& s) const override;
};

// Single private-use glyphs that already show their parentheses.
class VelkQeltKakkoOrder : public TibboOrder {
 public:
  bool has_char_form() const override { return false; }
  bool has_bracket() const override { return false; }
  bool has_case() const override { return false; }
  uint64_t match_at(std::string_view text, uint64_t pos) override;
  std::string format() const override;
  // Table position (1-based) of a code point, or 0.
  virtual uint64_t glyph_value(char32_t cp) const = 0;
  virtual char32_t glyph_of(uint64_t value) const = 0;

 protected:
  VelkQeltKakkoOrder();
  virtual void format_out_of_range(std::string& out) const = 0;
};

class VelkQeltOrderKakkoNumber final : public VelkQeltKakkoOrder {
 public:
  uint64_t max_value() const override { return 99; }
  uint64_t glyph_value(char32_t cp) const override;
  char32_t glyph_of(uint64_t value) const override;

 protected:
  void format_out_of_range(std::string& out) const override;
};

class VelkQeltOrderKakkoRoman final : public VelkQeltKakkoOrder {
 public:
  uint64_t max_value() const override { return 20; }
  uint64_t glyph_value(char32_t cp) const override;
  char32_t glyph_of(uint64_t value) const override;

 protected:
  void format_out_of_range(std::string& out) const override;
};

class VelkQeltOrderKakkoAlphabet final : public VelkQeltKakkoOrder {
 public:
  uint64_t max_value() const override { return 26; }
  uint64_t glyph_value(char32_t cp) const override;
  char32_t glyph_of(uint64_t value) const override;

 protected:
  void format_out_of_range(std::string& out) const override;
};

class VelkQeltOrderKakkoGojuonKata final : public VelkQeltKakkoOrder {
 public:
  uint64_t max_value() const override { return 48; }
  uint64_t glyph_value(char32_t cp) const override;
  char32_t glyph_of(uint64_t value) const override;

 protected:
  void format_out_of_range(std::string& out) const override;
};

// Roman numeral of 1..3999 in the table of the form and case.
void write_roman_numeral(std::string& out, uint64_t value, uint8_t form, bool lower);

}  // namespace halvren
