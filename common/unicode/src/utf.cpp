/*
 * Implements the replacing decoder, the conversions and the white-space helpers declared in utf.h,
 * building on the strict decoder from utf8_step.h. decode_utf8 is the hub: sanitize_utf8,
 * count_decoded_scalars, to_utf16 and the trim functions all walk text with it. Because of that,
 * each ill-formed byte becomes one U+FFFD and every walk advances. Encoding back to UTF-8 goes
 * through append_utf8, which sanitize_utf8, from_utf32 and from_utf16 share.
 */
#include "kovo_unicode/utf.h"

#include "kovo_unicode/utf8_step.h"

namespace kovo::unicode {

char32_t decode_utf8(std::string_view text, size_t& pos) {
  // decode_utf8_strict leaves pos unchanged on failure, so stepping past one byte here is what
  // makes a walk advance; e.g. "\xC3(" gives U+FFFD with pos 1, then '('.
  if (std::optional<char32_t> cp = decode_utf8_strict(text, pos)) return *cp;
  ++pos;
  return kReplacementCharacter;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (!decode_utf8_strict(text, pos)) return false;
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  // Reserving the input size covers valid text; each invalid byte grows to three bytes of U+FFFD.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t before = pos;
    const char32_t cp = decode_utf8(text, pos);
    // A U+FFFD really present in the input spans three bytes and is copied as is; a replacement
    // for a bad byte advanced pos by one and is written as EF BF BD.
    if (cp == kReplacementCharacter && pos - before != 3) {
      append_utf8(out, kReplacementCharacter);
    } else {
      out.append(text.substr(before, pos - before));
    }
  }
  return out;
}

// The lead byte marks the length and each continuation byte carries six bits; e.g. U+00E9 gives
// 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string from_utf32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

std::optional<std::u32string> to_utf32_strict(std::string_view text) {
  std::u32string out;
  // A string never holds more scalars than bytes, so this reservation is never outgrown.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const std::optional<char32_t> cp = decode_utf8_strict(text, pos);
    if (!cp) return std::nullopt;
    out.push_back(*cp);
  }
  return out;
}

uint64_t count_decoded_scalars(std::string_view text) {
  uint64_t n = 0;
  // Each decode_utf8 call advances at least one byte, so n counts calls; e.g. "\xC3(" counts 2.
  for (size_t pos = 0; pos < text.size(); ++n) decode_utf8(text, pos);
  return n;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = decode_utf8(text, pos);
    // e.g. U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD800 + 0x3D = D83D and low unit
    // 0xDC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    char32_t cp = u;
    // A high surrogate pairs only with an immediately following low one; D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600, and i skips the low unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      cp = kReplacementCharacter;
    }
    append_utf8(out, cp);
  }
  return out;
}

// e.g. "a\xF0\x9F\x98\x80" gives 1 + 2 = 3.
uint64_t utf16_length(std::string_view text) {
  uint64_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // Continuation bytes add nothing; a four-byte lead adds two units.
    if (!is_continuation_byte(b)) n += (b >= 0xF0) ? 2 : 1;
  }
  return n;
}

bool is_white_space(char32_t cp) {
  // One range check settles every code point up to U+0020, so the switch handles only higher
  // values.
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_leading_white_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    // Decodes into a copy of pos, so the offset stays at the start of the first non-space scalar
    // when the loop stops.
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  // Walk forward remembering the end of the last non-space character, so
  // multi-byte spaces at the end are handled without backward decoding.
  size_t pos = 0, keep = 0;
  while (pos < text.size()) {
    const char32_t cp = decode_utf8(text, pos);
    if (!is_white_space(cp)) keep = pos;
  }
  // keep stays 0 when every scalar is space, giving an empty view; bytes that decode to U+FFFD are
  // not space and are kept.
  return text.substr(0, keep);
}

// Only A-Z move, by the 32 between the ASCII cases; bytes of multi-byte UTF-8 are never in that
// range and pass unchanged.
static char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Folding keeps each byte's width, so strings of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

}  // namespace kovo::unicode
