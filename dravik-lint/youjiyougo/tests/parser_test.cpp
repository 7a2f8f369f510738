/*
 * Tests the rule-language parser. Two show overloads render phrase and condition trees as compact
 * strings, so that tests can compare nesting, precedence and annotations directly. Phrase
 * expressions are parsed with a Parser stopping at a semicolon, and conditions are parsed inside a
 * full "condition c:" item. item_summary reduces parse_rule_source output to one line per item,
 * which checks error recovery and spans.
 */
#include <gtest/gtest.h>

#include "youjiyougo/parser.h"

namespace youjiyougo {
namespace {

// Repeat prints min, max ("-" when unbounded) and the child. Annotation values print as L: for a
// literal and D: for a value derived from another attribute.
std::string show(const PhraseExpr& e) {
  using K = PhraseExpr::Kind;
  auto list = [&](const char* name) {
    std::string s = std::string(name) + "[";
    for (std::size_t i = 0; i < e.children.size(); ++i) s += (i ? ", " : "") + show(e.children[i]);
    return s + "]";
  };
  switch (e.kind) {
    case K::Literal: return "\"" + e.text + "\"";
    case K::Name: return e.text;
    case K::Head: return "^";
    case K::Tail: return "$";
    case K::Repeat:
      return "Repeat(" + std::to_string(e.min) + "," + (e.max ? std::to_string(*e.max) : "-") +
             "," + show(e.children[0]) + ")";
    case K::Partial: return "%" + show(e.children[0]);
    case K::Complemental: return "%!" + show(e.children[0]);
    case K::Sequence: return list("Seq");
    case K::Choice: return list("Choice");
    case K::Annotated: {
      std::string s = "Ann{";
      for (const auto& [k, v] : e.attributes)
        s += k + "=" + (v.kind == ConvertValue::Kind::Literal ? "L:" : "D:") + v.text + ";";
      return s + "}" + show(e.children[0]);
    }
  }
  return "?";
}

std::string show(const ConditionExpr& e) {
  using K = ConditionExpr::Kind;
  auto list = [&](const char* name) {
    std::string s = std::string(name) + "[";
    for (std::size_t i = 0; i < e.children.size(); ++i) s += (i ? ", " : "") + show(e.children[i]);
    return s + "]";
  };
  switch (e.kind) {
    case K::Literal: return "\"" + e.text + "\"";
    case K::Name: return e.text;
    case K::Not: return "!" + show(e.children[0]);
    case K::And: return list("And");
    case K::Or: return list("Or");
    case K::Partial: return "%" + show(e.children[0]);
    case K::Complemental: return "%!" + show(e.children[0]);
  }
  return "?";
}

std::string phrase(std::string_view text) {
  // The ";" appended here is the terminator that parse_phrase_expr is told to stop at.
  const std::string source = std::string(text) + ";";
  Parser p(source);
  auto e = p.parse_phrase_expr(TokenKind::Tag::SemiColon);
  if (!e) return "ERR " + p.error()->display_text();
  return show(*e);
}

std::string condition(std::string_view text) {
  // The 13-character prefix shifts every error position. The slash in "a / b" is at pos 13+2 = 15,
  // column 16.
  std::vector<RuleItem> items = parse_rule_source("condition c: " + std::string(text) + ";");
  if (items.size() != 1) return "items " + std::to_string(items.size());
  if (auto* e = std::get_if<ErrorItem>(&items[0])) return "ERR " + e->error.display_text();
  return show(*std::get<Definition>(items[0]).condition);
}

TEST(PhraseExpr, Shapes) {
  // Parentheses only group: "(a b) c" flattens into one Seq and "(a / b) / c" into one Choice.
  // "%x**" shows that the first * binds before %, and the second repeats the % result.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x", "x"},
      {"(x)", "x"},
      {"a b / c d", "Choice[Seq[a, b], Seq[c, d]]"},
      {"a (b / c) d", "Seq[a, Choice[b, c], d]"},
      {"(a b) c", "Seq[a, b, c]"},
      {"(a / b) / c", "Choice[a, b, c]"},
      {"^ (句点)+ 非行末* $", "Seq[^, Repeat(1,-,句点), Repeat(0,-,非行末), $]"},
      {"\"第\"? 数", "Seq[Repeat(0,1,\"第\"), 数]"},
      {"%!使用可能", "%!使用可能"},
      {"%!x?", "%!Repeat(0,1,x)"},
      {"%x**", "Repeat(0,-,%Repeat(0,-,x))"},
      {"%%x", "%%x"},
      {"x { 親.品詞: \"名詞\", 親.品詞: \"助詞\",}", "Ann{品詞=L:助詞;}x"},
      {"x { 自.読み: 自.表層形 }", "Ann{読み=D:表層形;}x"},
      {"x {}", "Ann{}x"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(phrase(text), want) << text;
}

TEST(PhraseExpr, Errors) {
  // An attribute scope must be 親, 自 or 子 followed by a Dot. && is not a phrase operator, and a
  // second postfix operator of another kind after * is rejected.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x { 母.品詞: \"名詞\" }",
       "ERR Unexpected token: \"Token { kind: Ident(\\\"母\\\"), line: 1, column: 5, pos: 4 }\", "
       "expected \"親, 自, or 子\""},
      {"x { 親 品詞: \"名詞\" }",
       "ERR Unexpected token: \"Token { kind: Ident(\\\"品詞\\\"), line: 1, column: 7, pos: 8 }\", "
       "expected \"Dot\""},
      {"a && b", "ERR Unexpected token: \"Token { kind: LogicalAnd, line: 1, column: 3, pos: 2 }\", "
                 "expected \"String, Ident, OpenParen, Head, Tail, Partial, or Complemental\""},
      {"x*+", "ERR Unexpected token: \"Token { kind: Plus, line: 1, column: 3, pos: 2 }\", "
              "expected \"String, Ident, OpenParen, Head, Tail, Partial, or Complemental\""},
      {"a - b", "ERR Lex error: unexpected `-` (did you mean `->`?)"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(phrase(text), want) << text;
}

TEST(ConditionExpr, Shapes) {
  // ! binds tighter than &&, and && binds tighter than ||. A phrase operator such as / or a bare
  // juxtaposition ends the condition early, so the parser then expects the semicolon.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"!a && b", "And[!a, b]"},
      {"a && b || c", "Or[And[a, b], c]"},
      {"!!x", "!!x"},
      {"!(a || b)", "!Or[a, b]"},
      {"助数詞 && !(\"年\" || \"月\") || 補遺", "Or[And[助数詞, !Or[\"年\", \"月\"]], 補遺]"},
      {"a / b", "ERR Unexpected token: \"Token { kind: Slash, line: 1, column: 16, pos: 15 }\", "
                "expected \"SemiColon\""},
      {"a b", "ERR Unexpected token: \"Token { kind: Ident(\\\"b\\\"), line: 1, column: 16, pos: 15 }\", "
              "expected \"SemiColon\""},
  };
  for (auto [text, want] : cases) EXPECT_EQ(condition(text), want) << text;
}

// Each error shows its span as start-end byte offsets. A set shows its name (or "-") and its
// private/public definition counts.
std::vector<std::string> item_summary(std::string_view text) {
  std::vector<std::string> out;
  for (const RuleItem& item : parse_rule_source(text)) {
    if (auto* e = std::get_if<ErrorItem>(&item)) {
      out.push_back("Error " + e->error.display_text() + " @" + std::to_string(e->span.start) +
                    "-" + std::to_string(e->span.end));
    } else if (auto* s = std::get_if<RuleSet>(&item)) {
      out.push_back("Set " + (s->name ? "\"" + *s->name + "\"" : std::string("-")) + " " +
                    std::to_string(s->private_definitions.size()) + "/" +
                    std::to_string(s->public_definitions.size()));
    } else if (auto* d = std::get_if<Definition>(&item)) {
      out.push_back("Def " + d->name);
    } else if (std::holds_alternative<ConvertItem>(item)) {
      out.push_back("Convert");
    } else {
      out.push_back("Include " + std::get<IncludeItem>(item).path);
    }
  }
  return out;
}

TEST(Parser, Items) {
  // The item-start tokens listed in the error whenever an item cannot begin.
  const std::string kItemStart = "expected \"Include, Set, Message, Enum, Class, Condition, or Phrase\"";
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  // After an error the parser resumes and still yields later items. "pub phrase p: a;" gives an
  // error for the pub span 0-4 and then Def p.
  const Case cases[] = {
      {"", {}},
      {"  \n", {}},
      {"set { }", {"Set - 0/0"}},
      {"set \"\" { }", {"Set \"\" 0/0"}},
      {"set x { }", {"Error Unexpected token: \"Token { kind: Ident(\\\"x\\\"), line: 1, column: 5, pos: 4 }\", expected \"OpenBrace\" @4-8",
                     "Error Unexpected token: \"Token { kind: CloseBrace, line: 1, column: 9, pos: 8 }\", " + kItemStart + " @8-9"}},
      {"}", {"Error Unexpected token: \"Token { kind: CloseBrace, line: 1, column: 1, pos: 0 }\", " + kItemStart + " @0-1"}},
      {";", {"Error Unexpected token: \"Token { kind: SemiColon, line: 1, column: 1, pos: 0 }\", " + kItemStart + " @0-1"}},
      {"pub phrase p: a;", {"Error Unexpected token: \"Token { kind: Pub, line: 1, column: 1, pos: 0 }\", " + kItemStart + " @0-4", "Def p"}},
      {"enum e []; enum f [\"a\",];", {"Def e", "Def f"}},
      {"enum e [\"a\" \"b\"];", {"Error Unexpected token: \"Token { kind: String(\\\"b\\\"), line: 1, column: 13, pos: 12 }\", expected \"Comma or CloseBracket\" @12-17"}},
      {"convert { 品詞: \"名詞\" } => 品詞 = \"N\"; convert {} => 品詞 = \"N\";", {"Convert", "Convert"}},
      {"include \"common\";", {"Include common"}},
      {"set { pub charset 句点 \"。\" pub class x {}; }",
       {"Error Unexpected token: \"Token { kind: Pub, line: 1, column: 26, pos: 31 }\", expected \"SemiColon\" @31-35",
        "Def x",
        "Error Unexpected token: \"Token { kind: CloseBrace, line: 1, column: 42, pos: 47 }\", " + kItemStart + " @47-48"}},
      {"message m: p ; phrase q: a;", {"Error Unexpected token: \"Token { kind: SemiColon, line: 1, column: 14, pos: 13 }\", expected \"String, Ident, OpenParen, Head, Tail, Partial, or Complemental\" @13-15", "Def q"}},
      {"phrase p: a (b", {"Error Unexpected token: \"Token { kind: EOF, line: 1, column: 15, pos: 14 }\", expected \"String, Ident, OpenParen, Head, Tail, Partial, or Complemental\" @14-14"}},
      {"- phrase p: a;", {"Error Lex error: unexpected `-` (did you mean `->`?) @2-2", "Def p"}},
  };
  for (const Case& c : cases) EXPECT_EQ(item_summary(c.text), c.want) << c.text;
}

TEST(Parser, MessageTemplatesAndReplacement) {
  auto items = parse_rule_source(
      "message m: p -> \"「{matched}」は{x}{matched}{matched}\" => \"{matched}!\";");
  // {matched} becomes a Matched part, while the unknown {x} stays literal text and joins its
  // neighbours into "」は{x}".
  ASSERT_EQ(items.size(), 1u);
  const Definition& d = std::get<Definition>(items[0]);
  using K = TemplatePart::Kind;
  EXPECT_EQ(d.message, (MessageTemplate{{K::Text, "「"}, {K::Matched, ""}, {K::Text, "」は{x}"},
                                        {K::Matched, ""}, {K::Matched, ""}}));
  ASSERT_TRUE(d.replacement);
  EXPECT_EQ(*d.replacement, (MessageTemplate{{K::Matched, ""}, {K::Text, "!"}}));
  // An empty template has no parts.
  EXPECT_TRUE(parse_message_template("").empty());
}

TEST(Parser, ClassKeepsLastOfEqualKeysAndSpans) {
  // The second 品詞 replaces the first.
  auto items = parse_rule_source("class c { 品詞: \"名詞\", 品詞: \"動詞\" };  set { pub phrase p: a; }");
  ASSERT_EQ(items.size(), 2u);
  const Definition& c = std::get<Definition>(items[0]);
  EXPECT_EQ(c.constraints.at("品詞"), "動詞");
  EXPECT_EQ(c.span.start, 0u);
  // The span ends at byte 49, where "set" begins, after the ';' at 46 and two spaces.
  EXPECT_EQ(c.span.end, 49u);  // the token after the construct
  const RuleSet& s = std::get<RuleSet>(items[1]);
  // For "pub phrase" the span starts at "phrase", byte 59, four bytes after pub at 55.
  EXPECT_EQ(s.public_definitions[0].span.start, 59u);  // at the keyword, not at pub
}

TEST(Parser, NestingIsBounded) {
  // 5000 nested parentheses exceed the parser's nesting limit and become an ErrorItem naming the
  // limit, not a crash.
  std::string deep(5000, '(');
  deep = "phrase p: " + deep + "x;";
  auto items = parse_rule_source(deep);
  ASSERT_FALSE(items.empty());
  ASSERT_TRUE(std::holds_alternative<ErrorItem>(items[0]));
  EXPECT_NE(std::get<ErrorItem>(items[0]).error.expected().find("nested at most"), std::string::npos);
  // A chain of 5000 ! operators is bounded the same way.
  std::string nots = "condition c: " + std::string(5000, '!') + "x;";
  items = parse_rule_source(nots);
  ASSERT_TRUE(std::holds_alternative<ErrorItem>(items[0]));
}

}  // namespace
}  // namespace youjiyougo
