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
// An item named with its article or paragraph (第三十一条第一項第一号): a bare
// 第N項 joined to it continues that article.
const Regex& ja_provision_item_tail_re();
const Regex& ja_paragraph_amendment_follow_re();
const Regex& ja_item_reference_re();
const Regex& ja_relative_paragraph_tail_re();
const Regex& ja_item_tail_re();
const Regex& ja_item_amendment_follow_re();
const Regex& ja_to_suru_follow_re();
const Regex& ja_conjoined_item_re();
const Regex& ja_conjoined_paragraph_re();
// The text between two references of one enumeration: conjunctions, words
// that name a part of a provision, subitem letters, further references and
// notes in parentheses, and nothing else.
const Regex& ja_reference_chain_gap_re();

// Module of the exclusion rules.
// The number or article heading that opens a paragraph (２, 十一, 第四十七条の七).
const Regex& ja_leading_label_re();
const Regex& ja_foreign_prefix_tail_re();
const Regex& ja_named_law_tail_re();
const Regex& ja_law_number_re();
const Regex& ja_article_chain_tail_re();
const Regex& ja_article_chain_multi_tail_re();
const Regex& ja_paragraph_chain_tail_re();
const Regex& ja_non_provision_follow_re();

}  // namespace numbering_matcher
