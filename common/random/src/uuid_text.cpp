// Reading a UUID from the text forms people and other programs write.
#include <string>
#include <string_view>

#include "common/random/random.h"
#include "kovo_unicode/utf.h"

namespace kovo::random {
namespace {

using kovo::unicode::hex_digit_value;

// "`c`" for a printable ASCII character, else the byte in hex.
std::string describe_byte(char c) {
  // The cast to unsigned makes bytes above 0x7f compare as 128–255 and keeps the table indexes in
  // range, so '\xC3' prints as "byte 0xc3".
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("`") + c + "`";
  constexpr char kHex[] = "0123456789abcdef";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

std::string bad_character(char c, std::size_t index) {
  // The index is zero-based within body and is reported counting from 1. For framed input, body
  // starts after the brace or the prefix.
  return "invalid character: expected a hexadecimal digit or '-', found " + describe_byte(c) + " at " +
         std::to_string(index + 1);
}

// 32 hex digits (checked by the caller) as 16 bytes.
Uuid bytes_from_digits(std::string_view digits) {
  Uuid out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Each byte comes from a digit pair: "1b" gives 1*16+11 = 27, which is 0x1b.
    out[i] = static_cast<std::uint8_t>(hex_digit_value(digits[2 * i]) * 16 + hex_digit_value(digits[2 * i + 1]));
  }
  return out;
}

}  // namespace

kovo::Result<Uuid, std::string> parse_uuid(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};
  constexpr std::size_t kBareDigits = 32;
  std::string_view body = text;
  // Braces and the URN prefix frame the hyphenated form only.
  bool framed = false;
  // The prefix match is case-sensitive, so "URN:UUID:" takes the unframed path and fails on its
  // first character.
  if (body.starts_with(kUrn)) {
    body.remove_prefix(kUrn.size());
    framed = true;
  } else if (body.starts_with('{')) {
    if (body.size() < 2 || !body.ends_with('}')) return std::string("invalid format: '{' without a closing '}'");
    body = body.substr(1, body.size() - 2);
    framed = true;
  }
  // Only unframed text with no hyphen is read as 32 bare digits. A framed body without hyphens
  // goes to the group parser, which reports group 1 as too long.
  if (!framed && body.find('-') == std::string_view::npos) {
    // The length counts bytes, so a two-byte UTF-8 character counts as two.
    if (body.size() != kBareDigits) {
      return "invalid length: expected 32 hexadecimal digits or the hyphenated form, found " +
             std::to_string(body.size()) + " characters";
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (hex_digit_value(body[i]) < 0) return bad_character(body[i], i);
    }
    return bytes_from_digits(body);
  }
  std::string digits;
  digits.reserve(kBareDigits);
  std::size_t group = 0;
  std::size_t in_group = 0;
  // group is the index of the current group and in_group counts its digits. A '-' closes a group
  // only at exactly its length; a digit arriving when the group is already full is reported as
  // "found more".
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '-' && hex_digit_value(c) < 0) return bad_character(c, i);
    // The fifth group has no trailing hyphen, so a hyphen while in group index 4 would start a
    // sixth group.
    if (c == '-' && group == 4) return std::string("invalid group count: expected 5, found more");
    if (c == '-' || in_group == kGroupLengths[group]) {
      if (c != '-' || in_group != kGroupLengths[group]) {
        return "invalid group length in group " + std::to_string(group + 1) + ": expected " +
               std::to_string(kGroupLengths[group]) +
               (in_group < kGroupLengths[group] ? ", found " + std::to_string(in_group) : ", found more");
      }
      ++group;
      in_group = 0;
      continue;
    }
    digits.push_back(c);
    ++in_group;
  }
  // Ending in group index 4 means four hyphens were seen. "1b4e28ba-2fa1-41d2" ends in index 2 and
  // reports "found 3".
  if (group != 4) return "invalid group count: expected 5, found " + std::to_string(group + 1);
  if (in_group != kGroupLengths[4]) {
    return "invalid group length in group 5: expected 12, found " + std::to_string(in_group);
  }
  // Here digits holds exactly 8+4+4+4+12 = 32 characters.
  return bytes_from_digits(digits);
}

}  // namespace kovo::random
