#include "common/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/json/writer.h"
#include "text_scan.h"
#include "utf8_validate.h"

namespace kovo::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_eof_code(SyntaxCode code) {
  return code == SyntaxCode::kEofWhileParsingList || code == SyntaxCode::kEofWhileParsingObject ||
         code == SyntaxCode::kEofWhileParsingString || code == SyntaxCode::kEofWhileParsingValue;
}

}  // namespace

std::string_view syntax_message(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::kEofWhileParsingList: return "EOF while parsing a list";
    case SyntaxCode::kEofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxCode::kEofWhileParsingString: return "EOF while parsing a string";
    case SyntaxCode::kEofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxCode::kExpectedColon: return "expected `:`";
    case SyntaxCode::kExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxCode::kExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxCode::kExpectedSomeIdent: return "expected ident";
    case SyntaxCode::kExpectedSomeValue: return "expected value";
    case SyntaxCode::kExpectedDoubleQuote: return "expected `\"`";
    case SyntaxCode::kInvalidEscape: return "invalid escape";
    case SyntaxCode::kInvalidNumber: return "invalid number";
    case SyntaxCode::kNumberOutOfRange: return "number out of range";
    case SyntaxCode::kInvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxCode::kControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::kKeyMustBeAString: return "key must be a string";
    case SyntaxCode::kLoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxCode::kTrailingComma: return "trailing comma";
    case SyntaxCode::kTrailingCharacters: return "trailing characters";
    case SyntaxCode::kUnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxCode::kRecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// Rendered like a debug-quoted text: quotes and backslashes escaped, control
// characters as \n, \t, \r, \0 or \u{..}.
std::string found_string(std::string_view s) {
  std::string out = "string \"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
          // C1 control characters (U+0080..U+009F).
          static const char kHex[] = "0123456789abcdef";
          unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
          out += "\\u{";
          out += kHex[c1 >> 4];
          out += kHex[c1 & 0xF];
          out += '}';
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string found_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kUnsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::kSigned: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::kFloat: return "floating point `" + format_double(n.d) + "`";
  }
  return {};
}

// ------------------------------------------------------------------ errors --

bool Reader::set_error(ErrorCategory cat, std::string message, size_t at) {
  if (failed_) return false;
  failed_ = true;
  path_rendered_ = false;
  path_.clear();
  error_ = Error{};
  error_.category = cat;
  error_.message = std::move(message);
  error_at_ = std::min(at, in_.size());
  return false;
}

bool Reader::fail_syntax(SyntaxCode code) {
  return set_error(is_eof_code(code) ? ErrorCategory::kEof : ErrorCategory::kSyntax,
                   std::string(syntax_message(code)), pos_);
}

bool Reader::fail_syntax_peek(SyntaxCode code) {
  return set_error(is_eof_code(code) ? ErrorCategory::kEof : ErrorCategory::kSyntax,
                   std::string(syntax_message(code)), std::min(pos_ + 1, in_.size()));
}

bool Reader::fail_invalid_type_here(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case -1: return fail_syntax_peek(SyntaxCode::kEofWhileParsingValue);
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view s;
      bool borrowed;
      if (!scan_string(s, scratch_, borrowed)) return false;
      found = found_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_syntax_peek(SyntaxCode::kExpectedSomeValue);
      Number n;
      bool positive = c != '-';
      if (!positive) ++pos_;
      if (!parse_number_token(positive, n)) return false;
      found = found_number(n);
    }
  }
  std::string msg = "invalid type: ";
  msg += found;
  msg += ", expected ";
  msg += expected;
  return data_error(std::move(msg));
}

bool Reader::fail_invalid_type(const Number& found, std::string_view expected) {
  return data_error("invalid type: " + found_number(found) + ", expected " + std::string(expected));
}

bool Reader::fail_invalid_value(const Number& found, std::string_view expected) {
  return data_error("invalid value: " + found_number(found) + ", expected " + std::string(expected));
}

bool Reader::fail_invalid_value_text(std::string_view found, std::string_view expected) {
  return data_error("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

bool Reader::fail_unknown_variant(std::string_view name, const std::vector<std::string_view>& names) {
  std::string msg = "unknown variant `";
  msg += name;
  msg += '`';
  if (names.empty()) {
    msg += ", there are no variants";
  } else {
    msg += ", expected ";
    if (names.size() == 2) {
      msg += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
      if (names.size() > 2) msg += "one of ";
      for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) msg += ", ";
        msg += '`';
        msg += names[i];
        msg += '`';
      }
    }
  }
  return data_error(std::move(msg));
}

