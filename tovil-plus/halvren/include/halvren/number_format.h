// Writing values in the thirteen numeral styles and rewriting the numerals
// of a text into one style.
//
//   halvren::replace_japanese_numerals("第十二条", halvren::NumberKind::Digits);  // "第12条"
//   halvren::normalize_number_text("\u3000第 三条");                            // "第3条"
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "halvren/number_matcher.h"

namespace halvren {

// Every numeral of the text (fractions read) written in `style`. A numeral
// whose value wrapped negative keeps its original text.
std::string replace_japanese_numerals(std::string_view text, NumberKind style);
// Without U+0020 and U+3000, numerals as ASCII digits.
std::string normalize_number_text(std::string_view text);
// Appends `value` in `style`, followed by the fraction of `match` when it has
// one. A negative value writes nothing.
void append_number_in_style(std::string& out, NumberKind style, int64_t value, const NumberMatch& match);

}  // namespace halvren
