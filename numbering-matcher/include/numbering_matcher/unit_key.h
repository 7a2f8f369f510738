// The kind of unit a number text names and the comparison key of an
// article-level numbering, with the predicates the resolver and the
// renumber planner build on. Pure functions; thread safe.
//
// Use:
//   auto key = numbering_matcher::unit_key_of(branch);
//   bool same = numbering_matcher::unit_keys_equal(key, other_key);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbering_matcher/records.h"

namespace numbering_matcher {

enum class UnitKindTag : uint8_t {
  EnArticle,
  EnSection,
  EnChapter,
  EnParagraph,
  EnClause,
  EnList,
  JaJou,
  JaAppendix,
  Other,
};

struct UnitKind {
  UnitKindTag tag = UnitKindTag::Other;
  std::string text;  // the word of JaAppendix, the untrimmed text of Other
  bool operator==(const UnitKind&) const = default;
  bool is_english() const { return tag <= UnitKindTag::EnList; }
};

struct UnitKey {
  std::vector<int32_t> branch_values;
  UnitKind kind;
  int32_t number = 0;
  bool has_no_branch = true;
  bool is_first_letter_branch = false;
};

enum class LabelStyle : uint8_t { Letter, Roman, Undetermined };

UnitKind unit_kind_of(std::string_view number_text);
std::string numbering_kind_key(std::string_view number_text);
bool kind_keys_compatible(std::string_view a, std::string_view b);
bool kinds_compatible(const UnitKind& a, const UnitKind& b);
std::vector<int32_t> branch_values(const NumberingBranch& b);
std::optional<std::vector<int32_t>> article_path(const NumberingBranch& b);
UnitKey unit_key_of(const NumberingBranch& b);
bool unit_keys_equal(const UnitKey& a, const UnitKey& b);
bool unit_keys_equal(const NumberingBranch& a, const NumberingBranch& b);
bool is_new_unit(const UnitKey& a, const UnitKey& b);
bool is_new_unit(const NumberingBranch& a, const NumberingBranch& b);
bool branch_equal(const NumberingBranch& a, const NumberingBranch& b);
bool follows(const NumberingBranch& a, const NumberingBranch& b);
bool has_letter_branch(const NumberingBranch& b);
LabelStyle label_style(const NumberingBranch& b);
bool styles_conflict(const NumberingBranch& a, const NumberingBranch& b);
bool jou_matches(const NumberingBranch& anchor, const NumberingBranch& paragraph);
bool numbering_matches(const Numbering& anchor, const Numbering& paragraph);

}  // namespace numbering_matcher