bool Reader::fail_missing_field(std::string_view key) {
  return data_error("missing field `" + std::string(key) + "`");
}

bool Reader::fail_duplicate_field(std::string_view key) {
  return data_error("duplicate field `" + std::string(key) + "`");
}

bool Reader::fail_invalid_length(size_t count, std::string_view expected) {
  return data_error("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

bool Reader::fail_custom(std::string message) { return data_error(std::move(message)); }

void Reader::consume_close_if_next(char close) {
  if (peek() == static_cast<unsigned char>(close)) ++pos_;
}

void Reader::path_push_key(std::string_view key) {
  if (!failed_ || path_rendered_) return;
  path_.push_back(Segment{Segment::Kind::kKey, std::string(key), 0});
}

void Reader::path_push_index(size_t index) {
  if (!failed_ || path_rendered_) return;
  path_.push_back(Segment{Segment::Kind::kIndex, {}, index});
}

void Reader::path_push_unknown() {
  if (!failed_ || path_rendered_) return;
  path_.push_back(Segment{Segment::Kind::kUnknown, {}, 0});
}

const Error& Reader::error() {
  if (!path_rendered_) {
    path_rendered_ = true;
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < error_at_; ++i) {
      if (in_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_.line = static_cast<uint32_t>(line);
    error_.column = static_cast<uint32_t>(error_at_ - line_start);
    bool only_unknown = true;
    for (const Segment& s : path_) only_unknown = only_unknown && s.kind == Segment::Kind::kUnknown;
    std::string path;
    if (!only_unknown) {
      const char* sep = "";
      for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
        if (it->kind != Segment::Kind::kIndex) path += sep;
        switch (it->kind) {
          case Segment::Kind::kKey: path += it->key; break;
          case Segment::Kind::kIndex: path += "[" + std::to_string(it->index) + "]"; break;
          case Segment::Kind::kUnknown: path += "?"; break;
        }
        sep = ".";
      }
    }
    error_.path = std::move(path);
  }
  return error_;
}

void Reader::reset_to(const Mark& m) {
  pos_ = m.offset;
  depth_left_ = m.depth_left;
  failed_ = false;
  path_rendered_ = false;
  path_.clear();
}

// ----------------------------------------------------------------- scalars --

bool Reader::parse_ident(const char* rest) {
  for (const char* p = rest; *p; ++p) {
    if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingValue);
    if (in_[pos_++] != *p) return fail_syntax(SyntaxCode::kExpectedSomeIdent);
  }
  return true;
}

bool Reader::read_null(std::string_view expected) {
  if (peek() != 'n') return fail_invalid_type_here(expected);
  ++pos_;
  return parse_ident("ull");
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  int c = peek();
  if (c == 't') {
    ++pos_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return parse_ident("alse");
  }
  return fail_invalid_type_here(expected);
}

// Called with the cursor on the first digit (after any '-').
bool Reader::parse_number_token(bool positive, Number& out) {
  const size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingValue);
  unsigned char c = static_cast<unsigned char>(in_[pos_++]);
  uint64_t sig = 0;
  if (c == '0') {
    if (pos_ < in_.size() && is_digit(in_[pos_])) return fail_syntax_peek(SyntaxCode::kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    sig = c - '0';
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    bool long_integer = false;
    while (pos_ < in_.size() && is_digit(in_[pos_])) {
      uint64_t d = static_cast<unsigned char>(in_[pos_]) - '0';
      if (sig >= kMax / 10 && (sig > kMax / 10 || d > kMax % 10)) {
        long_integer = true;
        break;
      }
      sig = sig * 10 + d;
      ++pos_;
    }
    if (long_integer) {
      // Too large for 64 bits: read on as a float.
      while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
      if (pos_ < in_.size() && in_[pos_] == '.') {
        // handled below with the usual fraction rules
      } else if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
        return parse_exponent(positive, start, out);
      } else {
        return finish_float(start, out);
      }
    }
  } else {
    return fail_syntax(SyntaxCode::kInvalidNumber);
  }

  if (pos_ < in_.size() && in_[pos_] == '.') {
    ++pos_;
    size_t digits = 0;
    while (pos_ < in_.size() && is_digit(in_[pos_])) {
      ++pos_;
      ++digits;
    }
    if (digits == 0) {
      return fail_syntax_peek(pos_ < in_.size() ? SyntaxCode::kInvalidNumber : SyntaxCode::kEofWhileParsingValue);
    }
    // A zero significand matters only for exponent overflow; any non-zero
    // digit makes it non-zero.
    if (sig == 0) {
      for (size_t i = start; i < pos_; ++i) {
        if (in_[i] >= '1' && in_[i] <= '9') {
          sig = 1;
          break;
        }
      }
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      out.u = sig;
      return parse_exponent(positive, start, out);
    }
    return finish_float(start, out);
  }
  if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    out.u = sig;
    return parse_exponent(positive, start, out);
  }
  if (positive) {
    out.kind = Number::Kind::kUnsigned;
    out.u = sig;
    return true;
  }
  int64_t neg = static_cast<int64_t>(~sig + 1);
  if (neg >= 0) {
    // -0 and values below the signed range are floats.
    out.kind = Number::Kind::kFloat;
    out.d = -static_cast<double>(sig);
    return true;
  }
  out.kind = Number::Kind::kSigned;
  out.i = neg;
  return true;
}

