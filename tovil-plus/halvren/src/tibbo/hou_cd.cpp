/*
 * Builds and splits a composite code string. build_hou_cd checks the source's number kind, its
 * seven-digit date code, its sbt code and the ranges of its numbers, returning nullopt on the
 * first failed check. It then concatenates "H", the date code's leading three digits, the sbt code
 * and zero-padded numbers laid out according to the kind. hou_cd_sbt_part and split_hou_cd trim a
 * code and cut it at the fixed character positions 1, 2, 4 and 9.
 */
#include "halvren/hou_cd.h"

#include "halvren/str_util.h"

namespace halvren {

namespace {

// Whether the text holds five ASCII digits in a row anywhere.
bool has_type_code(std::string_view s) {
  // Length of the current digit run; any non-digit resets it to zero.
  int run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run == 5) return true;
  }
  return false;
}

// Left-pads with zeros to the width but never truncates, so 7 at width 4 gives "0007" and 123456
// stays six digits; the range checks in build_hou_cd keep values within their width.
void append_padded(std::string& out, uint64_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) out.append(width - s.size(), '0');
  out += s;
}

// An entry missing from the vector is written as width zeros.
void append_entry(std::string& out, const std::vector<uint32_t>& n, size_t i, size_t width) {
  if (i < n.size()) {
    append_padded(out, n[i], width);
  } else {
    out.append(width, '0');
  }
}

// An index past the end counts as in range, because append_entry writes zeros for it.
bool within(const std::vector<uint32_t>& n, size_t i, uint32_t max) { return i >= n.size() || n[i] <= max; }

}  // namespace

std::optional<std::string> build_hou_cd(const HouCdSource& s) {
  // Only kinds 1, 2 and 3 exist; the default branches below handle kind 3.
  if (s.number_kind == 0 || s.number_kind > 3) return std::nullopt;
  // Exactly seven digits: for 1234567 the prefix is 1234567 / 10000 = 123, and in kind 3 with no
  // numbers the suffix is 1234567 % 10000 = 4567.
  if (s.date_code < 1000000 || s.date_code > 9999999) return std::nullopt;
  // The sbt code is copied verbatim, so it must contain a run of five digits somewhere.
  if (s.sbt_code.empty() || !has_type_code(s.sbt_code)) return std::nullopt;
  const auto& n = s.numbers;
  switch (s.number_kind) {
    case 1:
      if (!within(n, 0, 9999) || !within(n, 1, 99) || !within(n, 2, 99)) return std::nullopt;
      break;
    case 2:
      if (!within(n, 0, 99999) || !within(n, 1, 99) || !within(n, 2, 99)) return std::nullopt;
      break;
    default:
      if (!within(n, 0, 9999)) return std::nullopt;
      break;
  }
  // Layouts: kind 1 is a 4-digit number, optionally followed by '0' and two 2-digit sub numbers;
  // kind 2 is 5+2+2 digits then 'A'; kind 3 is 4 digits then 'A'.
  std::string out = "H";
  out += std::to_string(s.date_code / 10000);
  out += s.sbt_code;
  switch (s.number_kind) {
    case 1:
      append_entry(out, n, 0, 4);
      if (s.has_sub_numbers) {
        out += '0';
        append_entry(out, n, 1, 2);
        append_entry(out, n, 2, 2);
      }
      break;
    case 2:
      append_entry(out, n, 0, 5);
      append_entry(out, n, 1, 2);
      append_entry(out, n, 2, 2);
      out += 'A';
      break;
    default:
      // With no numbers, kind 3 falls back to the date code's last four digits.
      if (n.empty()) {
        append_padded(out, static_cast<uint64_t>(s.date_code % 10000), 4);
      } else {
        append_padded(out, n[0], 4);
      }
      out += 'A';
      break;
  }
  return out;
}

std::optional<std::string_view> hou_cd_sbt_part(std::string_view hou_cd) {
  std::string_view t = trim_ascii_whitespace(hou_cd);
  // A trimmed code shorter than nine characters has no sbt part.
  if (char_count(t) < 9) return std::nullopt;
  return substring_chars(t, 4, 9);
}

std::vector<std::string> split_hou_cd(std::string_view hou_cd) {
  std::vector<std::string> out;
  if (hou_cd.empty()) return out;
  std::string_view t = trim_ascii_whitespace(hou_cd);
  uint64_t n = char_count(t);
  // The first character is skipped and pieces are added as the length allows: a code of 3
  // characters gives one piece, one of 5 to 8 gives two, and one of 9 or more gives four, the last
  // running to the end.
  if (n >= 2) out.emplace_back(substring_chars(t, 1, 2));
  if (n >= 4) out.emplace_back(substring_chars(t, 2, 4));
  if (n >= 9) {
    out.emplace_back(substring_chars(t, 4, 9));
    out.emplace_back(substring_chars(t, 9, n));
  }
  return out;
}

}  // namespace halvren
