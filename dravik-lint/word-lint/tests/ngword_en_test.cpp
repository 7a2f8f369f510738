/*
 * Tests the English placeholder linter, which flags bracketed placeholders in [], {} or <>. A
 * bracket is flagged when its content is in capitals or is one of the 130 listed placeholder
 * words. The tests cover which brackets are reported, character-based spans, and what is left when
 * the word list cannot be read.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "word_lint/ngword_en_linter.h"

namespace word_lint {
namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;
using dravik_lint_core::LintSpan;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::text_line;

// Lints a single line as a one-block document and returns the ngword_en items, or none.
std::vector<LintItem> check(NgWordEnLinter& l, const std::string& line) {
  auto r = run_linter(l, {{text_line(line)}});
  EXPECT_FALSE(r.error.has_value());
  const auto* out = output_of(r, &dravik_lint_core::LintOutputs::ngword_en);
  return out ? *out : std::vector<LintItem>{};
}

TEST(NgWordEnTest, Placeholders) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"on [DATE]", {"[DATE]"}},
      {"on {DATE}", {"{DATE}"}},
      {"on <DATE>", {"<DATE>"}},
      {"[Date] and [date]", {"[Date]", "[date]"}},
      {"[Effective   Date]", {"[Effective   Date]"}},
      {"[PARTY B] [ABC]", {"[PARTY B]", "[ABC]"}},
      {"[Party B]", {}},
      {"[Cross-reference] [CROSS-REFERENCE]", {"[Cross-reference]", "[CROSS-REFERENCE]"}},
      {"[] {} <> [   ] [●●●]", {"[]", "{}", "<>", "[   ]", "[●●●]"}},
      {"[DATE}", {}},
      {"[DATE} x]", {}},
      {"[Name, Title] (DATE)", {}},
      {"[[DATE]]", {"[DATE]"}},
      {"[1] [x] [ＤＡＴＥ]", {}},
      {"[for and on behalf of]", {"[for and on behalf of]"}},
  };
  auto l = new_ngword_en_linter();
  EXPECT_EQ(l->placeholder_word_count(), 130u);
  for (const Case& c : cases) {
    auto got = check(*l, c.line);
    ASSERT_EQ(got.size(), c.words.size()) << c.line;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].word, c.words[i]) << c.line;
      EXPECT_EQ(got[i].name, "ngword_en");
      EXPECT_EQ(got[i].level, LintLevel::Warning);
      EXPECT_EQ(got[i].message, c.words[i] + ": 修正漏れの可能性があります。");
    }
  }
}

TEST(NgWordEnTest, SpansCountCharacters) {
  auto l = new_ngword_en_linter();
  // Offsets count characters: 期日は is 3, so [DATE] is 3..9. Then 、金額は adds 4 more, so [AMOUNT] is
  // 13..21.
  auto got = check(*l, "期日は[DATE]、金額は[AMOUNT]");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].span, (LintSpan{0, 3, 9}));
  EXPECT_EQ(got[1].span, (LintSpan{0, 13, 21}));
}

// Unreadable JSON does not fail construction. The linter simply has no listed words, so only the
// capitals rule applies: [DATE] is flagged, [Date] is not.
TEST(NgWordEnTest, UnreadableListLeavesOnlyTheCapitalsRule) {
  auto l = new_ngword_en_linter_from("not json");
  EXPECT_EQ(l->placeholder_word_count(), 0u);
  EXPECT_EQ(check(*l, "[Date] [DATE]").size(), 1u);
}

}  // namespace
}  // namespace word_lint
