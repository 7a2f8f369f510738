/*
 * Each of fields 6 to 8 is joined only if it lies within the merged list, or within first while no
 * copy exists yet; a null list counts as empty.
 */
#include "dravik_shared/token_merge.h"

namespace dravik_shared {

void append_text_features(std::optional<std::vector<std::string>>& merged, const FeatureList& first,
                          const FeatureList& next) {
  for (std::size_t f : {6u, 7u, 8u}) {
    const std::size_t have = merged ? merged->size() : (first ? first->size() : 0);
    if (f >= have) continue;
    if (!merged) merged = *first;
    if (next && f < next->size()) (*merged)[f] += (*next)[f];
  }
}

}  // namespace dravik_shared
