/*
 * Tests the rule compiler from source text to compiled products. errors_of parses and compiles a
 * text and returns its error messages in order, for exact comparison. Other tests drive
 * Environment item by item to check node sharing and include resolution inside a temporary rule
 * directory. build_youjiyougo_dsl_linter is checked for its error prefixes, its source hash and
 * how it files rules into its index.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "youjiyougo/dsl_linter.h"
#include "youjiyougo/environment.h"
#include "youjiyougo/parser.h"

namespace youjiyougo {
namespace {

// Parse errors are not reported here; only the errors collected by compile_items are returned.
std::vector<std::string> errors_of(std::string_view text) {
  std::vector<std::string> out;
  for (const CompileError& e : compile_items(parse_rule_source(text)).errors) out.push_back(e.message);
  return out;
}

TEST(Compile, ErrorTexts) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  // Names that are not pub may repeat across sets. Two pub names collide in Global. A duplicate
  // inside an unnamed set is placed by its zero-based position, so the third set is Local(2),
  // while a named set uses its name. An undefined name used in two sets is reported once. A later
  // pub definition can be used earlier in the same set. include fails with no parent path because
  // this Environment has no root file.
  const Case cases[] = {
      {"phrase a: b; phrase b: \"x\";", {}},
      {"set { phrase p: 未定義; } set { phrase q: 未定義; }", {"Variable '未定義' is not defined"}},
      {"set { phrase p: \"x\"; } set { phrase p: \"y\"; }", {}},
      {"phrase g: \"x\"; set { phrase g: \"y\"; }", {}},
      {"set { pub phrase d: \"x\"; } set { pub phrase d: \"y\"; }",
       {"Environment error: Variable d already exists in Global"}},
      {"set {} set {} set { phrase d: \"x\"; phrase d: \"y\"; }",
       {"Environment error: Variable d already exists in Local(2)"}},
      {"set \"共通定義\" { phrase d: \"x\"; phrase d: \"y\"; }",
       {"Environment error: Variable d already exists in 共通定義"}},
      {"set { phrase p: q; pub phrase q: \"x\"; }", {}},
      {"charset 空 \"\";", {"charset literal must not be empty"}},
      {"convert {} => 品詞 = \"N\";", {"convert must have at least one condition"}},
      {"convert { 品x: \"a\", 品y: \"b\" } => 品詞 = \"N\";",
       {"Unknown feature in convert condition: 品x", "Unknown feature in convert condition: 品y"}},
      {"convert { 品詞: \"名詞\" } => 品z = \"N\";", {"Unknown feature in convert output: 品z"}},
      {"condition c: %(%a);", {"Cannot contain more than one partial symbol"}},
      {"condition c: %%!a; condition a: \"x\";", {"Cannot contain more than one partial symbol"}},
      {"condition c: %a && %!a; condition a: \"x\";", {}},
      {"include \"common\";", {"Failed to get parent path"}},
      {"phrase a: a \"x\" / \"y\";",
       {"Pattern Id { idx: 0 } refers to itself at the same position without consuming a token (left recursion)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(errors_of(c.text), c.want) << c.text;
}

TEST(Compile, SharingOfLiteralsAndClasses) {
  // A default Environment, with no root path, processed one parsed item at a time.
  Environment env;
  for (const RuleItem& item : parse_rule_source(
           "charset 句点 \"。\"; phrase p: \"。\"; class a { 品詞: \"名詞\" }; set { class b { 品詞: \"名詞\" }; "
           "class c { 品詞: \"名詞\", 品詞1: \"一般\" }; } enum e1 [\"並み\"]; enum e0 [];"
           "charset 鉤 \"「」\"; charset comb \"e\xCC\x81\";")) {
    env.process_item(item);
  }
  // A charset and a phrase with the same literal resolve to one node. A one-element enum resolves
  // to the literal node of its single string, and the escaped charset string resolves to the
  // literal node of that whole string. The empty enum e0 must not produce an error.
  EXPECT_EQ(env.lookup("句点"), env.lookup("p"));
  EXPECT_EQ(env.lookup("e1"), std::optional<Id>(env.literal_node("並み")));
  EXPECT_EQ(env.lookup("comb"), std::optional<Id>(env.literal_node("e\xCC\x81")));
  CompileProducts p = std::move(env).finish();
  EXPECT_TRUE(p.errors.empty());
  // a and b share a node; c does not.
  std::size_t class_nodes = 0;
  // Classes a and b have identical conditions in different scopes and share one node, while c adds
  // 品詞1 and gets its own. That gives 2 class symbol nodes.
  for (const auto& n : p.arena.nodes) {
    if (n->kind == NodeKind::Symbol && n->matcher->describe().is_class) ++class_nodes;
  }
  EXPECT_EQ(class_nodes, 2u);
}

// Within one set the later message m replaces the first. The m of the second set is kept
// separately, in set order, which gives 2 messages.
TEST(Compile, MessagesOfOneNameInOneSetKeepTheLast) {
  CompileProducts p = compile_items(parse_rule_source(
      "set { message m: \"a\" -> \"first\"; message m: \"b\" -> \"second\"; } "
      "set { message m: \"c\" -> \"third\"; }"));
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].message[0].text, "second");
  EXPECT_EQ(p.messages[1].message[0].text, "third");
}

TEST(Compile, CompilerEntryMessages) {
  // Rules-stage errors carry the "rules のルール評価でエラー: " prefix, and display_text wraps that text as
  // Check failed: "...".
  auto r = build_youjiyougo_dsl_linter("set { phrase p: 名詞; message m: p -> \"x\"; }", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "rules のルール評価でエラー: Variable '名詞' is not defined");
  EXPECT_EQ(r.error().display_text(),
            "Check failed: \"rules のルール評価でエラー: Variable '名詞' is not defined\"");

  // Several errors are joined with "; " in order: the two parse errors first, then the undefined
  // variable.
  auto three = build_youjiyougo_dsl_linter("phrase ; message m: 未定義 -> \"x\"; }", std::nullopt);
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error().text(),
            "rules のルール評価でエラー: Unexpected token: \"Token { kind: SemiColon, line: 1, column: 8, pos: 7 }\", "
            "expected \"Identifier\"; Unexpected token: \"Token { kind: CloseBrace, line: 1, column: 33, pos: 38 }\", "
            "expected \"Include, Set, Message, Enum, Class, Condition, or Phrase\"; Variable '未定義' is not defined");

  // Both texts are wrong, but only the preprocess error is reported, with its own prefix. The
  // rules' undefined x never appears.
  auto both = build_youjiyougo_dsl_linter("phrase p: x;", std::string_view("phrase q: y;"));
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(), "preprocess のルール評価でエラー: Variable 'y' is not defined");

  // An empty source builds: no rules, no literal index entries and no preprocess stage.
  auto empty = build_youjiyougo_dsl_linter("", std::nullopt);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value()->rules().empty());
  EXPECT_TRUE(empty.value()->index().literal_rules.empty());
  EXPECT_FALSE(empty.value()->has_preprocess());
}

TEST(Compile, RuleCompileErrorTexts) {
  EXPECT_EQ(RuleCompileError::undefined_variables({"a", "b"}),
            "Following variables are not defined: [\"a\", \"b\"]");
  EXPECT_EQ(RuleCompileError::environment_error("x"), "Environment error: x");
  EXPECT_EQ(RuleCompileError::parser_error(ParseError::lex("m")), "Parser error: Lex error: m");
}

// The hash is deterministic. An absent preprocess text differs from an empty one, and swapping the
// two texts changes the hash.
TEST(Compile, SourceHash) {
  EXPECT_EQ(compute_source_hash("a", std::nullopt), compute_source_hash("a", std::nullopt));
  EXPECT_NE(compute_source_hash("a", std::nullopt), compute_source_hash("a", std::string_view("")));
  EXPECT_NE(compute_source_hash("a", std::string_view("b")), compute_source_hash("b", std::string_view("a")));
}

// Rules are numbered 0 to 4 in message order. Rules starting with ^ go to head_rules (0 and 1). A
// leading literal files a rule under each alternative, so rule 3 is filed under both a and b, and
// rule 0 sits under 。 as well as in head_rules. Rules led by a class or a negated condition go to
// always_rules (2 and 4); rule 4 is not filed under a.
TEST(Compile, RuleIndexFiling) {
  auto r = build_youjiyougo_dsl_linter(
      "set { phrase p: ^ \"。\"; message m0: p -> \"0\"; }"
      "set { phrase p: ^; message m1: p -> \"1\"; }"
      "set { class c {}; phrase p: c \"。\"; message m2: p -> \"2\"; }"
      "set { phrase p: \"a\" / \"b\"; message m3: p -> \"3\"; }"
      "set { condition n: !\"a\"; message m4: n -> \"4\"; }",
      std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display_text();
  const RuleIndex& idx = r.value()->index();
  EXPECT_EQ(idx.head_rules, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(idx.literal_rules.at("。"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(idx.literal_rules.at("a"), (std::vector<std::size_t>{3}));
  EXPECT_EQ(idx.literal_rules.at("b"), (std::vector<std::size_t>{3}));
  EXPECT_EQ(idx.always_rules, (std::vector<std::size_t>{2, 4}));
}

class IncludeTest : public ::testing::Test {
 protected:
  // The directory name carries the process id, so concurrent test processes do not share files.
  // TearDown removes the directory.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("yy_include_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "rules");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& rel, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, before compile reads
    // the file.
    std::ofstream(dir_ / rel) << text;
  }
  std::vector<std::string> compile(const std::string& text) {
    // The Environment is rooted at rules/main.yy, so includes resolve against the rules directory;
    // main.yy itself is never written.
    Environment env(dir_ / "rules" / "main.yy");
    for (const RuleItem& item : parse_rule_source(text)) env.process_item(item);
    std::vector<std::string> out;
    for (const CompileError& e : std::move(env).finish().errors) out.push_back(e.message);
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(IncludeTest, ResolvesAgainstTheRootAndStaysInside) {
  write("rules/common.yy", "pub_placeholder");  // a parse error in an included file is not reported
  write("rules/defs.yy", "phrase 共通: \"x\";");
  write("rules/x.txt", "phrase テキスト: \"y\";");
  write("outside.yy", "phrase 外: \"z\";");
  write("rules/self.yy", "include \"self\";");
  // An include name without an extension finds defs.yy, and an explicit extension (x.txt) is used
  // as given.
  EXPECT_EQ(compile("include \"defs\"; include \"x.txt\"; phrase p: 共通 テキスト;"),
            std::vector<std::string>{});
  // A path that climbs out of the rules directory, a file that includes itself and a missing file
  // each give exactly one error.
  auto escaped = compile("include \"../outside\";");
  ASSERT_EQ(escaped.size(), 1u);
  EXPECT_EQ(escaped[0].rfind("IO error: include path leaves the rule directory", 0), 0u);
  auto cycle = compile("include \"self\";");
  ASSERT_EQ(cycle.size(), 1u);
  EXPECT_NE(cycle[0].find("include cycle"), std::string::npos);
  auto missing = compile("include \"nothing\";");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].rfind("IO error: ", 0), 0u);
}

}  // namespace
}  // namespace youjiyougo
