/*
 * Answers whether a byte offset sits at the start or the end of some token. It uses two binary
 * searches, one over byte_start and one over byte_end, so the tokens must be sorted by both
 * fields.
 */
#include "dravik_lint_core/token_boundaries.h"

#include <algorithm>

namespace dravik_lint_core {

bool is_token_boundary(std::span<const dravik_shared::Token> tokens, std::size_t offset) {
  auto by_start = std::lower_bound(tokens.begin(), tokens.end(), offset,
                                   [](const dravik_shared::Token& t, std::size_t o) { return t.byte_start < o; });
  if (by_start != tokens.end() && by_start->byte_start == offset) return true;
  // The end search is separate so that the end of the last token, or a token end followed by a
  // gap, also counts. For example, with tokens at 2..5 and 6..8, offset 5 is a boundary only
  // because of this search.
  auto by_end = std::lower_bound(tokens.begin(), tokens.end(), offset,
                                 [](const dravik_shared::Token& t, std::size_t o) { return t.byte_end < o; });
  return by_end != tokens.end() && by_end->byte_end == offset;
}

}  // namespace dravik_lint_core
