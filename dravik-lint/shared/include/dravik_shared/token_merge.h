// The feature side of merging several tokens into one: the base form, reading
// and pronunciation (fields 6-8) follow the text, so the merged token joins
// them; the other fields stay the first token's.
//
//   std::optional<std::vector<std::string>> merged;  // joining tokens a, b, c
//   append_text_features(merged, a.features, b.features);
//   append_text_features(merged, a.features, c.features);
//   if (merged) token.features = std::make_shared<const std::vector<std::string>>(std::move(*merged));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik_shared/token.h"

namespace dravik_shared {

// Appends next's fields 6-8 to the merged ones. `merged` is the merged
// token's own copy, made from `first` (the first token's list) on the first
// write and left empty while nothing was written; fields past the first
// list's end are skipped.
void append_text_features(std::optional<std::vector<std::string>>& merged, const FeatureList& first,
                          const FeatureList& next);

}  // namespace dravik_shared
