/*
 * Tests build_prh_lint and the rule parser through small helpers. rule() assembles a
 * ProofreadItem, and check() builds a linter, runs it over one line and reduces each finding to a
 * Found with its word, message and character span. A table of cases covers how patterns are
 * chosen, plain text against regex, $N expansion, regexpMustEmpty and surrogate pairs. Separate
 * tests cover word boundaries, finding fields, match-limit budgets, cancellation and
 * required-literal extraction.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "prh_lint/prh_linter.h"
#include "prh_lint/rules.h"

namespace prh_lint {
namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;
using dravik_lint_core::LintSpan;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::text_line;
using dravik_lint_core::testing::words_line;

ProofreadItem rule(std::string expected, std::vector<std::string> patterns = {},
                   std::optional<std::string> pattern = std::nullopt) {
  ProofreadItem r;
  r.expected = std::move(expected);
  r.patterns = std::move(patterns);
  // A single pattern becomes a one-element list, the same shape the JSON codec produces for a
  // string.
  if (pattern) r.pattern = std::vector<std::string>{*pattern};
  return r;
}

struct Found {
  std::string word;
  std::string message;
  std::uint64_t start;
  std::uint64_t end;
  friend bool operator==(const Found&, const Found&) = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.word << "->" << f.message << "@" << f.start << "-" << f.end;
}

// A build failure is recorded as a test failure and yields no findings, so each case's comparison
// still runs.
std::vector<Found> check(std::vector<ProofreadItem> rules, const dravik_lint_core::TextLine& line) {
  auto built = build_prh_lint(std::move(rules));
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().display_text());
  if (!built.ok()) return {};
  // The linter runs on one block holding just this line, so spans are character offsets within it.
  auto r = run_linter(*built.value(), {{line}});
  EXPECT_FALSE(r.error.has_value());
  std::vector<Found> out;
  if (const auto* items = output_of(r, &dravik_lint_core::LintOutputs::prh)) {
    for (const LintItem& i : *items) out.push_back({i.word, i.message, i.span.start, i.span.end});
  }
  return out;
}

TEST(PrhLinterTest, Cases) {
  // "$2" names the optional ー group, so ユーザ is reported and ユーザー, whose group 2 is non-empty, is
  // not.
  ProofreadItem user = rule("$1ー", {}, "/(ユーザ)(ー?)/");
  user.regexp_must_empty = "$2";
  ProofreadItem x2y = rule("$1ー", {}, "/(ユーザ)(ー?)/");
  // Only the first "$N" counts, so "x$2y" acts exactly like "$2".
  x2y.regexp_must_empty = "x$2y";
  // Expansion runs from group 1 upward, so "$10" turns into "a0" before group 10 is ever tried.
  ProofreadItem ten = rule("$10|$2", {}, "/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/");
  // On "y", group 1 takes no part, so its "$1" stays in the message as written.
  ProofreadItem missing_group = rule("$1-$2", {}, "/(x)|(y)/");
  struct Case {
    std::string name;
    std::vector<ProofreadItem> rules;
    dravik_lint_core::TextLine line;
    std::vector<Found> want;
  };
  // Spans count characters, not bytes. An exact ウェブ, like a plain javascript already spelled
  // JavaScript, equals the expected text and is not reported. Matches of one pattern come out left
  // to right.
  const std::vector<Case> cases = {
      {"ウェブ", {rule("ウェブ", {"ウエブ", "/ウェッ?ブ/"})}, text_line("ウエブとウェッブとウェブ"),
       {{"ウエブ", "ウェブ", 0, 3}, {"ウェッブ", "ウェブ", 4, 8}}},
      {"pattern wins over patterns", {rule("B", {"x"}, "y")}, text_line("x y"), {{"y", "B", 2, 3}}},
      {"expected-derived source", {rule("JavaScript")}, text_line("javascript ＪａｖａＳｃｒｉｐｔ JavaScript"),
       {{"javascript", "JavaScript", 0, 10}, {"ＪａｖａＳｃｒｉｐｔ", "JavaScript", 11, 21}}},
      {"no patterns, no expected", {rule("")}, text_line("abc"), {}},
      {"empty pattern", {rule("x", {""})}, text_line("ab"), {{"", "x", 0, 0}, {"", "x", 1, 1}, {"", "x", 2, 2}}},
      {"flags are plain text", {rule("X", {"/abc/i"})}, text_line("ABC abc /abc/i"), {{"/abc/i", "X", 8, 14}}},
      {"plain dot", {rule("X", {"a.c"})}, text_line("abc a.c"), {{"a.c", "X", 4, 7}}},
      {"one slash is plain", {rule("X", {"/"})}, text_line("a/b"), {{"/", "X", 1, 2}}},
      {"regexpMustEmpty", {user}, text_line("ユーザとユーザー"), {{"ユーザ", "ユーザー", 0, 3}}},
      {"regexpMustEmpty reads the first $N", {x2y}, text_line("ユーザー"), {}},
      {"$10 is changed by group 1", {ten}, text_line("abcdefghij"), {{"abcdefghij", "a0|b", 0, 10}}},
      {"a group that did not take part stays", {missing_group}, text_line("y"), {{"y", "$1-y", 0, 1}}},
      {"alternatives", {rule("X", {"/頂([いか])|戴([いか])/"})}, text_line("戴か頂い"),
       {{"戴か", "X", 0, 2}, {"頂い", "X", 2, 4}}},
      {"two rules, one text", {rule("A", {"甲"}), rule("B", {"甲"})}, text_line("甲"), {{"甲", "A", 0, 1}, {"甲", "B", 0, 1}}},
      {"empty rule list", {}, text_line("anything"), {}},
      {"é class", {rule("é")}, text_line("É é"), {{"É", "é", 0, 1}}},
      {"code-point escapes", {rule("X", {"/甲\\u3000乙|丙\\U00004E01|戊\\u{5DF1}/"})}, text_line("甲　乙 丙丁 戊己 \\u3000"),
       {{"甲　乙", "X", 0, 3}, {"丙丁", "X", 4, 6}, {"戊己", "X", 7, 9}}},
      {"an escaped backslash stays", {rule("X", {"/\\\\u3000/"})}, text_line("　\\u3000"), {{"\\u3000", "X", 1, 7}}},
  };
  // Each case's name is printed with its mismatch.
  for (const Case& c : cases) EXPECT_EQ(check(c.rules, c.line), c.want) << c.name;
}

// Rule files carry JavaScript patterns, where a character beyond U+FFFF is a
// surrogate pair: the pair, or a class of each half, means that character or
// range. A half on its own is no character and fails the build.
TEST(PrhLinterTest, SurrogatePairsAreTheAstralCharacters) {
  struct Case {
    std::string pattern;
    std::string line;
    std::vector<Found> want;
  };
  // The first case's class pairs match both astral characters but not 吉. In the third, the second
  // emoji's low half falls outside DE00-DE4F, so only the first is found.
  const std::vector<Case> cases = {
      {"/[\\uD840-\\uD87F][\\uDC00-\\uDFFF]/", "吉\U00020BB7\U0002A6B2", {{"\U00020BB7", "X", 1, 2}, {"\U0002A6B2", "X", 2, 3}}},
      {"/\\uD842\\uDFB7野家/", "\U00020BB7野家", {{"\U00020BB7野家", "X", 0, 3}}},
      {"/[\\uD83D][\\uDE00-\\uDE4F]/", "a\U0001F600b\U0001F650", {{"\U0001F600", "X", 1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check({rule("X", {c.pattern})}, text_line(c.line)), c.want) << c.pattern;
  // A lone half, halves in the wrong order or a class of high halves alone fails the whole build,
  // even beside a valid rule.
  for (std::string lone : {"/\\uD842/", "/\\uDFB7\\uD842/", "/[\\uD840-\\uD87F]/"}) {
    auto built = build_prh_lint({rule("X", {lone}), rule("ウェブ", {"ウエブ"})});
    ASSERT_FALSE(built.ok()) << lone;
    EXPECT_NE(built.error().display_text().find("disallowed Unicode code point"), std::string::npos)
        << built.error().display_text();
  }
}

TEST(PrhLinterTest, RuleFileWithTheSurrogateIdiomLoads) {
  // As published: the pattern's backslashes are escaped for JSON.
  const std::string file =
      R"({"rules":[{"expected":"（CJK拡張B）","pattern":"/[\\uD840-\\uD87F][\\uDC00-\\uDFFF]/"},)"
      R"({"expected":"ウェブ","patterns":["ウエブ"]}]})";
  auto rules = parse_prh_rules(file);
  ASSERT_TRUE(rules.has_value());
  // Findings come out in pattern order, not line order, so the first rule's finding at 4 precedes
  // ウエブ at 0.
  EXPECT_EQ(check(rules->rules, text_line("ウエブの\U00020BB7")),
            (std::vector<Found>{{"\U00020BB7", "（CJK拡張B）", 4, 5}, {"ウエブ", "ウェブ", 0, 3}}));
}

TEST(PrhLinterTest, WordBoundary) {
  ProofreadItem r = rule("ユーザー", {"ユーザ"});
  r.options.word_boundary = true;
  // A plain text line gives no word alignment here, so the word-boundary rule reports nothing.
  EXPECT_EQ(check({r}, text_line("ユーザ")), std::vector<Found>{});
  EXPECT_EQ(check({r}, words_line("ユーザ が")), (std::vector<Found>{{"ユーザ", "ユーザー", 0, 3}}));
  // ユーザ ends in the middle of the word ユーザー, so it is not word-aligned and nothing is reported.
  EXPECT_EQ(check({r}, words_line("ユーザー が")), std::vector<Found>{});
}

TEST(PrhLinterTest, FindingFields) {
  ProofreadItem r = rule("ウェブ", {"ウエブ"});
  r.message = "表記を統一";
  auto built = build_prh_lint({r});
  ASSERT_TRUE(built.ok());
  // Two blocks are used so that the finding's block index is 1 and its offsets include the earlier
  // line of the same block.
  auto run = run_linter(*built.value(), {{text_line("x")}, {text_line("前行"), text_line("ウエブ")}});
  const auto* items = output_of(run, &dravik_lint_core::LintOutputs::prh);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].name, "PrhLint");
  EXPECT_EQ((*items)[0].level, LintLevel::Warning);
  // The span holds block 1 and characters 3 to 6, counted from the start of the block, not the
  // line.
  EXPECT_EQ((*items)[0].span, (LintSpan{1, 3, 6}));
  EXPECT_EQ((*items)[0].replaceTo, std::optional<std::string>("表記を統一"));
}

TEST(PrhLinterTest, BadRegexpMustEmptyStopsTheRunAtAMatch) {
  ProofreadItem r = rule("X", {"a"});
  r.regexp_must_empty = "$a";
  auto built = build_prh_lint({r});
  ASSERT_TRUE(built.ok());
  // An unusable regexpMustEmpty builds; with no match of "a" in "bbb", the run ends without error.
  EXPECT_FALSE(run_linter(*built.value(), {{text_line("bbb")}}).error.has_value());
  auto failed = run_linter(*built.value(), {{text_line("bab")}});
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(failed.error->text(), "regex_must_empty must be in the form of $1");
  // A group number too big for 64 bits is invalid in the same way and fails the run at the first
  // match.
  r.regexp_must_empty = "$99999999999999999999999";
  auto huge = build_prh_lint({r});
  ASSERT_TRUE(huge.ok());
  EXPECT_TRUE(run_linter(*huge.value(), {{text_line("a")}}).error.has_value());
}

TEST(PrhLinterTest, InvalidRegexFailsTheBuild) {
  auto built = build_prh_lint({rule("x", {"/(unclosed/"})});
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind(), dravik_lint_core::LintError::Kind::CheckError);
}

// /(a+)+$/ on forty a's and "!" exceeds every limit; the line gives no finding, and check()
// asserts that the run has no error.
TEST(PrhLinterTest, CatastrophicPatternEndsUnderTheMatchLimit) {
  auto got = check({rule("x", {"/(a+)+$/"})}, text_line(std::string(40, 'a') + "!"));
  EXPECT_TRUE(got.empty());
}

// Searches whose success needs more than the cheap match limit: each "a…a!"
// makes /(a+)+c/ backtrack before the "ac" after it matches.
std::string expensive_matches(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(16, 'a') + "!ac";
  return text;
}

TEST(PrhLinterTest, ExpensiveSearchesAreBoundedPerLine) {
  // Ten expensive matches, but only kFullSearchesPerLine of them succeed on retry; after that the
  // cheap limit ends the pattern for this line.
  const auto line = check({rule("x", {"/(a+)+c/"})}, text_line(expensive_matches(10)));
  EXPECT_EQ(line.size(), kFullSearchesPerLine);
  // The allowance is the line's, not the check's.
  auto built = build_prh_lint({rule("x", {"/(a+)+c/"})});
  ASSERT_TRUE(built.ok());
  auto r = run_linter(*built.value(), {{text_line(expensive_matches(10)), text_line(expensive_matches(10))}});
  ASSERT_FALSE(r.error.has_value());
  // The second line gets a fresh allowance, so the block doubles the count.
  EXPECT_EQ(output_of(r, &dravik_lint_core::LintOutputs::prh)->size(), 2 * kFullSearchesPerLine);
}

TEST(PrhLinterTest, LineAfterLineOfBacktrackingRefusesTheCheck) {
  // Each line of forty a's and "!" hits the limit once, and the hits add up over the whole check
  // rather than per line.
  auto run = [](std::size_t lines) {
    auto built = build_prh_lint({rule("x", {"/(a+)+$/"})});
    EXPECT_TRUE(built.ok());
    std::vector<dravik_lint_core::TextLine> block;
    for (std::size_t i = 0; i < lines; ++i) block.push_back(text_line(std::string(40, 'a') + "!"));
    return run_linter(*built.value(), {block});
  };
  // Exactly kLimitHitsPerCheck hits still pass; one more line exceeds it and refuses the check.
  EXPECT_FALSE(run(kLimitHitsPerCheck).error.has_value());
  auto refused = run(kLimitHitsPerCheck + 1);
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->kind(), dravik_lint_core::LintError::Kind::CheckError);
  EXPECT_EQ(refused.error->text(), kPrhSearchBudgetError);
}

TEST(PrhLinterTest, CancelStopsInsideOneLine) {
  auto built = build_prh_lint({rule("y", {"x"})});
  ASSERT_TRUE(built.ok());
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "x ";
  int asked = 0;
  // Answers "cancel" from the eleventh ask on, far sooner than the 2000 matches of the one line,
  // so the run must stop inside it.
  const dravik_lint_core::CancelCallback cancel = [&] { return ++asked > 10; };
  auto r = run_linter(*built.value(), {{text_line(text)}}, &cancel);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->kind(), dravik_lint_core::LintError::Kind::Cancelled);
}

// Required literals are texts that every match must contain. An alternation gives one per branch,
// and a branch that can match empty, or a (?i) flag, gives none. Quantified or optional parts are
// left out, so only the fixed run beside them counts.
TEST(PrhLinterTest, RequiredLiterals) {
  struct Case {
    std::string pattern;
    std::vector<std::string> literals;
  };
  const std::vector<Case> cases = {
      {"ウエブ", {"ウエブ"}},
      {"a.c", {"a.c"}},
      {"", {}},
      {"/ウェッ?ブ/", {"ウェ"}},
      {"/つく([らりるれろ])/", {"つく"}},
      {"/a|bc/", {"a", "bc"}},
      {"/a|b*/", {}},
      {"/(a|b)c|[|]d/", {"c", "d"}},
      {"/(?i)abc/", {}},
      {"/ab*cde/", {"cde"}},
      {"/x\\.y+z/", {"x.y"}},
      {"/(ピン)?留([まめ])/", {"留"}},
      {"/[abc]def/", {"def"}},
      {"/\\d+円/", {"円"}},
      {"/a{2}bc/", {"bc"}},
      {"/\\u3000年/", {"年"}},
      {"/\\U0001F600x|y\\u{41}/", {"x", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern_source(c.pattern).required_literals, c.literals) << c.pattern;
  // A plain pattern is escaped, so its "." matches only a dot.
  EXPECT_EQ(pattern_source("a.c").regex, "a\\.c");
  // Each ASCII letter of an expected text becomes a class of its lower, upper and full-width
  // forms, and other characters stay as written.
  EXPECT_EQ(expected_source("Ab漢").regex, "[aAａＡ][bBｂＢ]漢");
  // Every listed punctuation mark is escaped except "/", which passes through unchanged.
  EXPECT_EQ(escape_plain("#$&()*+-.?[\\]^{|}~/"), "\\#\\$\\&\\(\\)\\*\\+\\-\\.\\?\\[\\\\\\]\\^\\{\\|\\}\\~/");
}

}  // namespace
}  // namespace prh_lint
