// Recognisers of the statute-text tokenizer that need no notation state:
// parentheses, quotations, existing links, suffix words (ただし書 and the
// like) and the appendix, appended-table and form references (付録第一,
// 別表第二, 様式第三号 …).
//
//   auto t = tovil_core::paren_token(block, p, offsets);
//   auto tables = tovil_core::scan_table_tokens(block, tokens, offsets);
//
// The three reference patterns are compiled once and shared; they run under
// the regex library's match limit. Pure otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tovil_core/link.h"
#include "tovil_core/text_util.h"
#include "tovil_core/word_index.h"

namespace tovil_core {

std::optional<JbnTextToken> paren_token(const TextBlock& block, uint64_t p, const std::vector<uint64_t>& offsets);
// 「…」 at p, through its partner from `quotes`, or to the end when unclosed.
// REQUIRES: `quotes` is over block.text().
std::optional<JbnTextToken> quote_token(const TextBlock& block, uint64_t p, const std::vector<uint64_t>& offsets,
                                        ClosingBrackets& quotes);
std::optional<JbnTextToken> link_token_at(const TextBlock& block, uint64_t p);
// The token of link `l` read at p.
JbnTextToken link_token(const Link& l, uint64_t p);
bool could_start_suffix_word(const WordIndex& suffix_index, char32_t c);
std::optional<JbnTextToken> suffix_word_token(const TextBlock& block, uint64_t p, bool curr_suffix_flag,
                                              const WordIndex& suffix_index,
                                              const std::vector<std::string>& suffix_words,
                                              const std::vector<uint64_t>& offsets);
std::optional<std::vector<JbnTextToken>> scan_appendix_tokens(const TextBlock& block,
                                                              const std::vector<JbnTextToken>& found,
                                                              const std::vector<uint64_t>& offsets);
std::optional<std::vector<JbnTextToken>> scan_table_tokens(const TextBlock& block,
                                                           const std::vector<JbnTextToken>& found,
                                                           const std::vector<uint64_t>& offsets);
std::optional<std::vector<JbnTextToken>> scan_form_tokens(const TextBlock& block,
                                                          const std::vector<JbnTextToken>& found,
                                                          const std::vector<uint64_t>& offsets);

}  // namespace tovil_core
