// Streaming JSON reader with the strict error texts of the wire protocol.
//
// Reader pulls values straight out of the request bytes; there is no
// intermediate tree. Record tables (record.h) drive it, and a hand-written
// Codec uses the same calls. Every read function returns false on an error;
// the first error is kept in error() and the caller must return false at
// once, adding its own path segment (path_push_*) when the failure came from
// a child value. Positions follow the rule "bytes consumed so far"; the
// "peek" errors also count the byte that was looked at.
//
//   kovo::json::Reader r(body);
//   std::string s;
//   if (!r.read_string(s) || !r.finish()) report(r.error().detail());
//
// Ownership: the input must stay alive and unchanged while the Reader is used.
// Thread safety: one Reader per thread.
#ifndef KOVO_COMMON_JSON_READER_H_
#define KOVO_COMMON_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/error.h"
#include "common/json/value.h"

namespace kovo::json {

// The fixed syntax-error texts.
enum class SyntaxCode : uint8_t {
  kEofWhileParsingList,
  kEofWhileParsingObject,
  kEofWhileParsingString,
  kEofWhileParsingValue,
  kExpectedColon,
  kExpectedListCommaOrEnd,
  kExpectedObjectCommaOrEnd,
  kExpectedSomeIdent,
  kExpectedSomeValue,
  kExpectedDoubleQuote,
  kInvalidEscape,
  kInvalidNumber,
  kNumberOutOfRange,
  kInvalidUnicodeCodePoint,
  kControlCharacterWhileParsingString,
  kKeyMustBeAString,
  kLoneLeadingSurrogateInHexEscape,
  kTrailingComma,
  kTrailingCharacters,
  kUnexpectedEndOfHexEscape,
  kRecursionLimitExceeded,
};
std::string_view syntax_message(SyntaxCode code);

// A number as read: the kind decides the found part of error messages.
struct Number {
  enum class Kind : uint8_t { kUnsigned, kSigned, kFloat } kind = Kind::kUnsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
};

class Reader {
 public:
  // Objects and arrays nest at most this deep.
  static constexpr int kMaxDepth = 127;

  explicit Reader(std::string_view input) : in_(input) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Skips whitespace; the next byte, or -1 at the end of the input.
  int peek() {
    while (pos_ < in_.size()) {
      unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++pos_;
    }
    return -1;
  }

  // With the cursor on '[': whether an element follows it (not ']').
  bool peek_after_bracket_is_value() const {
    for (size_t i = pos_ + 1; i < in_.size(); ++i) {
      char c = in_[i];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c != ']';
    }
    return false;
  }

  // --- Scalars. `expected` is the expected part of a wrong-kind message. ---
  bool read_string(std::string& out, std::string_view expected = "a string");
  // The text as a view: into the input when it had no escape, else into
  // `scratch`. Valid until the next read that uses the same scratch.
  bool read_string_view(std::string_view& out, std::string& scratch,
                        std::string_view expected = "a string");
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  // JSON null only (the unit form).
  bool read_null(std::string_view expected = "unit");
  // A number without fraction or exponent that fits [min, max]; `expected`
  // names the width ("u8", "i64").
  bool read_integer(int64_t min, uint64_t max, Number& out, std::string_view expected);
  // Any JSON number.
  bool read_double(double& out, std::string_view expected = "f64");
  // Any number with its kind (integers stay exact).
  bool read_number(Number& out, std::string_view expected);
  // Any value, kept as a tree (depth-limited like every container).
  bool read_value(Value& out);
  // Reads and throws away one well-formed value (iterative, under the same
  // depth limit as the values that are kept).
  bool skip_value();
  // After the top value: only whitespace may follow ("trailing characters").
  bool finish();

  // --- Containers. The caller peeks '[' or '{' before enter_*. ---
  bool enter_array();
  // Before each element (first: no comma expected yet): more=false when ']'
  // is next (not consumed).
  bool array_next(bool first, bool& more);
  // Consumes ']' (the "trailing characters"/"trailing comma" forms otherwise).
  bool leave_array();
  bool enter_object();
  // Reads the next key (not the colon); more=false when '}' is next (not
  // consumed). On failure the caller adds path_push_unknown().
  // The key view lives until the next key is read. `likely` is the key the
  // caller expects next (plain text without escapes): when the input spells
  // exactly it, the key is taken without the full string scan and `key` is
  // `likely` itself.
  bool object_next_key(bool first, std::string_view& key, bool& more, std::string_view likely = {});
  bool object_colon();
  bool leave_object();

