/*
 * Checks the lexer against source snippets. A helper turns the token stream into kind strings, and
 * a table of cases compares those strings with the expected tokens and lex errors. A separate test
 * checks line, column and byte offset, which count differently for multi-byte characters and line
 * breaks.
 */
#include <gtest/gtest.h>

#include "youjiyougo/lexer.h"

namespace youjiyougo {
namespace {

// Lexes the whole text and returns each token kind as text, with the final "EOF" included.
std::vector<std::string> kinds(std::string_view text) {
  Lexer lex(text);
  std::vector<std::string> out;
  // Stops after 100 tokens, so a lexer that never reaches Eof fails the comparison instead of
  // hanging the test.
  for (int i = 0; i < 100; ++i) {
    RuleToken t = lex.next_token();
    out.push_back(kind_text(t.kind));
    // The break comes after the push, so every expected list ends with "EOF".
    if (t.kind.tag == TokenKind::Tag::Eof) break;
  }
  return out;
}

// A lex error does not stop lexing. For "a & b" the stray `&` becomes an Error token and the lexer
// goes on to produce Ident("b").
TEST(Lexer, EachTextLexesToItsTokensAndErrors) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {"EOF"}},
      {" \t\u3000\n", {"EOF"}},
      {"->", {"Arrow", "EOF"}},
      {"- >", {"Error(\"unexpected `-` (did you mean `->`?)\")", "Ident(\">\")", "EOF"}},
      {"%!", {"Complemental", "EOF"}},
      {"% !", {"Partial", "LogicalNot", "EOF"}},
      {"=>", {"FatArrow", "EOF"}},
      {"= >", {"Equal", "Ident(\">\")", "EOF"}},
      {"a & b", {"Ident(\"a\")", "Error(\"unexpected `&` (did you mean `&&`?)\")", "Ident(\"b\")", "EOF"}},
      {"a | b", {"Ident(\"a\")", "Error(\"unexpected `|` (did you mean `||`?)\")", "Ident(\"b\")", "EOF"}},
      {"&& || ! * + ? ^ $ / . : ; , ( ) [ ] { }",
       {"LogicalAnd", "LogicalOr", "LogicalNot", "Asterisk", "Plus", "Question", "Head", "Tail",
        "Slash", "Dot", "Colon", "SemiColon", "Comma", "OpenParen", "CloseParen", "OpenBracket",
        "CloseBracket", "OpenBrace", "CloseBrace", "EOF"}},
      {R"("a\"b")", {R"(String("a\"b"))", "EOF"}},
      {R"("a\qb" x)", {"Error(\"unexpected escape character `\\\\q` in string literal\")", "Ident(\"x\")", "EOF"}},
      {R"("a\q\"b" x)", {"Error(\"unexpected escape character `\\\\q` in string literal\")", "Ident(\"x\")", "EOF"}},
      {"\"abc", {"String(\"abc\")", "EOF"}},
      {"\"abc\\", {"Error(\"unexpected EOF after `\\\\` in string literal\")", "EOF"}},
      {"ab\\", {"Error(\"unexpected EOF after `\\\\` in identifier\")", "EOF"}},
      {"名詞\u3000動詞", {"Ident(\"名詞\")", "Ident(\"動詞\")", "EOF"}},
      {"名詞,動詞", {"Ident(\"名詞\")", "Comma", "Ident(\"動詞\")", "EOF"}},
      {"\\set Set", {"Set", "Ident(\"Set\")", "EOF"}},
      {"a\\ b", {"Ident(\"a b\")", "EOF"}},
      {"読点（全角） 品詞1 1a", {"Ident(\"読点（全角）\")", "Ident(\"品詞1\")", "Ident(\"1a\")", "EOF"}},
      {"\xEF\xBB\xBFset", {"Ident(\"\\u{feff}set\")", "EOF"}},
      {"include set enum charset class condition phrase message pub convert",
       {"Include", "Set", "Enum", "Charset", "Class", "Condition", "Phrase", "Message", "Pub",
        "Convert", "EOF"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.want) << c.text;
}

TEST(Lexer, Positions) {
  // 漢字 takes 6 bytes, so x sits at byte 7 but at column 4. The EOF position is 6+1+1+2+2+1 = 13
  // bytes.
  Lexer lex("漢字 x\r\n  y");
  RuleToken a = lex.next_token();
  RuleToken b = lex.next_token();
  RuleToken c = lex.next_token();
  RuleToken eof = lex.next_token();
  EXPECT_EQ(token_text(a), "Token { kind: Ident(\"漢字\"), line: 1, column: 1, pos: 0 }");
  EXPECT_EQ(b.column, 4u);
  EXPECT_EQ(b.pos, 7u);
  EXPECT_EQ(c.line, 2u);
  EXPECT_EQ(c.column, 3u);
  EXPECT_EQ(eof.kind.tag, TokenKind::Tag::Eof);
  EXPECT_EQ(eof.pos, 13u);
  // Asking for a token after EOF returns EOF again at the same position.
  RuleToken again = lex.next_token();
  EXPECT_EQ(again.pos, eof.pos);
  EXPECT_EQ(again.kind.tag, TokenKind::Tag::Eof);
  Lexer cr("a\rb");
  cr.next_token();
  // In "a\rb" a lone carriage return does not start a new line, so b is at column 3.
  EXPECT_EQ(cr.next_token().column, 3u);  // carriage return counts as a column
}

}  // namespace
}  // namespace youjiyougo
