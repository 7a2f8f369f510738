/*
 * Tests the compiled matcher. Rule source goes through parse_rule_source and an Environment, and
 * the arena Ids of named rules are kept. Those Ids are run with run_parser over tokens from the
 * test token builders, and each result is rendered as a string of the form "match/fail end N
 * capture". Other tests cover the Enum literal matcher's kinds and modes, token merging,
 * preprocessing with annotated phrases, convert rules, and first-set analysis.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "token_builder.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/matcher.h"
#include "youjiyougo/parser.h"

namespace youjiyougo {
namespace {

using testing::char_tokens;
using testing::line_tokens;

// Compiles rule text and keeps the Ids of the names asked for.
struct Compiled {
  // The arena, errors and convert rules that Environment::finish produced.
  CompileProducts products;
  // Rule name to arena Id, filled in before finish because finish consumes the environment.
  std::map<std::string, Id> ids;
};

// Names are looked up before std::move(env).finish(), since the environment cannot be used
// afterwards. A missing name adds a failure and maps to a default Id, so the remaining checks
// still run.
Compiled compile(std::string_view text, std::vector<std::string> names) {
  Environment env;
  for (const RuleItem& item : parse_rule_source(text)) env.process_item(item);
  Compiled c;
  for (const std::string& n : names) {
    auto id = env.lookup(n);
    EXPECT_TRUE(id.has_value()) << n;
    c.ids[n] = id.value_or(Id{});
  }
  c.products = std::move(env).finish();
  // gtest evaluates the streamed message only when the expectation fails, and then errors is
  // non-empty, so errors[0] exists.
  EXPECT_TRUE(c.products.errors.empty()) << c.products.errors[0].message;
  return c;
}

// A SharedValue capture falls through to the second switch, which prints the MatchValue it points
// to. Spans print as "Spans@<index>" followed by (start,length) pairs.
std::string describe(const Capture& c) {
  switch (c.kind) {
    case Capture::Kind::None: return "None";
    case Capture::Kind::Index: return "Index(" + std::to_string(c.index) + ")";
    case Capture::Kind::SharedValue: break;
  }
  const MatchValue& v = *c.value;
  auto list = [](const std::vector<std::size_t>& xs) {
    std::string s = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? "," : "") + std::to_string(xs[i]);
    return s + "]";
  };
  switch (v.kind) {
    case MatchValue::Kind::Empty: return "Empty";
    case MatchValue::Kind::Indices: return "Indices" + list(v.indices);
    case MatchValue::Kind::Index: return "VIndex(" + std::to_string(v.index) + ")";
    case MatchValue::Kind::Converted: return "Converted" + list(v.indices);
    case MatchValue::Kind::Spans: {
      std::string s = "Spans@" + std::to_string(v.index);
      for (auto [a, b] : v.spans) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
      return s;
    }
  }
  return "?";
}

// Runs one rule from start token p with a fresh EvalContext. The result is "ERR <text>", or
// match/fail followed by the end token and the capture.
std::string outcome(const Compiled& c, const std::string& name, const Tokens& tokens, std::size_t p,
                    bool convert = false) {
  EvalContext ctx;
  ctx.convert = convert;
  auto r = run_parser(tokens, c.products.arena, ctx, c.ids.at(name), p);
  if (!r.ok()) return "ERR " + r.error().display_text();
  return std::string(r.value().matched ? "match" : "fail") + " end " + std::to_string(r.value().end) +
         " " + describe(r.value().capture);
}

// The first alternative of a choice that matches wins, even when a later one is longer ("first"
// ends at 1, not 2). A single matched token is captured as Index, several as Indices, and none as
// None.
TEST(Matcher, NodeOutcomes) {
  Compiled c = compile(
      "phrase first: \"a\" / \"a\" \"b\";"
      "phrase longer: \"a\" \"b\" / \"a\";"
      "phrase periods: \"。\"+;"
      "phrase star: \"x\"*;"
      "phrase empty_rep: ^*;"
      "condition not_period: !\"。\";"
      "phrase hd: ^; condition head_and: hd && \"a\";"
      "phrase partial: %\"。\";"
      "phrase seq_fail: \"a\" \"z\";"
      "phrase conv: \"a\" { 親.品詞: \"X\" };"
      "class maru { 表層形: \"。\" };"
      "phrase tail: $;",
      {"first", "longer", "periods", "star", "empty_rep", "not_period", "head_and", "partial",
       "seq_fail", "conv", "maru", "tail"});
  const Tokens ab = char_tokens({"a", "b"});
  const Tokens periods = char_tokens({"。", "。", "x"});
  const Tokens one = char_tokens({"。"});
  struct Case {
    std::string name;
    const Tokens* tokens;
    std::size_t p;
    std::string want;
  };
  const Tokens bracket = char_tokens({"。」"});
  // A failing rule captures the token where it failed: seq_fail on "a b" fails at Index(1), where
  // "z" was expected.
  const Case cases[] = {
      {"first", &ab, 0, "match end 1 Index(0)"},
      {"longer", &ab, 0, "match end 2 Indices[0,1]"},
      {"periods", &periods, 0, "match end 2 Indices[0,1]"},
      {"periods", &one, 0, "match end 1 Index(0)"},
      {"star", &periods, 0, "match end 0 None"},
      {"empty_rep", &periods, 0, "match end 0 None"},
      {"not_period", &one, 0, "fail end 0 Index(0)"},
      {"not_period", &one, 1, "match end 2 None"},
      {"head_and", &ab, 0, "match end 1 None"},
      {"partial", &bracket, 0, "match end 1 Spans@0(0,1)"},
      {"seq_fail", &ab, 0, "fail end 0 Index(1)"},
      {"conv", &ab, 0, "match end 1 Index(0)"},
      {"maru", &one, 0, "match end 1 Index(0)"},
      {"maru", &ab, 0, "fail end 0 Index(0)"},
      {"tail", &ab, 2, "match end 2 None"},
      {"tail", &ab, 0, "fail end 0 Index(0)"},
  };
  for (const Case& k : cases) EXPECT_EQ(outcome(c, k.name, *k.tokens, k.p), k.want) << k.name << "@" << k.p;
  // The same "conv" match captures Converted only when the context asks for conversion.
  EXPECT_EQ(outcome(c, "conv", ab, 0, /*convert=*/true), "match end 1 Converted[0]");
}

