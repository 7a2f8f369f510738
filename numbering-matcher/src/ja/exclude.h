// Exclusion rules: whether a candidate reference belongs to another law or
// document. Every rule looks only at the paragraph text before a position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ja/paragraph.h"

namespace numbering_matcher {

using Terms = std::vector<std::string>;

extern const std::vector<std::string_view> kAppendixContextWords;
extern const std::vector<std::string_view> kSupplementaryWords;

bool is_external_reference_ja(const JaText& t, std::size_t start);
bool is_external_reference_with_terms_ja(const JaText& t, std::size_t start, const Terms& terms);
// The variant the scanner uses: with terms when the list is non-empty.
bool external_test_ja(const JaText& t, std::size_t start, const Terms& terms);
std::optional<std::size_t> is_own_supplementary_reference_ja(const JaText& t, std::size_t start, const Terms& terms);
bool supplementary_word_is_external_ja(const JaText& t, std::size_t start, const Terms& terms);
bool inside_article_parenthetical_ja(const JaText& t, std::size_t start);
bool follows_external_document_term_ja(const JaText& t, std::size_t start, const Terms& terms);
// Start of the external-document term that ends at `start` (first in list order).
std::optional<std::size_t> external_document_term_start_ja(std::string_view text, std::size_t start);
std::optional<std::size_t> find_preceding_term_ja(std::string_view text, std::size_t p,
                                                  const std::vector<std::string_view>& words);
std::size_t strip_number_run_end(std::string_view s);
bool is_builtin_self_reference_ja(std::string_view before);
bool is_document_self_reference_ja(std::string_view before, const Terms& terms);

}  // namespace numbering_matcher
