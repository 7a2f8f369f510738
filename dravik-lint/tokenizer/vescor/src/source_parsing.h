// Line and number reading shared by the raw MeCab-format sources and the
// engine's own dictionary text.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "errors.h"

namespace vescor {

// Calls f(line) for every line, split at LF and trimmed of space, tab and CR
// at both ends; empty lines are skipped. f returns Err::Ok to go on.
template <class F>
Err for_each_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    if (Err e = f(line); e != Err::Ok) return e;
  }
  return Err::Ok;
}

// Splits at runs of spaces and tabs, dropping empty pieces.
inline void split_blanks(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
}

// Reads one number: optional sign, digits with single underscores between
// them. A "-" on an unsigned field is accepted only for a zero value.
template <class T>
Err parse_number(std::string_view s, T& out, unsigned radix = 10) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '_' || s.back() == '_') return Err::InvalidCharacter;
  // Accumulate the magnitude in 64 bits, refusing anything beyond it.
  std::uint64_t mag = 0;
  bool prev_underscore = false;
  for (char ch : s) {
    if (ch == '_') {
      if (prev_underscore) return Err::InvalidCharacter;
      prev_underscore = true;
      continue;
    }
    prev_underscore = false;
    unsigned digit;
    if (ch >= '0' && ch <= '9') digit = unsigned(ch - '0');
    else if (radix == 16 && ch >= 'a' && ch <= 'f') digit = unsigned(ch - 'a' + 10);
    else if (radix == 16 && ch >= 'A' && ch <= 'F') digit = unsigned(ch - 'A' + 10);
    else return Err::InvalidCharacter;
    if (mag > (std::numeric_limits<std::uint64_t>::max() - digit) / radix) return Err::Overflow;
    mag = mag * radix + digit;
  }
  if constexpr (std::is_signed_v<T>) {
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<T>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<T>::max());
    if (mag > limit) return Err::Overflow;
    out = negative ? T(-std::int64_t(mag - 1) - 1) : T(mag);
    if (negative && mag == 0) out = 0;
  } else {
    if (negative && mag != 0) return Err::Overflow;
    if (mag > std::uint64_t(std::numeric_limits<T>::max())) return Err::Overflow;
    out = T(mag);
  }
  return Err::Ok;
}

}  // namespace vescor
