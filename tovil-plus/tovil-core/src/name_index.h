// Validation of the compiled name index (internal to the dictionary reader).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tovil_core/dictionary_v2.h"

namespace tovil_core::detail {

// Section presence and the header (`deep` false), or the whole tree, its
// dispatch table and its names as well.
DictResult<std::optional<NameIndexView>> validate_name_index(std::string_view image,
                                                             const std::vector<SectionEntry>& sections, bool deep);
DictStatus check_name_postings(const NameIndexView& index, const DictionaryView& view);

}  // namespace tovil_core::detail
