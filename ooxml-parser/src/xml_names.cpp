/*
 * Parses part text with default reader limits and reads the numeric text forms shared by the
 * passes: hexadecimal and decimal unsigned values with one optional '+', signed decimals after
 * trimming Unicode white space, and paragraph ids reinterpreted as signed. The parsers return no
 * value on empty, malformed or out-of-range text instead of clamping. Only the UTF-16 length
 * helper clamps, at UINT32_MAX.
 */
#include "xml_names.h"

#include "kovo_unicode/utf.h"

namespace ooxml_parser {

kovo::xml::ParseResult read_part_xml(std::string_view text) {
  kovo::xml::ParseLimits limits;
  return XmlDoc::parse(text, limits);
}

// The bound is checked after each digit, so "100000000" fails at its ninth digit, while any number
// of leading zeros is accepted.
std::optional<uint32_t> parse_hex_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<int32_t> read_para_id(const Tree& t, NodeId p) {
  auto attr = t.doc.attribute(p, t.w14, "paraId");
  if (!attr) return std::nullopt;
  auto v = parse_hex_u32(*attr);
  if (!v) return std::nullopt;
  // Keeps the same 32 bits as a signed value, so "80000000" gives INT32_MIN and "7FFFFFFF" gives
  // INT32_MAX.
  return static_cast<int32_t>(*v);
}

std::optional<uint64_t> parse_counting_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Rejects a digit before value * 10 + d could exceed UINT64_MAX.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<uint32_t> parse_counting_u32(std::string_view text) {
  auto v = parse_counting_u64(text);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<int64_t> parse_trimmed_signed(std::string_view raw, int64_t min, int64_t max) {
  std::string_view text = kovo::unicode::trim_white_space(raw);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number so that INT64_MIN itself reads.
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Accumulating negatively keeps INT64_MIN in range. "-9223372036854775808" reads, while the
    // same digits without '-' fail at the negation below.
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  if (v < min || v > max) return std::nullopt;
  return v;
}

uint32_t utf16_length32(std::string_view text) {
  const uint64_t n = kovo::unicode::utf16_length(text);
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace ooxml_parser
