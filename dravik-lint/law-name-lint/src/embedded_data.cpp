/*
 * Exposes the five linked-in data blobs, each bounded by a begin/end symbol pair declared with C
 * linkage. Each blob is wrapped as a span or string_view over those bytes without copying. Each
 * length is end minus begin, and the fields are returned in LawNameData's order.
 */
#include "law_name_lint/checker.h"

extern "C" {
extern const unsigned char law_name_lint_index_begin[], law_name_lint_index_end[];
extern const char law_name_lint_suffix_chars_begin[], law_name_lint_suffix_chars_end[];
extern const char law_name_lint_suffix_pairs_begin[], law_name_lint_suffix_pairs_end[];
extern const char law_name_lint_generic_terms_begin[], law_name_lint_generic_terms_end[];
extern const char law_name_lint_abbreviations_begin[], law_name_lint_abbreviations_end[];
}

namespace law_name_lint {

LawNameData embedded_law_name_data() {
  auto text = [](const char* b, const char* e) { return std::string_view(b, std::size_t(e - b)); };
  return LawNameData{
      std::span<const std::uint8_t>(law_name_lint_index_begin,
                                    std::size_t(law_name_lint_index_end - law_name_lint_index_begin)),
      text(law_name_lint_suffix_chars_begin, law_name_lint_suffix_chars_end),
      text(law_name_lint_suffix_pairs_begin, law_name_lint_suffix_pairs_end),
      text(law_name_lint_generic_terms_begin, law_name_lint_generic_terms_end),
      text(law_name_lint_abbreviations_begin, law_name_lint_abbreviations_end),
  };
}

}  // namespace law_name_lint
