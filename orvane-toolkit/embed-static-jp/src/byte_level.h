// The byte-level alphabet of tokenizer.json: every byte has a printable
// stand-in character, so a BPE vocabulary over those characters covers any
// input without an unknown token. Bytes that are printable Latin-1
// ('!'..'~', U+00A1..U+00AC, U+00AE..U+00FF) stand for themselves; the 68
// others take U+0100 onward in byte order, so a space is U+0120 and a line
// feed U+010A.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

char32_t byte_level_char(unsigned char byte);
// The byte a stand-in character denotes, or none for any other character.
std::optional<unsigned char> byte_level_byte(char32_t c);

// Each byte of `bytes` as its stand-in, in UTF-8.
std::string byte_level_encode(std::string_view bytes);
// The inverse: stand-ins become their bytes, other characters stay as they are.
std::string byte_level_decode(std::string_view text);

// The split pattern of the byte-level pre-tokenizer: contractions, letters,
// digits and other symbols each with one optional leading space, and runs of
// white space.
inline constexpr std::string_view kByteLevelSplitPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

}  // namespace orvane
