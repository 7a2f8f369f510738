// Word alignment: whether a byte offset of a line coincides with the start or
// the end of one of the line's tokens. The oversight, prh and notation checks
// count a match only when both of its ends are aligned.
//
// Thread safety: pure functions over borrowed tokens.
// REQUIRES: tokens in text order (byte starts and byte ends both ascend), as
// every tokenizer hands them over.
//
//   if (dravik_lint_core::is_word_aligned(line.tokens, m.start, m.end)) count(m);
#pragma once

#include <cstddef>
#include <span>

#include "dravik_shared/token.h"

namespace dravik_lint_core {

// True when `offset` is the byte start or the byte end of some token.
bool is_token_boundary(std::span<const dravik_shared::Token> tokens, std::size_t offset);

// Both ends on token boundaries; false for a line without tokens.
inline bool is_word_aligned(std::span<const dravik_shared::Token> tokens, std::size_t start,
                            std::size_t end) {
  return !tokens.empty() && is_token_boundary(tokens, start) && is_token_boundary(tokens, end);
}

}  // namespace dravik_lint_core
