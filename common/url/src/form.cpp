/*
 * Builds path segments and application/x-www-form-urlencoded text by escaping each byte outside a
 * kept set through append_percent_escape. It parses form text back by splitting at '&', turning
 * '+' into a space, percent-decoding and then sanitizing the result as UTF-8. Each function works
 * only on its argument.
 */
#include "common/url/form.h"

#include "common/url/percent.h"
#include "kovo_unicode/utf.h"

namespace kovo::url {
namespace {

// Plain ASCII ranges, so every byte of a multi-byte UTF-8 sequence is escaped by the callers.
bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_sub_delim(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string encode_path_segment(std::string_view text, SegmentChars keep) {
  // Only exact matches are caught: "..." or "a." go through the loop, where '.' is kept.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool kept = is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    if (!kept && keep == SegmentChars::kPathChars) kept = is_sub_delim(c) || c == ':' || c == '@';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode(key);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

FormPairs form_parse(std::string_view query) {
  FormPairs pairs;
  // '+' is swapped before percent decoding, so "%2B" yields a literal '+' and not a space.
  // Sanitizing comes last because decoded escapes can form bytes that are not UTF-8.
  auto decode = [](std::string_view part) {
    std::string plus(part);
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    return kovo::unicode::sanitize_utf8(percent_decode(plus));
  };
  size_t start = 0;
  // '<=' lets the piece after the last '&', or the whole text when there is no '&', be read. For
  // "" the one empty piece is dropped.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c".
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(decode(piece), std::string());
      } else {
        pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace kovo::url
