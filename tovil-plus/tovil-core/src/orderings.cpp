/*
 * Comparisons and sorts for names, links, first-character pairs and section ranges.
 */
#include "tovil_core/orderings.h"

#include "kovo_unicode/utf8_step.h"

namespace tovil_core {

// Names with more code points sort first, and ties fall back to byte order; the result is -1, 0 or
// 1. For example, "abc" comes before "ab".
int cmp_by_name_char_len(std::string_view a, std::string_view b) {
  uint64_t ca = kovo::unicode::count_code_points(a);
  uint64_t cb = kovo::unicode::count_code_points(b);
  if (ca != cb) return ca > cb ? -1 : 1;
  int c = a.compare(b);  // byte-wise, as unsigned char
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void stable_sort_links(std::vector<Link>& links) {
  // The sort is stable, so links with equal offsets keep their input order.
  std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.offset < b.offset; });
}

void sort_first_char_pairs(std::vector<FirstCharPair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const FirstCharPair& a, const FirstCharPair& b) { return a.code_point < b.code_point; });
}

void sort_section_ranges(std::vector<SectionRange>& ranges) {
  // std::sort is not stable, so ranges with equal starts may come out in either order.
  std::sort(ranges.begin(), ranges.end(), [](const SectionRange& a, const SectionRange& b) { return a.start < b.start; });
}

}  // namespace tovil_core
