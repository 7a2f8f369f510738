#include <iconv.h>

#include <cerrno>

#include "kovo_unicode/utf.h"
#include "orvane_parsers/text_parsers.h"

namespace orvane {
namespace {

using kovo::unicode::append_utf8;
using kovo::unicode::kReplacementCharacter;

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  auto unit = [&](std::size_t i) -> char16_t {
    const auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    return static_cast<char16_t>(hi << 8 | lo);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacementCharacter : char32_t{u});
  }
  if (i < bytes.size()) append_utf8(out, kReplacementCharacter);
  return out;
}

// Shift_JIS as code page 932, each malformed sequence becoming U+FFFD.
std::string decode_shift_jis(std::string_view bytes) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return kovo::unicode::sanitize_utf8(bytes);
  std::string buffer(bytes.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer.data(), buffer.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or a sequence cut off at the end: one byte becomes U+FFFD.
    append_utf8(out, kReplacementCharacter);
    ++in;
    --in_left;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::vector<ParsedBlock> parse_plain_text_file(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = kovo::unicode::sanitize_utf8(bytes.substr(3));
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    text = decode_utf16(bytes.substr(2), true);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    text = decode_utf16(bytes.substr(2), false);
  } else if (kovo::unicode::is_valid_utf8(bytes)) {
    text = std::string(bytes);
  } else {
    text = decode_shift_jis(bytes);
  }
  std::vector<ParsedBlock> blocks;
  append_blank_line_blocks(text, std::nullopt, blocks);
  return blocks;
}

}  // namespace orvane
