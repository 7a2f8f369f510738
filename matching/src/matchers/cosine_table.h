// Batched cosine similarities for the assignment matcher.
#pragma once

#include <vector>

#include "matching/alignment.h"

namespace matching {

// Row-major base.size() x target.size() table whose every cell equals, bit
// for bit, cosine_similarity of the two embeddings.
std::vector<double> cosine_table(ItemRefs base, ItemRefs target);

}  // namespace matching
