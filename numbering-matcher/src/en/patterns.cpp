/*
 * Each English pattern is an accessor that compiles its fixed expression into a function-local
 * static on the first call and then returns that same object, so all callers share one compiled
 * Regex. The first group finds numbered, roman, section-sign and attachment references, paragraph
 * numbers, headings and relative phrases such as 'this Section'. The second group tests the text
 * around a hit for a schedule lead, an 'of ...' tail naming a schedule, law or acronym, or a self
 * reference such as 'hereof'.
 */
#include "en/patterns.h"

namespace numbering_matcher {

// C++ initialises a function-local static only once, even when the first calls come from several
// threads at the same time, so the parallel paragraph searches can share these patterns without a
// lock.
#define NM_PATTERN(fn, text)                     \
  const Regex& fn() {                            \
    static const Regex re = compile_fixed(text); \
    return re;                                   \
  }

// num takes one to four dot-separated numbers, and sub1 and sub2 take the parenthesised letters
// after it: 'Section 3.2(a)(ii)' gives kind Section, num 3.2, sub1 (a) and sub2 (ii).
NM_PATTERN(en_kind_number_re,
           R"((?i)\b(?P<kind>Articles?|Sections?|Chapters?|Paragraphs?|Clauses?|Sec\.|Art\.)\s*(?P<num>\d+(?:\.\d+){0,3})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)")
NM_PATTERN(en_kind_roman_re,
           R"((?i)\b(?P<kind>Articles?|Sections?|Chapters?|Paragraphs?|Clauses?|Sec\.|Art\.)\s*(?P<roman>[IVXLCDM]{1,6})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)")
NM_PATTERN(en_section_sign_re,
           R"((?P<kind>§§?)\s*(?P<num>\d+(?:\.\d+){0,3})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)")
NM_PATTERN(en_list_number_re,
           R"((?i)^(?P<lead>\s*(?:,|;|and|or|through|thru|to|-|–|—)\s*)(?P<num>\d+(?:\.\d+){0,3})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)")
NM_PATTERN(en_list_roman_re,
           R"((?i)^(?P<lead>\s*(?:,|;|and|or|through|thru|to|-|–|—)\s*)(?P<roman>[IVXLCDM]{1,6})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)")
NM_PATTERN(en_attachment_re,
           R"((?i)\b(?P<kind>Exhibit|Schedule|Annex|Appendix)\s+(?P<label>[A-Z]+|[IVXLCDM]{1,6}|\d+(?:\.\d+){0,3})\b)")
NM_PATTERN(en_clause_of_section_re,
           R"((?i)\b(?P<clause>clause\s+(?P<sub1>\([a-zA-Z]+\))(?P<sub2>\([a-zA-Z]+\))?)\s+of\s+(?P<kind>Sections?|Sec\.)\s*(?P<num>\d+(?:\.\d+){0,3})\b)")
NM_PATTERN(en_letter_label_re, R"(^[\t\p{Zs}]*\((?P<letter>[a-zA-Z]+)\)[\t\p{Zs}]*[(A-Z])")
NM_PATTERN(en_heading_re,
           R"((?i)^(?P<kind>Article|Section|Chapter|Paragraph|Clause|Art\.|Sec\.)\s*(?P<num>\d+(?:\.\d+){0,3}|[IVXLCDM]{1,6})\b)")
NM_PATTERN(en_this_kind_re, R"((?i)\bthis\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)")
NM_PATTERN(en_preceding_kind_re,
           R"((?i)\b(?:the\s+)?(?:preceding|foregoing|previous)\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)")
NM_PATTERN(en_following_kind_re,
           R"((?i)\b(?:the\s+)?(?:following|next|succeeding)\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)")
NM_PATTERN(en_same_kind_re, R"((?i)\bthe\s+same\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)")
NM_PATTERN(en_numbered_paragraph_re,
           R"(^(?:(?P<num>\d+(?:\.\d+){0,3}\.)[\t\p{Zs}]*|(?P<num_decimal>\d+(?:\.\d+){1,3})[\t\p{Zs}]+)(?:\((?P<inline_sub>[a-zA-Z]+)\)[\t\p{Zs}]*)?[A-Z])")

NM_PATTERN(en_schedule_lead_re, R"((?i)(?:Exhibit|Schedule|Annex|Appendix)\s+[A-Z0-9]+(?:\s*-\s*[A-Z0-9]+)?\s*$)")
NM_PATTERN(en_of_schedule_re,
           R"((?i)^(?:\s*\([^)]*\))*\s+of\s+(?:the\s+)?(?:(?:Exhibit|Schedule|Annex|Appendix)\s+[A-Z0-9IVX][A-Z0-9IVX.\-]*|[A-Z][A-Za-z0-9 \-]{0,60}\s+Disclosure\s+Letter)\b)")
NM_PATTERN(en_of_named_law_re,
           R"((?i)^(?:\s*\([^)]*\))*\s*of\s+(?:the\s+)?[^\.,;]{0,80}\b(Act|Law|Code|Statute|Rules|Regulation|Indenture|Plan|Order|Constitution|Treaty|Directive|Convention)\b)")
NM_PATTERN(en_of_dotted_initials_re,
           R"((?i)^(?:\s*\([^)]*\))*\s*of\s+(?:the\s+)?(?:[A-Z]\.){1,8}(?:\s+[A-Za-z]+){0,8}\s+(?:Act|Law|Code|Statute|Rules|Regulation)\b|^(?:\s*\([^)]*\))*\s*of\s+(?:the\s+)?(?:[A-Z]\.){2,8})")
NM_PATTERN(en_of_uniform_commercial_re, R"((?i)^(?:\s*\([^)]*\))*\s*of\s+(?:the\s+)?Uniform\s+Commercial\s*$)")
NM_PATTERN(en_of_the_acronym_re, R"(^(?:\s*\([^)]*\))*\s*of\s+the\s+[A-Z]{2,8}\b)")
NM_PATTERN(en_self_reference_re,
           R"((?i)^(?:\s*\([^)]*\))*\s*(?:of\s+this\s+Agreement\b|hereof\b|herein\b|hereunder\b))")

#undef NM_PATTERN

}  // namespace numbering_matcher
