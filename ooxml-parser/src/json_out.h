// Minimal compact JSON writer with the escape and number forms of the
// document JSON. Kept private to this library until the shared writer in
// common/json is available.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ooxml_parser::json {

// Appends compact JSON to a caller-owned string held by reference, so that string must outlive the
// writer. comma_ records whether the next item needs a leading comma. Opening a container or
// writing a key clears it, and any value or closing bracket sets it. That yields {"a":1,"b":[2,3]}
// with no stray commas.
class Out {
 public:
  explicit Out(std::string& out) : out_(out) {}

  void begin_object() { sep(); out_ += '{'; comma_ = false; }
  void end_object() { out_ += '}'; comma_ = true; }
  void begin_array() { sep(); out_ += '['; comma_ = false; }
  void end_array() { out_ += ']'; comma_ = true; }
  void key(std::string_view k) {
    sep();
    string_body(k);
    out_ += ':';
    comma_ = false;
  }
  void null() { sep(); out_ += "null"; }
  void boolean(bool b) { sep(); out_ += b ? "true" : "false"; }
  void unsigned_integer(uint64_t v) { sep(); number_text(v); }
  void signed_integer(int64_t v) { sep(); number_text(v); }
  void string(std::string_view s) { sep(); string_body(s); }
  // Shortest decimal that reads back as the same 32-bit float; whole values
  // keep ".0"; non-finite values are null.
  void float32(float f) {
    sep();
    if (!std::isfinite(f)) {
      out_ += "null";
      return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, f);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    out_ += text;
    // to_chars gives "1" for 1.0f, which becomes "1.0". "0.5" already has a point and "1e+20" an
    // exponent, so neither gets the suffix.
    if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
  }

  template <class T>
  void optional_unsigned(const std::optional<T>& v) {
    if (v) unsigned_integer(*v); else null();
  }
  template <class T>
  void optional_signed(const std::optional<T>& v) {
    if (v) signed_integer(*v); else null();
  }
  void optional_string(const std::optional<std::string>& v) {
    if (v) string(*v); else null();
  }
  void optional_boolean(const std::optional<bool>& v) {
    if (v) boolean(*v); else null();
  }

 private:
  void sep() {
    if (comma_) out_ += ',';
    comma_ = true;
  }
  template <class T>
  void number_text(T v) {
    // 32 bytes hold any 64-bit integer, which is at most 20 digits plus a minus sign.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }
  void string_body(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case 0x08: out_ += "\\b"; break;
        case 0x09: out_ += "\\t"; break;
        case 0x0A: out_ += "\\n"; break;
        case 0x0C: out_ += "\\f"; break;
        case 0x0D: out_ += "\\r"; break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 15];
          } else {
            out_ += ch;
          }
      }
    }
    out_ += '"';
  }

  std::string& out_;
  bool comma_ = false;
};

}  // namespace ooxml_parser::json
