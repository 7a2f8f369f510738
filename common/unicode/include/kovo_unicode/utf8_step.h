// Walking UTF-8 one scalar at a time: the step a lead byte announces, the
// count of scalars, scalar boundaries forwards and backwards, a decoder that
// refuses bad bytes instead of replacing them and one that reads whatever the
// lead byte announces. The replacing decoder and the UTF-16 lengths are in
// utf.h.
//
//   std::size_t pos = 0;
//   std::optional<char32_t> cp = kovo::unicode::decode_utf8_strict("\xE6\x97\xA5", pos);  // U+65E5, pos 3
//   kovo::unicode::count_code_points("日本");                                           // 2
//   kovo::unicode::last_scalars_start("a日本", 2);                                      // 1
//
// Pure functions over borrowed bytes; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kovo_unicode/utf.h"

namespace kovo::unicode {

// True when a continuation byte (10xxxxxx), which never begins a scalar.
inline bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the sequence that `lead` begins, read from the lead alone (1 for a
// continuation byte, so a walk always advances). Well-formedness is not
// checked: that is decode_utf8's and decode_utf8_strict's job.
inline std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Scalars in well-formed text: the bytes that are not continuation bytes
// (in ill-formed text a stray continuation byte counts as nothing).
inline std::uint64_t count_code_points(std::string_view text) {
  std::uint64_t n = 0;
  for (unsigned char c : text) n += !is_continuation_byte(c);
  return n;
}

// True when `offset` falls between two scalars of well-formed text: at either
// end, or on a byte that is not a continuation byte. False past the end.
inline bool is_scalar_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return !is_continuation_byte(static_cast<unsigned char>(text[offset]));
}

// Where the scalar after the one starting at text[pos] begins: past pos and
// every continuation byte that follows, so a walk always advances and never
// stops inside a sequence (pos + 1 from the end of the text on).
inline std::size_t next_scalar_start(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size() && is_continuation_byte(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// Where the last `n` scalars of the text begin, walking back over
// continuation bytes; 0 when the text holds fewer (in ill-formed text, bytes
// before the first lead byte belong to the first scalar).
inline std::size_t last_scalars_start(std::string_view text, std::size_t n) {
  std::size_t i = text.size();
  while (n > 0 && i > 0) {
    --i;
    if (!is_continuation_byte(static_cast<unsigned char>(text[i]))) --n;
  }
  return i;
}

// Decodes the scalar starting at text[pos] and advances pos past it; none,
// with pos unchanged, for an ill-formed or truncated sequence (overlongs,
// surrogates and values above U+10FFFF included).
// REQUIRES: pos < text.size().
inline std::optional<char32_t> decode_utf8_strict(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos <= need) return std::nullopt;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if (!is_continuation_byte(b)) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += need + 1;
  return cp;
}

// Decodes the sequence that the lead byte at text[pos] announces (110xxxxx
// two bytes, 1110xxxx three, 11110xxx four) without judging the value it
// spells: overlong forms, surrogates and values up to 0x1FFFFF come out as
// written. A byte that announces no sequence (a continuation byte or
// F8..FF), or a sequence cut short or broken, gives U+FFFD for that one byte.
// For text that was checked elsewhere and only has to be walked.
// REQUIRES: pos < text.size().
inline char32_t decode_utf8_loose(std::string_view text, std::size_t& pos) {
  const unsigned char b0 = static_cast<unsigned char>(text[pos]);
  std::size_t length;
  char32_t cp;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if (b0 >= 0xC0 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF7) {
    length = 4, cp = b0 & 0x07;
  } else {
    ++pos;
    return kReplacementCharacter;
  }
  if (text.size() - pos < length) {
    ++pos;
    return kReplacementCharacter;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation_byte(b)) {
      ++pos;
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += length;
  return cp;
}

// The scalars of the text, or none when it is not well-formed UTF-8.
std::optional<std::u32string> to_utf32_strict(std::string_view text);

}  // namespace kovo::unicode
