// Internals of the English matcher: exclusion tests, paragraph numbering,
// relative references and the reference matcher. Byte offsets throughout,
// except the hits that find_english_references returns (UTF-16 units).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbering_matcher/records.h"

namespace numbering_matcher {

bool names_external_law(std::string_view tail);
bool is_external_law_reference(std::string_view text, std::size_t end);
bool is_schedule_scoped_reference(std::string_view text, std::size_t start, std::size_t end);
std::optional<std::size_t> names_external_document(std::string_view text, std::size_t end,
                                                   const std::vector<std::string>& terms);

std::optional<NumberingBranch> parse_english_heading(std::string_view text);
std::optional<NumberingBranch> parse_paragraph_numbering_en(std::string_view text);

void add_relative_references(std::string_view text, const Numbering& context, std::vector<NumberingHit>& result);
void add_same_unit_references(std::string_view text, std::vector<NumberingHit>& result);

std::vector<NumberingHit> find_english_references(std::string_view text, const std::optional<Numbering>& context);

}  // namespace numbering_matcher
