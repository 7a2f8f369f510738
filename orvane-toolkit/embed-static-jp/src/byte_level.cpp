/*
 * Gives every byte a printable character and back: a table built on first use keeps printable
 * Latin-1 bytes as themselves and gives the other 68 consecutive code points from U+0100 in byte
 * order, and encoding and decoding walk text through it.
 */
#include "byte_level.h"

#include <array>

#include "kovo_unicode/utf.h"

namespace orvane {
namespace {

bool stands_for_itself(unsigned b) { return (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE; }

constexpr unsigned kShifted = 68;

struct Table {
  std::array<char32_t, 256> chars{};
  std::array<unsigned char, kShifted> shifted{};  // byte of U+0100 + n
  Table() {
    unsigned n = 0;
    for (unsigned b = 0; b < 256; ++b) {
      if (stands_for_itself(b)) {
        chars[b] = static_cast<char32_t>(b);
      } else {
        shifted[n] = static_cast<unsigned char>(b);
        // n counts only the bytes that don't stand for themselves, so 0x00 gets U+0100 and 0x20,
        // the 33rd such byte, gets U+0120.
        chars[b] = 0x100 + n++;
      }
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

char32_t byte_level_char(unsigned char byte) { return table().chars[byte]; }

std::optional<unsigned char> byte_level_byte(char32_t c) {
  if (c < 0x100) {
    if (stands_for_itself(c)) return static_cast<unsigned char>(c);
    return std::nullopt;
  }
  if (c >= 0x100 + kShifted) return std::nullopt;
  return table().shifted[c - 0x100];
}

std::string byte_level_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) kovo::unicode::append_utf8(out, byte_level_char(static_cast<unsigned char>(c)));
  return out;
}

std::string byte_level_decode(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    // Characters outside the alphabet keep their own UTF-8 bytes.
    if (auto b = byte_level_byte(c)) out.push_back(static_cast<char>(*b));
    else out.append(text.substr(begin, pos - begin));
  }
  return out;
}

}  // namespace orvane
