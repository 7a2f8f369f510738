// Checks over the raw text of one line that the rule language cannot express:
// the analyser drops half-width spaces before rules see the tokens, and no
// rule compares one stretch of a line with another. Both youjiyougo linters
// (the rule-language one and the prebuilt one) append these findings after
// their rules' own, so the two keep agreeing line for line.
//
// Thread safety: pure functions.
//
//   for (LintItem& item : mechanical_text_findings(line.text)) out.push_back(std::move(item));
#pragma once

#include <string_view>
#include <vector>

#include "dravik_lint_core/lint_item.h"

namespace dravik_lint_core {

// The rule name the findings are reported under, as the usage rules' own.
inline constexpr std::string_view kTextCheckRuleName = "誤用語チェック";
// At most this many characters of the word before a stray space are quoted.
inline constexpr std::size_t kStraySpaceWordChars = 8;
// Shorter sentences (with their 。) may be repeated on purpose.
inline constexpr std::size_t kDoubledSentenceMinChars = 6;

// Findings (block 0, character offsets within `line`), in order of position:
//  - a run of half-width spaces between a Japanese letter and a hiragana or
//    Japanese punctuation mark (「当社 は」), never next to Latin letters or
//    digits, never after a heading label at the line start (「第1章 その他」),
//    never in a line with more Latin letters than Japanese ones;
//  - a sentence ending in 。 repeated verbatim right after itself (the copy
//    is named).
// Linear in the length of the line. Invalid UTF-8 decodes as U+FFFD.
std::vector<LintItem> mechanical_text_findings(std::string_view line);

}  // namespace dravik_lint_core
