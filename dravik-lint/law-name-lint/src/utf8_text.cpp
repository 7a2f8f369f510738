/*
 * Thin wrappers that hand UTF-8 decoding, encoding, code-point counting and tail measurement to
 * the kovo_unicode library.
 */
#include "utf8_text.h"

#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace law_name_lint {

std::optional<std::u32string> decode_utf8(std::string_view s) { return kovo::unicode::to_utf32_strict(s); }

std::string encode_utf8(std::u32string_view s) { return kovo::unicode::from_utf32(s); }

std::size_t char_count(std::string_view s) { return kovo::unicode::count_code_points(s); }

// The byte length is the total size minus the offset where the last n scalars begin.
std::size_t tail_bytes(std::string_view s, std::size_t n) { return s.size() - kovo::unicode::last_scalars_start(s, n); }

}  // namespace law_name_lint
