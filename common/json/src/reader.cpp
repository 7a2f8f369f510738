/*
 * Pulls JSON values out of one in-memory input: the caller asks for the type it expects, and the
 * Reader checks and consumes the matching token at the cursor pos_. Every read returns false after
 * recording a sticky error through the fail_ helpers, which live with the message code. Strings
 * come back as views straight into the input when they hold no escape, and otherwise as decoded
 * text in a scratch buffer. Containers are walked with enter_, then repeated array_next or
 * object_next_key plus object_colon, then leave_; descend and ascend charge depth_left_.
 * skip_value discards a value without recursion, and read_value builds a generic Value tree
 * through the same container calls.
 */
#include "common/json/reader.h"

#include <algorithm>
#include <cstring>

#include "text_scan.h"
#include "utf8_validate.h"

namespace kovo::json {

using internal::is_digit;

namespace {

// Returns -1 for a non-hex byte so the caller can report a cut-short escape.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes cp as 1 to 4 UTF-8 bytes; for example U+00E9 becomes 0xC3 0xA9. Callers pass either a
// non-surrogate BMP value or a combined pair, so cp stays at or below 0x10FFFF.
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


}  // namespace

// ----------------------------------------------------------------- scalars --

bool Reader::parse_ident(const char* rest) {
  // Matches the remaining letters of a literal one byte at a time. Each byte is consumed before it
  // is compared, so the error lands just after the bad byte: "nulx" gives expected ident, and a
  // bare "nu" at the end gives EOF.
  for (const char* p = rest; *p; ++p) {
    if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingValue);
    if (in_[pos_++] != *p) return fail_syntax(SyntaxCode::kExpectedSomeIdent);
  }
  return true;
}

