// The English pattern set and the patterns of the English exclusion rules.
#pragma once

#include "pattern.h"

namespace numbering_matcher {

// Each accessor returns the same compiled pattern on every call, and that pattern lasts for the
// life of the program.
const Regex& en_kind_number_re();
const Regex& en_kind_roman_re();
const Regex& en_section_sign_re();
const Regex& en_list_number_re();
const Regex& en_list_roman_re();
const Regex& en_attachment_re();
const Regex& en_clause_of_section_re();
const Regex& en_letter_label_re();
const Regex& en_heading_re();
const Regex& en_this_kind_re();
const Regex& en_preceding_kind_re();
const Regex& en_following_kind_re();
const Regex& en_same_kind_re();
const Regex& en_numbered_paragraph_re();

// The exclusion patterns are each anchored with ^ or $, so they test only the text right after a
// hit or right before it.
const Regex& en_schedule_lead_re();
const Regex& en_of_schedule_re();
const Regex& en_of_named_law_re();
const Regex& en_of_dotted_initials_re();
const Regex& en_of_uniform_commercial_re();
const Regex& en_of_the_acronym_re();
const Regex& en_self_reference_re();

}  // namespace numbering_matcher
