/*
 * Produces JSON text pieces: escaped strings, integers through std::to_chars, and floating-point
 * numbers in shortest round-trip digits, laid out in plain or exponent form, with non-finite
 * values written as null. Writer::value walks a Value tree and emits it through the Writer's own
 * calls.
 */
#include "common/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kovo::json {

namespace {

// 1 for bytes that need an escape.
struct EscapeTable {
  unsigned char t[256] = {};
  constexpr EscapeTable() {
    for (int i = 0; i < 0x20; ++i) t[i] = 1;
    t[static_cast<unsigned char>('"')] = 1;
    t[static_cast<unsigned char>('\\')] = 1;
  }
};
constexpr EscapeTable kEscape;

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (!kEscape.t[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(u, 6);
      }
    }
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

void append_unsigned(std::string& out, uint64_t v) {
  // 24 bytes hold the 20 digits of the largest uint64_t, or a sign and 19 digits for int64_t.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_signed(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

// Lays out shortest round-trip digits: whole numbers below 10^max_int_digits
// with ".0", plain decimals down to 10^min_exp, exponent form (no "+", no
// leading zeros) otherwise. `sci` is the scientific text of the value.
std::string layout(std::string_view sci, int max_int_digits, int min_kk) {
  std::string out;
  size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  // Collects the significant digits without the point: "1.2345e+02" gives digits "12345" and exp10
  // 2.
  std::string digits;
  size_t e = sci.find('e');
  for (size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - length;
  // With "1.2e+03": digits "12", kk 4, k 2, so the output is "1200.0". With "1.2345e+02": kk 3, k
  // -2, so the next branch gives "123.45".
  if (k >= 0 && kk <= max_int_digits) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int_digits) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(digits, static_cast<size_t>(kk), std::string::npos);
  } else if (kk > min_kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

template <class F>
std::string format_shortest(F v, int max_int_digits, int min_kk) {
  if (!std::isfinite(v)) return "null";
  // Zero is handled here so that its sign survives as "-0.0".
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Scientific format with no precision gives the shortest digits that read back to the same
  // value.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return layout(std::string_view(buf, r.ptr - buf), max_int_digits, min_kk);
}

}  // namespace

// Doubles are written plainly when kk lies from -4 to 16, that is, from 1e-5 up to just below
// 1e16.
std::string format_double(double d) { return format_shortest(d, 16, -5); }

// Single-precision fields keep their own shortest digits and a narrower
// plain range (below 1e13, down to 1e-6).
std::string format_float(float f) { return format_shortest(f, 13, -6); }

void append_double(std::string& out, double d) { out += format_double(d); }

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: null(); break;
    case Value::Kind::kBool: boolean(v.as_bool()); break;
    case Value::Kind::kUnsigned: unsigned_integer(v.as_unsigned()); break;
    case Value::Kind::kSigned: signed_integer(v.as_signed()); break;
    // Float values are written as doubles through number().
    case Value::Kind::kFloat: number(v.as_double()); break;
    case Value::Kind::kString: string(v.as_string()); break;
    case Value::Kind::kArray:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Kind::kObject:
      begin_object();
      // Members come out in the object's iteration order; in the envelope test, "document" is
      // written before "text".
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

}  // namespace kovo::json
