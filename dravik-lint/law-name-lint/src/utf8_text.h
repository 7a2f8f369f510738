// UTF-8 <-> code points for the index and the checker. The texts handled here
// come from the index or from a tokenizer, so invalid input is rare; it is
// reported, never guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace law_name_lint {

// The code points of `s`, or nothing when `s` is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view s);

std::string encode_utf8(std::u32string_view s);

// Number of code points; REQUIRES: `s` is valid UTF-8.
std::size_t char_count(std::string_view s);

// Byte length of the last `n` characters of `s` (all of `s` when it is shorter);
// REQUIRES: `s` is valid UTF-8.
std::size_t tail_bytes(std::string_view s, std::size_t n);

}  // namespace law_name_lint