TEST(Matcher, Errors) {
  // The undefined name 未定義 leaves a placeholder parser in the arena, and running it is an error
  // rather than a silent failure.
  Environment env;
  for (const RuleItem& item : parse_rule_source("phrase p: 未定義;")) env.process_item(item);
  Id p = *env.lookup("p");
  CompileProducts prod = std::move(env).finish();
  EvalContext ctx;
  Tokens t = char_tokens({"a"});
  auto r = run_parser(t, prod.arena, ctx, p, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display_text(), "Dummy parser should be replaced by a real parser");
  // Index 7 does not exist in this small arena.
  auto nf = run_parser(t, prod.arena, ctx, Id{7, prod.arena.arena}, 0);
  EXPECT_EQ(nf.error().display_text(), "Parser with ID Id { idx: 7 } not found in arena");
  // An Id carries the arena it belongs to. Index 0 exists here, but under a different arena value
  // it is still reported as not found.
  auto foreign = run_parser(t, prod.arena, ctx, Id{0, prod.arena.arena + 1}, 0);
  EXPECT_EQ(foreign.error().display_text(), "Parser with ID Id { idx: 0 } not found in arena");
}

// The right-recursive rule nests once per token. With 5000 tokens it hits the nesting bound and
// returns an error, while 50 tokens match all the way to end 50.
TEST(Matcher, DeepRecursionIsAnErrorNotACrash) {
  Compiled c = compile("phrase r: \"x\" r / \"x\";", {"r"});
  Tokens many = char_tokens(std::vector<std::string>(5000, "x"));
  EvalContext ctx;
  auto r = run_parser(many, c.products.arena, ctx, c.ids["r"], 0);
  ASSERT_FALSE(r.ok());
  // rfind(prefix, 0) == 0 is a starts-with test on the message.
  EXPECT_EQ(r.error().display_text().rfind("Other parse error: pattern nesting exceeds", 0), 0u);
  Tokens few = char_tokens(std::vector<std::string>(50, "x"));
  // Uses a new context, so nothing from the failed run carries over.
  EvalContext ctx2;
  auto ok = run_parser(few, c.products.arena, ctx2, c.ids["r"], 0);
  ASSERT_TRUE(ok.ok()) << ok.error().display_text();
  EXPECT_EQ(ok.value().end, 50u);
}