bool Reader::read_null(std::string_view expected) {
  // On a mismatch, fail_invalid_type_here consumes the value that is actually present so it can
  // name it in the message.
  if (peek() != 'n') return fail_invalid_type_here(expected);
  ++pos_;
  return parse_ident("ull");
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  int c = peek();
  if (c == 't') {
    ++pos_;
    // out is written before the rest of the literal is checked, so a failed "tru" still leaves it
    // true.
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
// ----------------------------------------------------------------- strings --

// A \u escape ends at its first byte that is not a hex digit: with fewer
// than four digits before it, the escape was cut short.
bool Reader::decode_hex4(uint16_t& out) {
  // Digits accumulate high nibble first: "00e9" yields 0x00E9.
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingString);
    const int h = hex_value(static_cast<unsigned char>(in_[pos_++]));
    if (h < 0) return fail_syntax(SyntaxCode::kUnexpectedEndOfHexEscape);
    v = (v << 4) | h;
  }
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
  // A trailing surrogate on its own encodes no character at all.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_syntax(SyntaxCode::kInvalidUnicodeCodePoint);
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch, n);
    return true;
  }
  // A leading surrogate must be followed by \u and a trailing one.
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingString);
  if (in_[pos_++] != '\\') return fail_syntax(SyntaxCode::kLoneLeadingSurrogateInHexEscape);
  if (pos_ >= in_.size()) return fail_syntax(SyntaxCode::kEofWhileParsingString);
  if (in_[pos_++] != 'u') return fail_syntax(SyntaxCode::kLoneLeadingSurrogateInHexEscape);
  uint16_t n2;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_syntax(SyntaxCode::kLoneLeadingSurrogateInHexEscape);
  push_utf8(scratch, (((static_cast<uint32_t>(n) - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Cursor just after the opening quote.
bool Reader::scan_string(std::string_view& out, std::string& scratch, bool& borrowed) {
  // borrowed stays true while no escape has been seen, and out then views in_ directly. After the
  // first escape, the plain runs and the decoded escapes collect in scratch, and out views
  // scratch. Such a view is valid only until scratch next changes.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data());
  const size_t n = in_.size();
  size_t start = pos_;
  bool high = false;
  borrowed = true;
  for (;;) {
    size_t j = internal::find_string_special(p, pos_, n, high);
    // Reaching the end means no closing quote was found.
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
      // UTF-8 is checked only when the scan flagged high bytes. The check covers the decoded text,
      // and escapes can only add valid sequences to it.
      if (high && !internal::valid_utf8_fast(reinterpret_cast<const unsigned char*>(out.data()), out.size())) {
        return fail_syntax(SyntaxCode::kInvalidUnicodeCodePoint);
      }
      return true;
    }
    if (c == '\\') {
      if (borrowed) {
        // scratch is cleared on the first escape only, and later escapes append to it.
        scratch.clear();
        borrowed = false;
      }
      scratch.append(in_.data() + start, j - start);
      pos_ = j + 1;
      if (!parse_escape(scratch)) return false;
      start = pos_;
      continue;
    }
    // Any other byte the scan stops on is a raw control character. The cursor is moved past it, so
    // the error position follows it.
    pos_ = j + 1;
    return fail_syntax(SyntaxCode::kControlCharacterWhileParsingString);
  }
}

// out may point into the input or into the caller's scratch. Both must outlive the view, and
// scratch must not be reused while it is in use.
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
    // Swapping hands the decoded text over without a copy. scratch_ then holds out's old contents,
    // which the next escaped scan clears.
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
      // Here the cursor stays on the control byte, unlike scan_string, which moves past it.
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
  // '\0' stands for the end of input, so the checks below reject it.
  char c = pos_ < n ? in_[pos_++] : '\0';
  if (c == '0') {
    // A leading zero followed by another digit, such as "01", is invalid.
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
    // A '.' must be followed by at least one digit, so "1." fails.
    if (digits == 0) return fail_syntax_peek(SyntaxCode::kInvalidNumber);
  }
  if (pos_ < n && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    char d = pos_ < n ? in_[pos_++] : '\0';
    // An exponent needs a digit after the optional sign, so "1e" and "1e+" fail.
    if (!is_digit(d)) return fail_syntax(SyntaxCode::kInvalidNumber);
    while (pos_ < n && is_digit(in_[pos_])) ++pos_;
  }
  return true;
}

bool Reader::skip_value() {
  // Open containers as a byte stack: the input bounds its size. A thrown-away
  // value counts against the same depth limit as one that is kept.
  std::string stack;
  for (;;) {
    // Each pass consumes one scalar or opens one container, then closes every container that ends
    // there and moves to the next element. Inside objects it also consumes the key and the colon.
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
        // This mirrors descend. With depth_left_ 3, two nested opens succeed and the third fails,
        // just as three descend calls would. skip_at_any_depth_ lifts the limit.
        if (!skip_at_any_depth_ && static_cast<int>(stack.size()) + 1 >= depth_left_) {
          return fail_syntax_peek(SyntaxCode::kRecursionLimitExceeded);
        }
        ++pos_;
        stack += static_cast<char>(c);
        opened = true;
        break;
      default:
        if (!is_digit(c)) return fail_syntax_peek(SyntaxCode::kExpectedSomeValue);
        if (!skip_number()) return false;
    }
    // A comma may follow a finished value. Right after an opening bracket only a close is
    // accepted, which makes an empty container.
    bool accept_comma = !opened;
    // A top-level scalar needs no further work.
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
      // A container was just opened and is not empty, so go on to read its first element. After
      // "[1," a ']' falls into the default case above and reports expected value, not trailing
      // comma.
      break;
    }
    // Inside an object, each value is preceded by a string key and a colon, both consumed here so
    // the next pass lands on the value itself.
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
  // Any byte that peek reports after the top-level value is rejected.
  if (peek() >= 0) return fail_syntax_peek(SyntaxCode::kTrailingCharacters);
  return true;
}

// -------------------------------------------------------------- containers --

bool Reader::descend() {
  // depth_left_ is decremented before the check and is not restored when the check fails. ++pos_
  // consumes the '[' or '{'.
  if (--depth_left_ == 0) return fail_syntax_peek(SyntaxCode::kRecursionLimitExceeded);
  ++pos_;
  return true;
}

bool Reader::enter_array() { return descend(); }
bool Reader::enter_object() { return descend(); }

// With first set, a value may follow directly. Later calls need a ',' and report ",]" as a
// trailing comma. The closing ']' is left for leave_array to consume.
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
  // A comma here means the array has more elements than the caller read. It is reported as a
  // trailing comma when ']' follows, and as trailing characters otherwise.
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
    // Fast path: if the next n bytes equal likely and a quote follows them, nothing is scanned or
    // decoded. The size test keeps the index pos_ + n inside the input.
    const size_t n = likely.size();
    if (n != 0 && in_.size() - pos_ > n && in_[pos_ + n] == '"' &&
        internal::bytes_equal(in_.data() + pos_, likely.data(), n)) {
      key = likely;  // the caller's own view: it can tell a hit by the pointer
      pos_ += n + 1;
      more = true;
      return true;
    }
    bool borrowed;
    // Otherwise key views either the input or key_scratch_, and stays valid only until the next
    // key that contains an escape.
    if (!scan_string(key, key_scratch_, borrowed)) return false;
    more = true;
    return true;
  }
  // '}' was already handled before any comma, so a '}' reaching this point came after a comma.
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
  // Unlike leave_array, a comma here counts as a trailing comma whatever follows it.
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
      // out is set before the literal is verified, as in read_bool.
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
      // Each element is default-built in place and then filled. On failure the partial array is
      // discarded.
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
          // The key is pushed while the failure unwinds, so outer keys are added after inner ones;
          // error() renders the path in reverse.
          path_push_key(k);
          return false;
        }
        // With duplicate keys, the later value replaces the earlier one.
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