// Cursor on 'e' or 'E'; out.u holds whether the significand is non-zero.
bool Reader::parse_exponent(bool positive, size_t start, Number& out) {
  bool zero_significand = true;
  for (size_t i = start; i < pos_; ++i) {
    if (in_[i] >= '1' && in_[i] <= '9') {
      zero_significand = false;
      break;
    }
  }
  ++pos_;
  bool positive_exp = true;
  if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) {
    positive_exp = in_[pos_] == '+';
    ++pos_;
  }
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingValue);
  if (!is_digit(in_[pos_++])) return fail_syntax(SyntaxCode::kInvalidNumber);
  int32_t exp = in_[pos_ - 1] - '0';
  while (pos_ < in_.size() && is_digit(in_[pos_])) {
    int32_t d = in_[pos_] - '0';
    ++pos_;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    if (exp >= kMax / 10 && (exp > kMax / 10 || d > kMax % 10)) {
      if (!zero_significand && positive_exp) return fail_syntax(SyntaxCode::kNumberOutOfRange);
      while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
      out.kind = Number::Kind::kFloat;
      out.d = positive ? 0.0 : -0.0;
      return true;
    }
    exp = exp * 10 + d;
  }
  return finish_float(start, out);
}

// Exact when the digits fit 53 bits and the power of ten is itself exact:
// one correctly rounded multiplication or division (Clinger's fast path).
static bool fast_float(const char* p, const char* end, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool negative = *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int scale = 0;
  for (; p < end && is_digit(*p); ++p) {
    if (mantissa != 0 || *p != '0') ++digits;
    mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    if (digits > 15) return false;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && is_digit(*p); ++p) {
      if (mantissa != 0 || *p != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      --scale;
      if (digits > 15) return false;
    }
  }
  if (p < end) {
    ++p;  // 'e' or 'E'
    bool neg_exp = false;
    if (*p == '+' || *p == '-') neg_exp = *p++ == '-';
    int e = 0;
    for (; p < end; ++p) {
      e = e * 10 + (*p - '0');
      if (e > 400) return false;
    }
    scale += neg_exp ? -e : e;
  }
  if (scale < -22 || scale > 22) return false;
  double d = static_cast<double>(mantissa);
  d = scale < 0 ? d / kPow10[-scale] : d * kPow10[scale];
  out = negative ? -d : d;
  return true;
}

bool Reader::finish_float(size_t start, Number& out) {
  const char* first = in_.data() + start;
  const char* last = in_.data() + pos_;
  double d = 0;
  if (fast_float(first, last, d)) {
    out.kind = Number::Kind::kFloat;
    out.d = d;
    return true;
  }
  auto res = std::from_chars(first, last, d);
  if (res.ec != std::errc() || res.ptr != last) {
    // Out of range either way: strtod tells overflow (inf) from underflow.
    std::string copy(first, last);
    d = std::strtod(copy.c_str(), nullptr);
  }
  if (std::isinf(d)) return fail_syntax(SyntaxCode::kNumberOutOfRange);
  out.kind = Number::Kind::kFloat;
  out.d = d;
  return true;
}

