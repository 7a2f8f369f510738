/*
 * Tests the Japanese definition patterns line by line through match_ja_definition_patterns, and
 * JaReferenceResolver end to end through run_linter over blocks of lines. Lines come from
 * text_line, or from make_line with hand-built tokens whose first two features carry the part of
 * speech the resolver reads. Spans are character offsets within a block, with one character
 * between lines.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "reference_resolver/ja_resolver.h"

namespace reference_resolver {
namespace {

using dravik_lint_core::LintSpan;
using dravik_lint_core::testing::make_line;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::text_line;
using dravik_lint_core::testing::Tok;

// Term and meaning as strings, so a list of definitions compares in one EXPECT_EQ and prints as
// term=meaning on failure.
struct Pair {
  std::string referrer;
  std::string referee;
  friend bool operator==(const Pair&, const Pair&) = default;
};

std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << p.referrer << "=" << p.referee; }

std::vector<Pair> pairs(const std::vector<Definition>& defs) {
  std::vector<Pair> out;
  for (const Definition& d : defs) out.push_back({d.referrer.text, d.referee.text});
  return out;
}

// A fresh JaBlockState at block 0, offset 0, so each line is matched as if it opened a block; a
// failed match gives an empty list after the failed expectation.
std::vector<Definition> on_line(const dravik_lint_core::TextLine& line) {
  JaBlockState state;
  auto r = match_ja_definition_patterns(line.text, line.tokens, 0, 0, state);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : std::vector<Definition>{};
}

// Nine features each; feature 0 is the part of speech and feature 1 its subtype, e.g. 名詞 一般 for
// kNoun.
const std::vector<std::string> kNoun = {"名詞", "一般", "*", "*", "*", "*", "*", "*", "*"};
const std::vector<std::string> kConj = {"接続詞", "*", "*", "*", "*", "*", "*", "*", "*"};
const std::vector<std::string> kSymbol = {"記号", "読点", "*", "*", "*", "*", "*", "*", "*"};
const std::vector<std::string> kParticle = {"助詞", "係助詞", "*", "*", "*", "*", "*", "*", "*"};
const std::vector<std::string> kPrefix = {"接頭詞", "名詞接続", "*", "*", "*", "*", "*", "*", "*"};

TEST(JaPatternsTest, Families) {
  struct Case {
    std::string line;
    std::vector<Pair> want;
  };
  // The quoted 「本製品」 keeps its brackets in the parenthesised form but loses them before とは; the
  // last line has no defining phrase and is expected to yield nothing.
  const std::vector<Case> cases = {
      {"株式会社ABC（以下「甲」という。）", {{"甲", "株式会社ABC"}}},
      {"A（以下「X」又は「Y」という。）", {{"X", "A"}, {"Y", "A"}}},
      {"A、B（以下それぞれ「X」、「Y」という。）", {{"X", "A"}, {"Y", "B"}}},
      {"「本製品」（当社が販売する製品をいう。）", {{"「本製品」", "当社が販売する製品"}}},
      {"本製品（当社が販売する製品をいう。）", {{"本製品", "当社が販売する製品"}}},
      {"「本製品」とは、当社が販売する製品をいう。", {{"本製品", "当社が販売する製品"}}},
      {"一　契約者　当社と契約を締結した者をいう。", {{"契約者", "当社と契約を締結した者"}}},
      {"ABC社を甲とし、DEF社を乙とする。", {{"甲", "ABC社"}, {"乙", "DEF社"}}},
      {"本契約は、ソフトウェア開発委託契約と称する。", {{"本契約", "ソフトウェア開発委託契約"}}},
      {"甲は乙に通知する。", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pairs(on_line(text_line(c.line))), c.want) << c.line;
}

TEST(JaPatternsTest, SpansAndTrimming) {
  auto defs = on_line(text_line("株式会社ABC（以下「甲」という。）"));
  ASSERT_EQ(defs.size(), 1u);
  // 株式会社 takes characters 0 to 3 and ABC 4 to 6, so （以下「 takes 7 to 10 and 甲 is 11; the meaning
  // spans 0 to 7.
  EXPECT_EQ(defs[0].referrer.span, (LintSpan{0, 11, 12}));
  EXPECT_EQ(defs[0].referee.span, (LintSpan{0, 0, 7}));
  // Leading conjunctions go; particles and conjunctions inside stay.
  auto lead = on_line(make_line({{"、", kSymbol}, {"又は", kConj}, {"ABC", kNoun}, {"社", kNoun}, {"（以下「X」という。）", kSymbol}}));
  EXPECT_EQ(pairs(lead), (std::vector<Pair>{{"X", "ABC社"}}));
  auto inner = on_line(make_line({{"ABC社", kNoun}, {"及び", kConj}, {"DEF社", kNoun}, {"（以下「両社」という。）", kSymbol}}));
  EXPECT_EQ(pairs(inner), (std::vector<Pair>{{"両社", "ABC社及びDEF社"}}));
}

TEST(JaPatternsTest, DefinitionBlock) {
  JaReferenceResolver r(false);
  // Entries follow the header; 利用者, followed by another entry, and 端末, followed by an unrelated
  // line, are expected to yield nothing, and the block end clears the state, so the second block's
  // meaning line attaches to nothing. The third block's header follows another line and lacks
  // それぞれ; no definition is expected from it.
  auto run = run_linter(r, {{text_line("次に掲げる用語は、それぞれ次に定義する意味を有する。"), text_line("一　契約者"),
                             text_line("当社と契約を締結した者をいう。"), text_line("二　利用者"), text_line("三　会員"),
                             text_line("登録した者をいう。"), text_line("四　端末"), text_line("関係のない行")},
                            {text_line("甲が指定する機器をいう。")},
                            {text_line("前文"), text_line("次に掲げる用語は、次に定義する意味を有する。"),
                             text_line("一　役員"), text_line("取締役をいう。")}});
  const auto* out = output_of(run, &dravik_lint_core::LintOutputs::reference_resolver);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pairs(out->definitions), (std::vector<Pair>{{"契約者", "当社と契約を締結した者"}, {"会員", "登録した者"}}));
}

TEST(JaResolverTest, OccurrencesAndScopes) {
  JaReferenceResolver r(false);
  const auto def_line = make_line({{"株式会社", kNoun}, {"ABC", kNoun}, {"（以下「", kSymbol}, {"甲", kNoun},
                                   {"」という。）", kSymbol}});
  const auto use_line = make_line({{"甲", kNoun}, {"は", kParticle}, {"株式会社", kNoun}, {"ABC", kNoun}});
  // Blocks: a use before the definition, the definition itself, then uses after it plus the party
  // run 甲乙.
  auto run = run_linter(r, {{use_line}, {def_line}, {use_line, make_line({{"甲乙", kNoun}})}});
  const auto* out = output_of(run, &dravik_lint_core::LintOutputs::reference_resolver);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->definitions.size(), 1u);
  const Definition& d = out->definitions[0];
  EXPECT_EQ(d.referrer.text, "甲");
  EXPECT_EQ(d.referrer.span, (LintSpan{1, 11, 12}));
  // The block 2 use line has 9 characters, so 甲乙 starts at 10; 甲 of the run splits at its letter
  // bound and counts as a use at 10 to 11.
  EXPECT_EQ(d.referrer_occurrence, (std::vector<LintSpan>{{2, 0, 1}, {2, 10, 11}}));
  // 株式会社ABC after 甲 and は is a mention of the meaning at 2 to 9; its mention in block 0 comes
  // before the definition and is not counted.
  EXPECT_EQ(d.referee_occurrence, (std::vector<LintSpan>{{2, 2, 9}}));
  // 甲 before the definition is a generic candidate; 乙 of the party run too.
  std::vector<std::pair<std::string, LintSpan>> undefined;
  for (const auto& u : out->undefined_referrers) undefined.emplace_back(u.text, u.span);
  EXPECT_EQ(undefined, (std::vector<std::pair<std::string, LintSpan>>{{"甲", {0, 0, 1}}, {"乙", {2, 11, 12}}}));
}

TEST(JaResolverTest, GenericCandidates) {
  struct Case {
    std::string name;
    std::vector<Tok> toks;
    bool suppress;
    std::vector<std::string> want;
  };
  // 当該, 本条 and 本日 are rejected as terms, 等 ends the joined run, and suppress drops 当社 and 本件 but
  // not party letters.
  const std::vector<Case> cases = {
      {"本契約", {{"本", kPrefix}, {"契約", kNoun}, {"に", kParticle}}, false, {"本契約"}},
      {"本条 and 本日 never", {{"本", kPrefix}, {"条", kNoun}, {"本", kPrefix}, {"日", kNoun}}, false, {}},
      {"当該 never", {{"当", kPrefix}, {"該", kNoun}}, false, {}},
      {"join runs to a stop", {{"本", kPrefix}, {"サービス", kNoun}, {"利用", kNoun}, {"等", kNoun}}, false, {"本サービス利用"}},
      {"当社 and 本件", {{"当社", kNoun}, {"本件", kNoun}}, false, {"当社", "本件"}},
      {"suppressed", {{"当社", kNoun}, {"本件", kNoun}, {"甲", kNoun}}, true, {"甲"}},
      {"party run", {{"甲乙丙", kNoun}}, false, {"甲", "乙", "丙"}},
  };
  for (const Case& c : cases) {
    JaReferenceResolver r(c.suppress);
    auto run = run_linter(r, {{make_line(c.toks)}});
    const auto* out = output_of(run, &dravik_lint_core::LintOutputs::reference_resolver);
    ASSERT_NE(out, nullptr);
    std::vector<std::string> got;
    for (const auto& u : out->undefined_referrers) got.push_back(u.text);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(JaResolverTest, RedefinitionAndNesting) {
  JaReferenceResolver r(false);
  auto def = [](const std::string& name, const std::string& referee) {
    return make_line({{referee, kNoun}, {"（以下「", kSymbol}, {name, kNoun}, {"」という。）", kSymbol}});
  };
  // Each line is its own block: 甲 defined as A社, used, redefined as B社, used, then 甲社 defined and
  // used.
  auto run = run_linter(r, {{def("甲", "A社")}, {make_line({{"甲", kNoun}})}, {def("甲", "B社")},
                            {make_line({{"甲", kNoun}})}, {def("甲社", "C社")}, {make_line({{"甲社", kNoun}})}});
  const auto* out = output_of(run, &dravik_lint_core::LintOutputs::reference_resolver);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->definitions.size(), 3u);
  EXPECT_EQ(out->definitions[0].referrer_occurrence, (std::vector<LintSpan>{{1, 0, 1}}));
  // The redefinition replaces 甲 in the term index, so block 3 sees only the second definition and
  // the first keeps just its block 1 use.
  EXPECT_EQ(out->definitions[1].referrer_occurrence, (std::vector<LintSpan>{{3, 0, 1}}));
  // 甲 inside the token 甲社 is not on a token bound, so only 甲社 at 0 to 2 is counted.
  EXPECT_EQ(out->definitions[2].referrer_occurrence, (std::vector<LintSpan>{{5, 0, 2}}));
}

TEST(JaResolverTest, EmptyDocument) {
  JaReferenceResolver r(false);
  // With no blocks the resolver still writes an output, with both lists empty.
  auto run = run_linter(r, {});
  const auto* out = output_of(run, &dravik_lint_core::LintOutputs::reference_resolver);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->definitions.empty());
  EXPECT_TRUE(out->undefined_referrers.empty());
}

}  // namespace
}  // namespace reference_resolver
