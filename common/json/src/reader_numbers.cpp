// Numbers as the reader takes them: integers exact in 64 bits (signed or
// unsigned by sign), everything else a correctly rounded double.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/json/reader.h"
#include "text_scan.h"

namespace kovo::json {

using internal::is_digit;

bool Reader::parse_number_token(bool positive, Number& out) {
  // start includes the '-', so the text passed to float conversion keeps its sign.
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
      // Overflow guard: kMax / 10 is 1844674407370955161 and kMax % 10 is 5. A sig at that value
      // followed by the digit 6 would overflow, so the number is read as a float.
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
      // "0.05" leaves sig at 0 during the integer part; finding the 5 sets it to 1.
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
  // Two's-complement negation: sig 5 gives -5, and sig 2^63 gives INT64_MIN. sig 2^63 + 1 wraps to
  // a non-negative value, and so does sig 0, so both become floats.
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
  // Whether the significand is zero is recomputed from the text scanned since start.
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
      // The exponent exceeds int32. A non-zero significand with a positive exponent is out of
      // range. Otherwise the value is zero, keeping the number's sign: "1e-99999999999" gives 0.0
      // and "-0e99999999999" gives -0.0.
      if (!zero_significand && positive_exp) return fail_syntax(SyntaxCode::kNumberOutOfRange);
      while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
      out.kind = Number::Kind::kFloat;
      out.d = positive ? 0.0 : -0.0;
      return true;
    }
    exp = exp * 10 + d;
  }
  // The exponent value itself is not used: finish_float converts the whole text from start.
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
    // Leading zeros do not count. Above 15 significant digits the fast path gives up, which keeps
    // mantissa well below 2^53 and therefore exact.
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
  // The token was validated before this point, so whatever remains can only be an exponent.
  if (p < end) {
    ++p;  // 'e' or 'E'
    bool neg_exp = false;
    if (*p == '+' || *p == '-') neg_exp = *p++ == '-';
    int e = 0;
    for (; p < end; ++p) {
      e = e * 10 + (*p - '0');
      // The cap of 400 keeps e from overflowing. Any scale that large fails the 22 limit anyway.
      if (e > 400) return false;
    }
    scale += neg_exp ? -e : e;
  }
  // 10^22 is the largest power of ten a double holds exactly. Example: "12.5" gives mantissa 125
  // and scale -1, so 125 / 10 = 12.5.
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
    // strtod returns HUGE_VAL on overflow and a tiny or zero value on underflow. Only overflow is
    // then rejected, as infinity.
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

// min is checked only against negative (signed) results and max only against non-negative
// (unsigned) ones. With min 0, "-1" is an invalid value. Any float, including "1.0" and "-0", is
// an invalid type.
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
    // Integers above 2^53 are rounded to the nearest double.
    case Number::Kind::kUnsigned: out = static_cast<double>(n.u); break;
    case Number::Kind::kSigned: out = static_cast<double>(n.i); break;
    case Number::Kind::kFloat: out = n.d; break;
  }
  return true;
}

}  // namespace kovo::json