bool Reader::read_number(Number& out, std::string_view expected) {
  int c = peek();
  if (c == '-') {
    ++pos_;
    return parse_number_token(false, out);
  }
  if (is_digit(c)) return parse_number_token(true, out);
  return fail_invalid_type_here(expected);
}

bool Reader::read_integer(int64_t min, uint64_t max, Number& out, std::string_view expected) {
  if (!read_number(out, expected)) return false;
  switch (out.kind) {
    case Number::Kind::kUnsigned:
      if (out.u > max) return fail_invalid_value(out, expected);
      return true;
    case Number::Kind::kSigned:
      if (out.i < min) return fail_invalid_value(out, expected);
      return true;
    case Number::Kind::kFloat: return fail_invalid_type(out, expected);
  }
  return false;
}

bool Reader::read_double(double& out, std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) return false;
  switch (n.kind) {
    case Number::Kind::kUnsigned: out = static_cast<double>(n.u); break;
    case Number::Kind::kSigned: out = static_cast<double>(n.i); break;
    case Number::Kind::kFloat: out = n.d; break;
  }
  return true;
}

// ----------------------------------------------------------------- strings --

bool Reader::decode_hex4(uint16_t& out) {
  if (in_.size() - pos_ < 4) {
    pos_ = in_.size();
    return fail_syntax(SyntaxCode::kEofWhileParsingString);
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(static_cast<unsigned char>(in_[pos_ + k]));
    if (h < 0) ok = false;
    v = (v << 4) | (h & 0xF);
  }
  pos_ += 4;
  if (!ok) return fail_syntax(SyntaxCode::kInvalidEscape);
  out = static_cast<uint16_t>(v);
  return true;
}

