// Lexer of the youjiyougo rule language: turns rule text into RuleTokens one
// at a time. Never fails: lexical errors come out as Error tokens carrying
// their message, and at the end of the text EOF is returned again and again.
//
// Ownership: borrows the text, which must outlive the lexer.
// Thread safety: one lexer per thread.
//
//   Lexer lex("phrase 句点始端: ^ (句点)+ $;");
//   for (RuleToken t = lex.next_token(); t.kind.tag != TokenKind::Tag::Eof; t = lex.next_token()) …
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace youjiyougo {

struct TokenKind {
  enum class Tag : std::uint8_t {
    Include, Set, Enum, Charset, Class, Condition, Phrase, Message, Pub, Convert,
    String, Ident,
    OpenParen, CloseParen, OpenBracket, CloseBracket, OpenBrace, CloseBrace,
    Colon, SemiColon, Comma, Equal, Arrow, FatArrow, LogicalAnd, LogicalOr, LogicalNot,
    Asterisk, Plus, Question, Head, Tail, Slash, Partial, Complemental, Dot,
    Error, Eof
  };
  Tag tag = Tag::Eof;
  // The unescaped text of String and Ident, the message of Error; else empty.
  std::string text;

  friend bool operator==(const TokenKind&, const TokenKind&) = default;
};

// "SemiColon", or "Ident(\"句点\")" for kinds with text.
std::string kind_text(const TokenKind& kind);
// The bare name of a tag ("SemiColon", "Ident", "EOF").
std::string_view tag_name(TokenKind::Tag tag);

struct RuleToken {
  TokenKind kind;
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t pos = 0;
};

// "Token { kind: K, line: L, column: C, pos: P }".
std::string token_text(const RuleToken& token);

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  RuleToken next_token();

 private:
  bool at_end() const { return cursor_ >= text_.size(); }
  char32_t peek() const;
  char32_t advance();
  void skip_whitespace();
  RuleToken string_literal(RuleToken token);
  RuleToken identifier(RuleToken token);

  std::string_view text_;
  std::size_t cursor_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
};

}  // namespace youjiyougo