  // Whole containers. The cursor is on '{' / '['. on_key(key) runs with the
  // cursor after the key; it reads the colon and the value and adds the
  // path segment itself when they fail. on_end() runs when '}' is next and
  // may still fail (a missing key). on_element(index) reads one element;
  // its failure gets the index segment here.
  // likely(): the key expected next, or an empty view.
  template <class OnKey, class OnEnd, class Likely>
  bool read_object(OnKey&& on_key, OnEnd&& on_end, Likely&& likely) {
    if (!enter_object()) return false;
    for (bool first = true;; first = false) {
      std::string_view key;
      bool more;
      if (!object_next_key(first, key, more, likely())) {
        path_push_unknown();
        return false;
      }
      if (!more) break;
      if (!on_key(key)) return false;
    }
    return on_end() && leave_object();
  }
  template <class OnKey, class OnEnd>
  bool read_object(OnKey&& on_key, OnEnd&& on_end) {
    return read_object(on_key, on_end, [] { return std::string_view(); });
  }
  template <class OnElement>
  bool read_array(OnElement&& on_element) {
    if (!enter_array()) return false;
    for (size_t i = 0;; ++i) {
      bool more;
      if (!array_next(i == 0, more)) return false;
      if (!more) break;
      if (!on_element(i)) {
        path_push_index(i);
        return false;
      }
    }
    return leave_array();
  }

  // --- Errors. Each returns false so that `return r.fail_...` reads well. ---
  // Reads the value at the cursor to name what was found, then reports
  // "invalid type: <found>, expected <expected>" (for '[' and '{' the value
  // is not read). A syntax error in the value wins.
  bool fail_invalid_type_here(std::string_view expected);
  bool fail_invalid_type(const Number& found, std::string_view expected);
  bool fail_invalid_value(const Number& found, std::string_view expected);
  // "invalid value: string \"x\", expected ..." and friends with a found text.
  bool fail_invalid_value_text(std::string_view found, std::string_view expected);
  bool fail_unknown_variant(std::string_view name, const std::vector<std::string_view>& names);
  bool fail_missing_field(std::string_view key);
  bool fail_duplicate_field(std::string_view key);
  bool fail_invalid_length(size_t count, std::string_view expected);
  // A record's own check: the text as given, at the current position.
  bool fail_custom(std::string message);
  bool fail_syntax(SyntaxCode code);       // at the current position
  bool fail_syntax_peek(SyntaxCode code);  // counting the next byte too
  // Skips whitespace and consumes `close` when it is next; used before a
  // record-level error so that its column is the end of the closing bracket.
  void consume_close_if_next(char close);

  // Path of the failed value, added while the error unwinds (innermost first).
  void path_push_key(std::string_view key);
  void path_push_index(size_t index);
  void path_push_unknown();

  bool failed() const { return failed_; }
  // The error with its path rendered. REQUIRES: failed().
  const Error& error();
  // A saved cursor. reset_to() also drops an error raised after mark().
  struct Mark {
    size_t offset;
    int depth_left;
  };
  Mark mark() const { return Mark{pos_, depth_left_}; }
  void reset_to(const Mark& m);

  // A reader over a value that was first taken in whole and is read again
  // (a buffered value): the array form of a record that holds more elements
  // than the record has fields is then an invalid-length error ("3 elements
  // in sequence") instead of trailing characters, as a buffered value has no
  // syntax left to fault.
  void set_buffered(bool on) { buffered_ = on; }
  bool buffered() const { return buffered_; }

  size_t offset() const { return pos_; }
  void rewind(size_t offset) { pos_ = offset; }
  std::string_view input() const { return in_; }
  int depth_left() const { return depth_left_; }

 private:
  struct Segment {
    enum class Kind : uint8_t { kKey, kIndex, kUnknown } kind;
    std::string key;
    size_t index = 0;
  };

  bool set_error(ErrorCategory cat, std::string message, size_t at);
  bool data_error(std::string message) { return set_error(ErrorCategory::kData, std::move(message), pos_); }
  bool parse_ident(const char* rest);
  bool parse_number_token(bool positive, Number& out);
  bool parse_exponent(bool positive, size_t start, Number& out);
  bool finish_float(size_t start, Number& out);
  bool scan_string(std::string_view& out, std::string& scratch, bool& borrowed);
  bool parse_escape(std::string& scratch);
  bool decode_hex4(uint16_t& out);
  bool skip_string();
  bool skip_number();
  bool descend();
  void ascend() { ++depth_left_; }

  std::string_view in_;
  size_t pos_ = 0;
  int depth_left_ = kMaxDepth + 1;
  bool failed_ = false;
  bool buffered_ = false;
  bool path_rendered_ = false;
  size_t error_at_ = 0;
  Error error_;
  std::vector<Segment> path_;  // innermost first
  std::string scratch_;
  std::string key_scratch_;

};

// Found-part texts (exposed for custom codecs and tests).
std::string found_string(std::string_view s);  // string "…" with escapes
std::string found_number(const Number& n);      // integer `5` / floating point `1.5`
// The found part for a value already parsed: null, boolean `true`, integer `5`,
// floating point `1.5`, string "…", sequence, map.
std::string found_value(const Value& v);

}  // namespace kovo::json

#endif  // KOVO_COMMON_JSON_READER_H_