// Cursor just after the backslash.
bool Reader::parse_escape(std::string& scratch) {
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingString);
  char c = in_[pos_++];
  switch (c) {
    case '"': scratch += '"'; return true;
    case '\\': scratch += '\\'; return true;
    case '/': scratch += '/'; return true;
    case 'b': scratch += '\b'; return true;
    case 'f': scratch += '\f'; return true;
    case 'n': scratch += '\n'; return true;
    case 'r': scratch += '\r'; return true;
    case 't': scratch += '\t'; return true;
    case 'u': break;
    default: return fail_syntax(SyntaxCode::kInvalidEscape);
  }
  uint16_t n;
  if (!decode_hex4(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_syntax(SyntaxCode::kLoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch, n);
    return true;
  }
  // A leading surrogate must be followed by \u and a trailing one.
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingString);
  if (in_[pos_++] != '\\') return fail_syntax(SyntaxCode::kUnexpectedEndOfHexEscape);
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingString);
  if (in_[pos_++] != 'u') return fail_syntax(SyntaxCode::kUnexpectedEndOfHexEscape);
  uint16_t n2;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_syntax(SyntaxCode::kLoneLeadingSurrogateInHexEscape);
  push_utf8(scratch, (((static_cast<uint32_t>(n) - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Cursor just after the opening quote.
bool Reader::scan_string(std::string_view& out, std::string& scratch, bool& borrowed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data());
  const size_t n = in_.size();
  size_t start = pos_;
  bool high = false;
  borrowed = true;
  for (;;) {
    size_t j = internal::find_string_special(p, pos_, n, high);
    if (j == n) {
      pos_ = n;
      return fail_syntax(SyntaxCode::kEofWhileParsingString);
    }
    unsigned char c = p[j];
    if (c == '"') {
      if (borrowed) {
        out = in_.substr(start, j - start);
      } else {
        scratch.append(in_.data() + start, j - start);
        out = scratch;
      }
      pos_ = j + 1;
      if (high && !internal::valid_utf8_fast(reinterpret_cast<const unsigned char*>(out.data()), out.size())) {
        return fail_syntax(SyntaxCode::kInvalidUnicodeCodePoint);
      }
      return true;
    }
    if (c == '\\') {
      if (borrowed) {
        scratch.clear();
        borrowed = false;
      }
      scratch.append(in_.data() + start, j - start);
      pos_ = j + 1;
      if (!parse_escape(scratch)) return false;
      start = pos_;
      continue;
    }
    pos_ = j + 1;
    return fail_syntax(SyntaxCode::kControlCharacterWhileParsingString);
  }
}

bool Reader::read_string_view(std::string_view& out, std::string& scratch, std::string_view expected) {
  if (peek() != '"') return fail_invalid_type_here(expected);
  ++pos_;
  bool borrowed;
  return scan_string(out, scratch, borrowed);
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  if (peek() != '"') return fail_invalid_type_here(expected);
  ++pos_;
  std::string_view s;
  bool borrowed;
  if (!scan_string(s, scratch_, borrowed)) return false;
  if (borrowed) {
    out.assign(s.data(), s.size());
  } else {
    out.swap(scratch_);
  }
  return true;
}

// ---------------------------------------------------------------- skipping --

bool Reader::skip_string() {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data());
  const size_t n = in_.size();
  bool high = false;
  for (;;) {
    size_t j = internal::find_string_special(p, pos_, n, high);
    if (j == n) {
      pos_ = n;
      return fail_syntax(SyntaxCode::kEofWhileParsingString);
    }
    if (p[j] == '"') {
      pos_ = j + 1;
      return true;
    }
    if (p[j] != '\\') {
      pos_ = j;
      return fail_syntax(SyntaxCode::kControlCharacterWhileParsingString);
    }
    pos_ = j + 1;
    if (pos_ >= n) return fail_syntax(SyntaxCode::kEofWhileParsingString);
    switch (in_[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        uint16_t unused;
        if (!decode_hex4(unused)) return false;
        break;
      }
      default: return fail_syntax(SyntaxCode::kInvalidEscape);
    }
  }
}

// Cursor on the first digit (after any '-'). Thrown-away numbers are only
// checked for form, never for range.
bool Reader::skip_number() {
  const size_t n = in_.size();
  char c = pos_ < n ? in_[pos_++] : '\0';
  if (c == '0') {
    if (pos_ < n && is_digit(in_[pos_])) return fail_syntax_peek(SyntaxCode::kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(in_[pos_])) ++pos_;
  } else {
    return fail_syntax(SyntaxCode::kInvalidNumber);
  }
  if (pos_ < n && in_[pos_] == '.') {
    ++pos_;
    size_t digits = 0;
    while (pos_ < n && is_digit(in_[pos_])) {
      ++pos_;
      ++digits;
    }
    if (digits == 0) return fail_syntax_peek(SyntaxCode::kInvalidNumber);
  }
  if (pos_ < n && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    char d = pos_ < n ? in_[pos_++] : '\0';
    if (!is_digit(d)) return fail_syntax(SyntaxCode::kInvalidNumber);
    while (pos_ < n && is_digit(in_[pos_])) ++pos_;
  }
  return true;
}

bool Reader::skip_value() {
  // Open containers as a byte stack: the input bounds its size.
  std::string stack;
  for (;;) {
    int c = peek();
    bool opened = false;
    switch (c) {
      case -1: return fail_syntax_peek(SyntaxCode::kEofWhileParsingValue);
      case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
      case 't': ++pos_; if (!parse_ident("rue")) return false; break;
      case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
      case '-': ++pos_; if (!skip_number()) return false; break;
      case '"': ++pos_; if (!skip_string()) return false; break;
      case '[':
      case '{':
        ++pos_;
        stack += static_cast<char>(c);
        opened = true;
        break;
      default:
        if (!is_digit(c)) return fail_syntax_peek(SyntaxCode::kExpectedSomeValue);
        if (!skip_number()) return false;
    }
    bool accept_comma = !opened;
    if (stack.empty()) return true;
    char frame = stack.back();
    // Close as many containers as end here, then position on the next value.
    for (;;) {
      int d = peek();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        stack.pop_back();
        if (stack.empty()) return true;
        frame = stack.back();
        accept_comma = true;
        continue;
      }
      if (d == -1) {
        return fail_syntax_peek(frame == '[' ? SyntaxCode::kEofWhileParsingList : SyntaxCode::kEofWhileParsingObject);
      }
      if (accept_comma) {
        return fail_syntax_peek(frame == '[' ? SyntaxCode::kExpectedListCommaOrEnd
                                             : SyntaxCode::kExpectedObjectCommaOrEnd);
      }
      break;
    }
    if (frame == '{') {
      int d = peek();
      if (d == -1) return fail_syntax_peek(SyntaxCode::kEofWhileParsingObject);
      if (d != '"') return fail_syntax_peek(SyntaxCode::kKeyMustBeAString);
      ++pos_;
      if (!skip_string()) return false;
      d = peek();
      if (d == -1) return fail_syntax_peek(SyntaxCode::kEofWhileParsingObject);
      if (d != ':') return fail_syntax_peek(SyntaxCode::kExpectedColon);
      ++pos_;
    }
  }
}

bool Reader::finish() {
  if (peek() >= 0) return fail_syntax_peek(SyntaxCode::kTrailingCharacters);
  return true;
}

// -------------------------------------------------------------- containers --

bool Reader::descend() {
  if (--depth_left_ == 0) return fail_syntax_peek(SyntaxCode::kRecursionLimitExceeded);
  ++pos_;
  return true;
}

bool Reader::enter_array() { return descend(); }
bool Reader::enter_object() { return descend(); }

bool Reader::array_next(bool first, bool& more) {
  int c = peek();
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingList);
  if (c == ']') {
    more = false;
    return true;
  }
  if (first) {
    more = true;
    return true;
  }
  if (c != ',') return fail_syntax_peek(SyntaxCode::kExpectedListCommaOrEnd);
  ++pos_;
  c = peek();
  if (c == ']') return fail_syntax_peek(SyntaxCode::kTrailingComma);
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingValue);
  more = true;
  return true;
}

