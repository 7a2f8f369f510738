// The fixed phrasings in which Japanese contracts define short names, run as
// seven families over one line: 以下「甲」という, 「X」とは…をいう。,
// X（…をいう。）, numbered definitions, a definition block under 次に掲げる
// 用語は…次に定義する意味を有する, ABC社を甲とし, 本契約は…と称する.
//
// Thread safety: the compiled patterns are process-wide and shared; the block
// state belongs to the calling resolver.
//
//   JaBlockState state;
//   auto defs = match_ja_definition_patterns(line.text, line.tokens, block, offset, state);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_shared/token.h"
#include "reference_resolver/types.h"

namespace reference_resolver {

struct JaBlockState {
  bool in_definition_block = false;
  std::optional<SpannedText> pending_term;
};

// The line's definitions, settled; the message error "RegexError" when a
// required group is missing (not reachable with these patterns).
dravik_lint_core::LintResult<std::vector<Definition>> match_ja_definition_patterns(
    std::string_view text, std::span<const dravik_shared::Token> tokens, std::uint64_t block,
    std::uint64_t line_offset, JaBlockState& state);

}  // namespace reference_resolver
