/*
 * Builds notation_unify linters from rule lists and runs each one through run_linter over a single
 * line. The tests compare the from text, the to text and the character spans of the reported
 * matches. The table test covers word alignment, nested matches under both match kinds, lines
 * without tokens and an empty rule list. Separate tests cover a later rule overriding an earlier
 * one with the same from text, skipping the article heading, the build failing on an empty from,
 * and a repeated document end.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "notation_unify/notation_unify_linter.h"

namespace notation_unify {
namespace {

using dravik_lint_core::NotationUnifyRule;
using dravik_lint_core::LintSpan;
using dravik_lint_core::NotationUnifyMatch;
using kovo::ac::MatchKind;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::text_line;
using dravik_lint_core::testing::words_line;

// A failed build or a missing output is recorded as a test failure and yields an empty list, so
// the caller's size assertion also names the case.
std::vector<NotationUnifyMatch> run(const std::vector<NotationUnifyRule>& rules, MatchKind kind,
                                    const dravik_lint_core::TextLine& line) {
  auto built = new_notation_unify_linter(rules, kind);
  EXPECT_TRUE(built.ok());
  if (!built.ok()) return {};
  auto r = run_linter(*built.value(), {{line}});
  const auto* out = output_of(r, &dravik_lint_core::LintOutputs::notation_unify);
  EXPECT_NE(out, nullptr);
  return out ? *out : std::vector<NotationUnifyMatch>{};
}

TEST(NotationUnifyTest, Cases) {
  struct Want {
    std::string from, to;
    std::uint64_t start, end;
  };
  struct Case {
    std::string name;
    std::vector<NotationUnifyRule> rules;
    MatchKind kind;
    dravik_lint_core::TextLine line;
    std::vector<Want> want;
  };
  const std::vector<NotationUnifyRule> user = {{std::nullopt, "ユーザ", "ユーザー", ""},
                                               {std::nullopt, "ユーザー", "ユーザー", ""}};
  const std::vector<NotationUnifyRule> base = {{std::nullopt, "データベース", "DB", ""},
                                               {std::nullopt, "ベース", "基礎", ""}};
  // ユーザ also occurs in the first token, but its end falls inside ユーザー, so only the four-character
  // ユーザー is kept. Under Standard, データベース (0..6) and ベース (3..6) share an end and come longest
  // first. LeftmostLongest keeps only the match at start 0.
  const std::vector<Case> cases = {
      {"end inside a token; from equal to to is still reported", user, MatchKind::Standard,
       words_line("ユーザー が"), {{"ユーザー", "ユーザー", 0, 4}}},
      {"nested, standard", base, MatchKind::Standard, words_line("データ ベース"),
       {{"データベース", "DB", 0, 6}, {"ベース", "基礎", 3, 6}}},
      {"nested, leftmost-longest", base, MatchKind::LeftmostLongest, words_line("データ ベース"),
       {{"データベース", "DB", 0, 6}}},
      {"line without tokens", base, MatchKind::Standard, text_line("データベース"), {}},
      {"no rules", {}, MatchKind::Standard, words_line("データ ベース"), {}},
  };
  for (const Case& c : cases) {
    auto got = run(c.rules, c.kind, c.line);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].from, c.want[i].from) << c.name;
      EXPECT_EQ(got[i].to, c.want[i].to) << c.name;
      // Spans are in characters, not bytes, with block index 0 for the single line.
      EXPECT_EQ(got[i].span, (LintSpan{0, c.want[i].start, c.want[i].end})) << c.name;
    }
  }
}

// Both rules share the from text サーバ, so only rule "b" is reported, carrying its to text, message
// and id.
TEST(NotationUnifyTest, LaterRuleWinsForOneFromText) {
  auto got = run({{"a", "サーバ", "サーバー", "m1"}, {"b", "サーバ", "server", "m2"}}, MatchKind::Standard,
                 words_line("サーバ を"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to, "server");
  EXPECT_EQ(got[0].message, "m2");
  EXPECT_EQ(got[0].id, std::optional<std::string>("b"));
}

// The marker end of 7 is a byte offset covering 第1条 (3 + 1 + 3 bytes), so the 条 inside the heading
// is not searched. Only the second 条, at characters 4..5, is reported.
TEST(NotationUnifyTest, ArticleHeadingIsSkipped) {
  auto line = words_line("第 1 条 　 条 を");
  line.numbering_marker = std::make_pair(std::uint64_t{0}, std::uint64_t{7});
  auto got = run({{std::nullopt, "条", "条項", ""}}, MatchKind::Standard, line);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].span, (LintSpan{0, 4, 5}));
}

// The empty from text is refused by the automaton builder, which surfaces as a CheckError.
TEST(NotationUnifyTest, EmptyFromCannotBeBuilt) {
  auto built = new_notation_unify_linter({{std::nullopt, "", "x", ""}}, MatchKind::Standard);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind(), dravik_lint_core::LintError::Kind::CheckError);
}

// check_line and check_document_end are called directly here, bypassing run_linter. This shows
// that a second document end overwrites the output with an empty list.
TEST(NotationUnifyTest, SecondDocumentEndStoresAnEmptyList) {
  auto built = new_notation_unify_linter({{std::nullopt, "甲", "A", ""}}, MatchKind::Standard);
  ASSERT_TRUE(built.ok());
  dravik_lint_core::LintContext ctx;
  ASSERT_TRUE(built.value()->check_line(ctx, words_line("甲 は")).ok());
  ASSERT_TRUE(built.value()->check_document_end(ctx).ok());
  EXPECT_EQ(ctx.outputs.notation_unify.value().size(), 1u);
  ASSERT_TRUE(built.value()->check_document_end(ctx).ok());
  EXPECT_TRUE(ctx.outputs.notation_unify.value().empty());
}

}  // namespace
}  // namespace notation_unify