bool Reader::leave_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    ascend();
    return true;
  }
  if (c == ',') {
    ++pos_;
    return fail_syntax_peek(peek() == ']' ? SyntaxCode::kTrailingComma : SyntaxCode::kTrailingCharacters);
  }
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingList);
  return fail_syntax_peek(SyntaxCode::kTrailingCharacters);
}

bool Reader::object_next_key(bool first, std::string_view& key, bool& more, std::string_view likely) {
  int c = peek();
  if (c == '}') {
    more = false;
    return true;
  }
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingObject);
  if (!first) {
    if (c != ',') return fail_syntax_peek(SyntaxCode::kExpectedObjectCommaOrEnd);
    ++pos_;
    c = peek();
  }
  if (c == '"') {
    ++pos_;
    const size_t n = likely.size();
    if (n != 0 && in_.size() - pos_ > n && in_[pos_ + n] == '"' &&
        internal::bytes_equal(in_.data() + pos_, likely.data(), n)) {
      key = likely;  // the caller's own view: it can tell a hit by the pointer
      pos_ += n + 1;
      more = true;
      return true;
    }
    bool borrowed;
    if (!scan_string(key, key_scratch_, borrowed)) return false;
    more = true;
    return true;
  }
  if (c == '}') return fail_syntax_peek(SyntaxCode::kTrailingComma);
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingValue);
  return fail_syntax_peek(SyntaxCode::kKeyMustBeAString);
}

bool Reader::object_colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingObject);
  return fail_syntax_peek(SyntaxCode::kExpectedColon);
}

bool Reader::leave_object() {
  int c = peek();
  if (c == '}') {
    ++pos_;
    ascend();
    return true;
  }
  if (c == ',') return fail_syntax_peek(SyntaxCode::kTrailingComma);
  if (c < 0) return fail_syntax_peek(SyntaxCode::kEofWhileParsingObject);
  return fail_syntax_peek(SyntaxCode::kTrailingCharacters);
}

// ------------------------------------------------------------------ values --

bool Reader::read_value(Value& out) {
  int c = peek();
  switch (c) {
    case -1: return fail_syntax_peek(SyntaxCode::kEofWhileParsingValue);
    case 'n':
      ++pos_;
      out = Value();
      return parse_ident("ull");
    case 't':
      ++pos_;
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      ++pos_;
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      std::string s;
      if (!read_string(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      Value::Array arr;
      if (!read_array([&](size_t) { return read_value(arr.emplace_back()); })) return false;
      out = Value(std::move(arr));
      return true;
    }
    case '{': {
      Value::Object obj;
      auto on_key = [&](std::string_view key) {
        std::string k(key);
        Value child;
        if (!object_colon() || !read_value(child)) {
          path_push_key(k);
          return false;
        }
        obj.insert_or_assign(std::move(k), std::move(child));
        return true;
      };
      if (!read_object(on_key, [] { return true; })) return false;
      out = Value(std::move(obj));
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_syntax_peek(SyntaxCode::kExpectedSomeValue);
      Number n;
      if (!read_number(n, "any value")) return false;
      switch (n.kind) {
        case Number::Kind::kUnsigned: out = Value(n.u); break;
        case Number::Kind::kSigned: out = Value(n.i); break;
        case Number::Kind::kFloat: out = Value(n.d); break;
      }
      return true;
    }
  }
}

}  // namespace kovo::json
