/*
 * Decides whether a request's Content-Type header names JSON, and builds the status-and-message
 * rejections that a JSON body extractor returns. is_json_content_type first rejects any byte
 * outside printable ASCII or tab. parse_media_type then checks the whole header against the
 * media-type grammar and returns views of the type and subtype, which are compared
 * case-insensitively. The rejection builders map a wrong media type to 415 and a body that could
 * not be buffered to 400. A reader Error maps to 422 when it is a data error and to 400 otherwise.
 */
#include "common/json/body.h"

namespace kovo::json {

namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing with 0x20 folds upper-case ASCII onto lower case, so one range check covers both: 'Q'
  // (0x51) becomes 'q' (0x71). Neighbours such as '[' fold to '{', which lies outside 'a'..'z'.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters are folded; bytes of 0x80 and above must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Returns the index of the first byte at or after i that is neither space nor tab, or s.size() if
// there is none.
size_t skip_ows(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ) OWS
bool parse_media_type(std::string_view s, std::string_view& type, std::string_view& subtype) {
  size_t i = 0;
  while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i]))) ++i;
  // The type must be a non-empty token directly followed by '/'. For "application/json" the scan
  // stops at index 11.
  if (i == 0 || i >= s.size() || s[i] != '/') return false;
  type = s.substr(0, i);
  size_t start = ++i;
  while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i]))) ++i;
  if (i == start) return false;
  subtype = s.substr(start, i - start);
  // Each pass consumes one ";" and at most one parameter. Success comes only when the end of the
  // input is reached right after the subtype, a ';', or a parameter value.
  for (;;) {
    i = skip_ows(s, i);
    if (i == s.size()) return true;
    if (s[i] != ';') return false;
    i = skip_ows(s, i + 1);
    // A trailing semicolon with nothing after it, as in "application/json;", is accepted.
    if (i == s.size()) return true;
    // An empty parameter such as the middle of "a/b;;c=d" is skipped: the next pass finds the
    // second ';'.
    if (s[i] == ';') continue;
    size_t name_start = i;
    while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i]))) ++i;
    // The name must be a token immediately followed by '='. Whitespace around '=' makes the whole
    // header fail.
    if (i == name_start || i >= s.size() || s[i] != '=') return false;
    ++i;
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        // A backslash also skips the byte after it, so \" does not close the value. A backslash as
        // the last byte moves i past the end, and the check below rejects it.
        if (s[i] == '\\') ++i;
        ++i;
      }
      if (i >= s.size()) return false;
      ++i;
    } else {
      size_t value_start = i;
      while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i]))) ++i;
      if (i == value_start) return false;
    }
  }
}

}  // namespace

bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  for (unsigned char c : *content_type) {
    // Tab is the only control byte allowed here. DEL and every byte of 0x80 or above also fail.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  std::string_view type, subtype;
  if (!parse_media_type(*content_type, type, subtype)) return false;
  if (!iequals(type, "application")) return false;
  if (iequals(subtype, "json")) return true;
  // The structured-syntax suffix after the last '+' counts: "application/vnd.api+json" passes, but
  // "application/json+xml" does not.
  size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && iequals(subtype.substr(plus + 1), "json");
}

Rejection unsupported_media_type() {
  return Rejection{415, "Expected request with `Content-Type: application/json`"};
}

Rejection body_read_failed(std::string_view reason) {
  return Rejection{400, "Failed to buffer the request body: " + std::string(reason)};
}

// Data errors (the JSON was well formed but did not fit the target type) become 422. Syntax and
// end-of-input errors become 400.
Rejection rejection_for(const Error& error) {
  if (error.is_data()) {
    return Rejection{422, "Failed to deserialize the JSON body into the target type: " + error.detail()};
  }
  return Rejection{400, "Failed to parse the request body as JSON: " + error.detail()};
}

}  // namespace kovo::json
