// The Japanese pattern set: built once per process on first use, shared
// read-only by all threads.
#pragma once

#include "pattern.h"

namespace numbering_matcher {

const Regex& ja_article_label_re();
const Regex& ja_article_heading_re();
const Regex& ja_paragraph_number_heading_re();
const Regex& ja_item_marker_heading_re();
const Regex& ja_provision_reference_re();
const Regex& ja_appendix_reference_re();
const Regex& ja_prev_next_article_re();
const Regex& ja_relative_article_count_re();
const Regex& ja_this_article_re();
const Regex& ja_same_article_re();
const Regex& ja_relative_paragraph_re();
const Regex& ja_relative_paragraph_count_re();
const Regex& ja_relative_item_count_re();
const Regex& ja_relative_item_re();
const Regex& ja_paragraph_reference_re();
const Regex& ja_article_tail_re();
const Regex& ja_prev_next_tail_re();
const Regex& ja_paragraph_tail_re();
const Regex& ja_paragraph_amendment_follow_re();
const Regex& ja_item_reference_re();
const Regex& ja_relative_paragraph_tail_re();
const Regex& ja_item_tail_re();
const Regex& ja_item_amendment_follow_re();
const Regex& ja_to_suru_follow_re();
const Regex& ja_conjoined_item_re();
const Regex& ja_conjoined_paragraph_re();

// Module of the exclusion rules.
const Regex& ja_foreign_prefix_tail_re();
const Regex& ja_named_law_tail_re();
const Regex& ja_law_number_re();
const Regex& ja_article_chain_tail_re();
const Regex& ja_article_chain_multi_tail_re();
const Regex& ja_paragraph_chain_tail_re();
const Regex& ja_non_provision_follow_re();

}  // namespace numbering_matcher
