// The built-in term dictionary: external-document words and self-reference
// words per language, read from two constant texts on first use.
#pragma once

#include <string_view>
#include <vector>

#include "pattern.h"

namespace numbering_matcher {

std::vector<std::string_view> read_dictionary_terms(std::string_view text, std::string_view section);
const std::vector<std::string_view>& ja_external_document_terms();
const std::vector<std::string_view>& ja_self_reference_terms();
const Regex& en_external_document_re();
std::string_view builtin_dictionary_ja();
std::string_view builtin_dictionary_en();

}  // namespace numbering_matcher
