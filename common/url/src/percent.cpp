/*
 * Writes bytes as upper-case %XX escapes, and decodes such escapes in one left-to-right pass that
 * leaves malformed ones as text.
 */
#include "common/url/percent.h"

#include "kovo_unicode/utf.h"

namespace kovo::url {
namespace {

using kovo::unicode::hex_digit_value;

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

void append_percent_escape(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex, or the '%' is copied as it stands. Output is never
    // rescanned, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace kovo::url