// The bound follows the stack of the thread the match runs on: on a thread
// with a small stack the same nesting is an error, not an overflow.
TEST(Matcher, DeepRecursionOnASmallStackIsAnError) {
  // The same 5000-token nesting as the previous test, this time run on a thread with a 192 KiB
  // stack.
  Compiled c = compile("phrase r: \"x\" r / \"x\";", {"r"});
  Tokens many = char_tokens(std::vector<std::string>(5000, "x"));
  // Pointers to the test's own data go to the thread through the void* argument. The thread writes
  // back either "matched" or the error text.
  struct Job {
    Compiled* c;
    Tokens* tokens;
    std::string error;
  } job{&c, &many, {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 192 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create requires.
  auto run = [](void* arg) -> void* {
    Job& j = *static_cast<Job*>(arg);
    EvalContext ctx;
    auto r = run_parser(*j.tokens, j.c->products.arena, ctx, j.c->ids["r"], 0);
    j.error = r.ok() ? "matched" : r.error().display_text();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  // The join comes before job.error is read, so the thread's write is complete.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.error.rfind("Other parse error: pattern nesting exceeds", 0), 0u) << job.error;
}

// The kind depends on the literal count: 0 gives List, 1 gives Single, 2 to 32 give List, and 33
// or more give Indexed.
TEST(EnumMatcher, Kinds) {
  auto make = [](std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back("w" + std::to_string(i));
    return Enum(v).kind();
  };
  EXPECT_EQ(make(0), Enum::Kind::List);
  EXPECT_EQ(make(1), Enum::Kind::Single);
  EXPECT_EQ(make(2), Enum::Kind::List);
  EXPECT_EQ(make(32), Enum::Kind::List);
  EXPECT_EQ(make(33), Enum::Kind::Indexed);
}

// Prints "none" for no result and an empty string for an empty span list.
std::string spans_text(const std::optional<std::vector<CharSpan>>& s) {
  if (!s) return "none";
  std::string out;
  for (auto [a, b] : *s) out += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return out;
}

// Adds 40 literals, so a case with 1 or 2 literals reaches 41 or 42 and goes through the Indexed
// kind (more than 32).
std::vector<std::string> padded(std::vector<std::string> v) {
  for (int i = 0; i < 40; ++i) v.push_back("長い語" + std::to_string(i));
  return v;
}

TEST(EnumMatcher, Modes) {
  struct Case {
    std::vector<std::string> literals;
    std::string surface;
    Mode mode;
    bool test;
    std::string find;
  };
  // Spans are (start, length) in characters. Partial lists every occurrence, including overlapping
  // ones ("ab" and "b" in "abab"). Complemental lists the runs that no literal covers, and its
  // test is false when nothing is left uncovered.
  const Case cases[] = {
      {{"ab", "b"}, "abab", Mode::Partial, true, "(0,2)(1,1)(2,2)(3,1)"},
      {{"。"}, "。」。", Mode::Complemental, true, "(1,1)"},
      {{"。"}, "。。", Mode::Complemental, false, "none"},
      {{"。"}, "」", Mode::Complemental, true, "(0,1)"},
      {{"ab", "bc"}, "abcd", Mode::Complemental, true, "(3,1)"},
      {{"ab", "bc"}, "abc", Mode::Complemental, true, ""},
      {{"ー"}, "ーー", Mode::Complemental, false, "none"},
      {{"ー"}, "ーア", Mode::Complemental, true, "(1,1)"},
      {{"ー"}, "", Mode::Complemental, false, "none"},
      {{}, "x", Mode::Complemental, true, "(0,1)"},
      {{}, "x", Mode::Exact, false, "none"},
      {{}, "x", Mode::Partial, false, "none"},
      {{"a", "b"}, "b", Mode::Exact, true, "(0,1)"},
      {padded({"ab", "b"}), "abab", Mode::Partial, true, "(0,2)(1,1)(2,2)(3,1)"},
      {padded({"ab", "bc"}), "abcd", Mode::Complemental, true, "(3,1)"},
      {padded({"ab", "ab", ""}), "ab", Mode::Exact, true, "(0,2)"},
      {padded({"ab", ""}), "", Mode::Partial, false, "none"},
      {padded({"ab", ""}), "", Mode::Exact, false, "none"},
      {padded({"。"}), "。。", Mode::Complemental, false, "none"},
  };
  for (const Case& c : cases) {
    Enum e(c.literals);
    EXPECT_EQ(e.test_surface(c.surface, c.mode), c.test) << c.surface;
    // An empty find means the case checks only test_surface.
    if (c.find.empty()) continue;
    EXPECT_EQ(spans_text(e.find_surface(c.surface, c.mode)), c.find) << c.surface;
  }
}

TEST(Preprocess, MergeOfTabeTai) {
  // Merging concatenates the surfaces and features 6 to 8 of the matched tokens. The byte range
  // runs from the first token's start to the last token's end.
  Tokens t = line_tokens({{"食べ", "動詞,自立,*,*,一段,連用形,食べる,タベ,タベ"},
                          {"たい", "助動詞,*,*,*,特殊・タイ,基本形,たい,タイ,タイ"}});
  MatchValue v;
  v.kind = MatchValue::Kind::Indices;
  v.indices = {0, 1};
  auto m = merge_tokens(v, t);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->surface_text(), "食べたい");
  EXPECT_EQ(m->feature(6), "食べるたい");
  EXPECT_EQ(m->feature(7), "タベタイ");
  EXPECT_EQ(m->feature(8), "タベタイ");
  EXPECT_EQ(m->byte_end, t[1].byte_end);
  EXPECT_EQ(m->byte_start, 0u);
  EXPECT_EQ(t[0].feature(6), "食べる");  // the source token is untouched

  Tokens short_features = line_tokens({{"甲", "名詞,一般,*,*,*,*,甲"}, {"乙", "名詞,一般,*,*,*,*,乙,オツ,オツ"}});
  // With 7 and 9 features the merged token keeps 7, so only the base-form feature 6 is joined.
  auto s = merge_tokens(v, short_features);
  EXPECT_EQ(s->feature_count(), 7u);
  EXPECT_EQ(s->feature(6), "甲乙");
  // A MatchValue with kind Empty produces no merged token.
  EXPECT_FALSE(merge_tokens(MatchValue{}, t));
}

TEST(Preprocess, LongestPatternWinsEarlierOnTies) {
  // "two" covers 2 tokens and the other two rules cover 3 each. The longest match wins, and
  // between the two 3-token ties the earlier rule wins, so feature 0 is THREE.
  Compiled c = compile(
      "phrase two: \"a\" \"b\" { 親.品詞: \"TWO\" };"
      "phrase three: \"a\" \"b\" \"c\" { 親.品詞: \"THREE\" };"
      "phrase three_b: \"a\" \"b\" \"c\" { 親.品詞: \"OTHER\" };",
      {"two", "three", "three_b"});
  Tokens t = char_tokens({"a", "b", "c", "d"});
  EvalContext ctx;
  auto r = run_preprocess({c.ids["two"], c.ids["three"], c.ids["three_b"]}, t, c.products.arena, ctx, {});
  ASSERT_TRUE(r.ok());
  // "abc" becomes one merged token and "d" passes through, giving 2 tokens.
  ASSERT_EQ(r.value().size(), 2u);
  EXPECT_EQ(r.value()[0].surface_text(), "abc");
  EXPECT_EQ(r.value()[0].feature(0), "THREE");
  EXPECT_EQ(r.value()[1].surface_text(), "d");
}

TEST(Preprocess, ConvertRulesWithMostConditionsWin) {
  // 三 satisfies both 名詞 rules and gets the one with 2 conditions (ｽｳｼﾞ). 本 matches only the
  // 1-condition rule (N).
  auto prod = compile_items(parse_rule_source(
      "convert { 品詞: \"名詞\" } => 品詞 = \"N\";"
      "convert { 品詞: \"名詞\", 品詞細分類1: \"数\" } => 品詞 = \"ｽｳｼﾞ\";"
      "convert { 表層形: \"。\" } => 表層形 = \"．\";"));
  ASSERT_TRUE(prod.errors.empty());
  Tokens t = line_tokens({{"三", "名詞,数,*,*,*,*,三,サン,サン"}, {"本", "名詞,一般,*,*,*,*,本,ホン,ホン"}, {"。", ""}});
  EXPECT_EQ(apply_convert_rules(prod.converts, t[0]).feature(0), "ｽｳｼﾞ");
  EXPECT_EQ(apply_convert_rules(prod.converts, t[1]).feature(0), "N");
  EXPECT_EQ(apply_convert_rules(prod.converts, t[2]).surface_text(), "．");
  // apply_convert_rules returns a converted copy and leaves the input token unchanged.
  EXPECT_EQ(t[0].feature(0), "名詞");
}

TEST(Preprocess, DerivedAttributes) {
  // 自.読み: 自.表層形 copies the token's own surface into feature 7, the reading.
  Compiled c = compile("phrase 数字: \"１\" { 自.読み: 自.表層形, 親.品詞: \"ｽｳｼﾞ\" };", {"数字"});
  Tokens t = line_tokens({{"１", "名詞,数,*,*,*,*,１,イチ,イチ"}});
  EvalContext ctx;
  auto r = run_preprocess({c.ids["数字"]}, t, c.products.arena, ctx, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()[0].feature(7), "１");
  EXPECT_EQ(r.value()[0].feature(0), "ｽｳｼﾞ");
  // The unknown feature 未知 compiles without errors and is reported only when preprocessing applies
  // it.
  Compiled bad = compile("phrase x: \"１\" { 自.未知: \"a\" };", {"x"});
  EvalContext ctx2;
  auto e = run_preprocess({bad.ids["x"]}, t, bad.products.arena, ctx2, {});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().display_text(), "Invalid feature name: 未知");
}

TEST(FirstSets, Cases) {
  // p1 starts with ^, so it needs the head of the line and "。". p2 may begin with "、" from the
  // repeated condition X or go straight to "。". p3 is left-recursive.
  Compiled c = compile(
      "phrase p1: ^ \"。\"; phrase p2: X* \"。\"; condition X: \"、\"; phrase p3: p3 \"x\" / \"y\";",
      {"p1", "p2", "p3"});
  FirstSetCache cache;
  FirstSet f1 = first_set_of(c.products.arena, cache, c.ids["p1"]);
  EXPECT_EQ(f1.literals, (std::set<std::string>{"。"}));
  EXPECT_TRUE(f1.at_head);
  EXPECT_FALSE(f1.nullable);
  EXPECT_FALSE(f1.any_token);
  FirstSet f2 = first_set_of(c.products.arena, cache, c.ids["p2"]);
  EXPECT_EQ(f2.literals, (std::set<std::string>{"、", "。"}));
  FirstSetCache fresh;
  // A fresh cache keeps p3's analysis independent of the results cached for p1 and p2.
  FirstSet f3 = first_set_of(c.products.arena, fresh, c.ids["p3"]);
  EXPECT_TRUE(f3.any_token);  // the cycle counts as "any token"
}

}  // namespace
}  // namespace youjiyougo
