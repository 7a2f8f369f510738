// Compact JSON writer.
//
// Appends to a byte buffer with no space or line break between tokens. Texts
// are escaped with \" \\ \b \f \n \r \t and \u00xx (lowercase) for the other
// characters below U+0020; everything else, "/" and non-ASCII included, is
// copied as its bytes. Floats are written as the shortest text that reads back
// to the same value, with ".0" on whole numbers and an exponent outside
// 1e-5 <= |x| < 1e16 ("1e16", "1.5e-7"); non-finite floats as null.
//
//   std::string out;
//   kovo::json::Writer w(out);
//   w.begin_object();
//   w.key("status"); w.string("success");
//   w.end_object();  // out == {"status":"success"}
//
// Ownership: the buffer must outlive the Writer. Writing into memory does not
// fail. Thread safety: one Writer per thread.
#ifndef KOVO_COMMON_JSON_WRITER_H_
#define KOVO_COMMON_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace kovo::json {

void append_escaped(std::string& out, std::string_view text);  // with the quotes
void append_double(std::string& out, double d);                // null when not finite
void append_unsigned(std::string& out, uint64_t v);
void append_signed(std::string& out, int64_t v);
// The float text of the wire (also the found part "floating point `…`").
std::string format_double(double d);
// The same for single-precision values (their own shortest digits).
std::string format_float(float f);

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void null() { sep(); out_ += "null"; }
  void boolean(bool b) { sep(); out_ += b ? "true" : "false"; }
  void unsigned_integer(uint64_t v) { sep(); append_unsigned(out_, v); }
  void signed_integer(int64_t v) { sep(); append_signed(out_, v); }
  void number(double d) { sep(); append_double(out_, d); }
  void number_f32(float f) { sep(); out_ += format_float(f); }
  void string(std::string_view s) { sep(); append_escaped(out_, s); }
  void value(const Value& v);
  // Already-encoded JSON text, written as it is.
  void raw(std::string_view json) { sep(); out_ += json; }

  void begin_object() { sep(); out_ += '{'; comma_ = false; }
  void key(std::string_view k) {
    if (comma_) out_ += ',';
    append_escaped(out_, k);
    out_ += ':';
    after_key_ = true;
  }
  void end_object() { out_ += '}'; comma_ = true; }
  void begin_array() { sep(); out_ += '['; comma_ = false; }
  void end_array() { out_ += ']'; comma_ = true; }

  std::string& buffer() { return out_; }

 private:
  void sep() {
    if (after_key_) {
      after_key_ = false;
    } else if (comma_) {
      out_ += ',';
    }
    comma_ = true;
  }

  std::string& out_;
  bool comma_ = false;
  bool after_key_ = false;
};

}  // namespace kovo::json

#endif  // KOVO_COMMON_JSON_WRITER_H_
