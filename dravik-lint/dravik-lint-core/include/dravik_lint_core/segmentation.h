// Segmentation of input texts into TextBlocks (lines, tokens, numbering
// markers) through the process-wide block cache, and language classification
// of a text through the process-wide language cache.
//
// Thread safety: every function may be called from many threads at once; the
// caches carry their own locks and no lock is held while a block is built.
// The tokenizer passed to parse_blocks is used by the calling thread only.
//
//   LanguageBits b = detect_language_cached(text);
//   auto blocks = parse_blocks(texts, bits, *tokenizer, Language::Ja, false);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/text_block.h"
#include "dravik_shared/tokenizer.h"

namespace dravik_lint_core {

inline constexpr std::size_t kBlockCacheCapacity = 4096;
inline constexpr std::size_t kLanguageCacheCapacity = 8192;

// Splits after every line feed, dropping the line feed and a carriage return
// just before it. An empty text has no line; a final line feed adds none.
std::vector<std::string_view> split_lines(std::string_view text);

// One shared block per text (the shorter of the two lists bounds the walk),
// or TokenizationFailed at the first line the tokenizer rejects. The cache
// key holds the text's fingerprint and length, both languages, the mixed flag
// and the tokenizer's type name; a hit also compares the stored text.
LintResult<std::vector<SharedTextBlock>> parse_blocks(std::span<const std::string> texts,
                                                      std::span<const LanguageBits> languages,
                                                      dravik_shared::Tokenizer& tokenizer,
                                                      Language store_language, bool mixed);

// Byte range of the line's leading numbering marker (第3条, (1), ①, a), iv.,
// Article 2. …): the lowest-numbered of the 41 marker patterns that matches.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_numbering_marker(
    std::string_view line);

// 1 (Japanese), 2 (English) or 3 (both).
LanguageBits detect_language(std::string_view text);
LanguageBits detect_language_cached(std::string_view text);

}  // namespace dravik_lint_core
