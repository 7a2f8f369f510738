// English noun inflection: the singular of a word (lower-case in, lower-case
// out). Deterministic rules: irregular plurals, words without a plural,
// then suffix rules. Used for base forms by the English tokenizer and by any
// linter that compares English words by their singular.
//
// Thread safety: pure function.
//
//   singularize("companies") == "company";  singularize("data") == "data"
#pragma once

#include <string>
#include <string_view>

namespace english_tokenizer {

std::string singularize(std::string_view lower_word);

}  // namespace english_tokenizer
