// Error texts of the reader: fixed syntax messages, found/expected parts,
// positions and the rendered path.
#include <algorithm>
#include <string>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "text_scan.h"

namespace kovo::json {

using internal::is_digit;

namespace {

// The end-of-input codes are categorised as kEof, and every other syntax code as kSyntax.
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
  // Reached only for a value outside the listed enumerators.
  return "invalid JSON";
}

// Rendered like a debug-quoted text: quotes and backslashes escaped, control
// characters as \n, \t, \r, \0 or \u{..}.
std::string found_string(std::string_view s) {
  // The output is wrapped as: string "...".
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

std::string found_value(const Value& v) {
  Number n;
  switch (v.kind()) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::kUnsigned:
      n.kind = Number::Kind::kUnsigned;
      n.u = v.as_unsigned();
      return found_number(n);
    case Value::Kind::kSigned:
      n.kind = Number::Kind::kSigned;
      n.i = v.as_signed();
      return found_number(n);
    case Value::Kind::kFloat:
      n.kind = Number::Kind::kFloat;
      n.d = v.as_double();
      return found_number(n);
    case Value::Kind::kString: return found_string(v.as_string());
    case Value::Kind::kArray: return "sequence";
    case Value::Kind::kObject: return "map";
  }
  return {};
}

// ------------------------------------------------------------------ errors --

bool Reader::set_error(ErrorCategory cat, std::string message, size_t at) {
  // The first error sticks, and later calls only return false. The path is cleared so the segments
  // pushed during unwinding describe this error. The offset is clamped to the input size.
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
  // The cursor is already past the offending byte, so pos_ is that byte's 1-based column. A bad
  // byte at offset 4 on the first line reports column 5.
  return set_error(is_eof_code(code) ? ErrorCategory::kEof : ErrorCategory::kSyntax,
                   std::string(syntax_message(code)), pos_);
}

bool Reader::fail_syntax_peek(SyntaxCode code) {
  // The cursor sits on the offending byte, so adding one gives the same 1-based column that
  // fail_syntax reports for a consumed byte.
  return set_error(is_eof_code(code) ? ErrorCategory::kEof : ErrorCategory::kSyntax,
                   std::string(syntax_message(code)), std::min(pos_ + 1, in_.size()));
}

// A scalar found at the cursor is consumed so the message can quote it. Containers are named but
// not consumed. A malformed scalar reports its syntax error instead.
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
      // parse_number_token expects the cursor after the '-' when the number is negative.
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
  // Examples: one name gives expected `a`; two give `a` or `b`; three give one of `a`, `b`, `c`.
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
  // Segments are recorded only while a failure unwinds and before error() has rendered them. The
  // innermost segment is pushed first.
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

// Renders line, column and path once, lazily. The line counts the newlines before the error
// offset, and the column counts bytes, not characters, since the line began.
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
    // A path made only of unknown segments renders as empty.
    for (const Segment& s : path_) only_unknown = only_unknown && s.kind == Segment::Kind::kUnknown;
    std::string path;
    if (!only_unknown) {
      const char* sep = "";
      for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
        // Index segments attach without a dot. Segments pushed as index 2, key items, key order
        // render as order.items[2].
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

// Rewinds the cursor and the depth budget to a saved mark and clears the failure, so a caller can
// try another reading from that point. The next error overwrites error_.
void Reader::reset_to(const Mark& m) {
  pos_ = m.offset;
  depth_left_ = m.depth_left;
  failed_ = false;
  path_rendered_ = false;
  path_.clear();
}

}  // namespace kovo::json
