/*
 * Turns rule source text into tokens one at a time. next_token skips white space, records the
 * line, the column and the byte position where the token starts, then dispatches on the first code
 * point to punctuation, string-literal or identifier scanning. Code points are decoded from UTF-8
 * on every peek and advance. Lexing problems come back as Error tokens that carry a message, so
 * the caller decides whether to continue. The helper functions render tags and tokens as debug
 * text.
 */
#include "youjiyougo/lexer.h"

#include <array>

#include "dravik_lint_core/lint_error.h"
#include "kovo_unicode/utf.h"

namespace youjiyougo {

namespace {

// Indexed by the numeric value of the tag, so the order must match the TokenKind::Tag declaration
// entry for entry.
constexpr std::array<std::string_view, 38> kTagNames = {
    "Include", "Set", "Enum", "Charset", "Class", "Condition", "Phrase", "Message", "Pub",
    "Convert", "String", "Ident", "OpenParen", "CloseParen", "OpenBracket", "CloseBracket",
    "OpenBrace", "CloseBrace", "Colon", "SemiColon", "Comma", "Equal", "Arrow", "FatArrow",
    "LogicalAnd", "LogicalOr", "LogicalNot", "Asterisk", "Plus", "Question", "Head", "Tail",
    "Slash", "Partial", "Complemental", "Dot", "Error", "EOF"};

// Holds the same characters that next_token dispatches on as punctuation, so an identifier stops
// exactly where another token could start.
bool is_stop(char32_t c) {
  switch (c) {
    case '!': case '"': case '$': case '%': case '&': case '(': case ')': case '*':
    case '+': case ',': case '-': case '.': case '/': case ':': case ';': case '=':
    case '?': case '[': case ']': case '^': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

using Tag = TokenKind::Tag;

}  // namespace

std::string_view tag_name(TokenKind::Tag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

// Only String, Ident and Error carry text, giving output such as Ident followed by the quoted text
// in parentheses.
std::string kind_text(const TokenKind& kind) {
  std::string out(tag_name(kind.tag));
  if (kind.tag == Tag::String || kind.tag == Tag::Ident || kind.tag == Tag::Error) {
    out += '(';
    out += dravik_lint_core::quote_debug(kind.text);
    out += ')';
  }
  return out;
}

std::string token_text(const RuleToken& token) {
  return "Token { kind: " + kind_text(token.kind) + ", line: " + std::to_string(token.line) +
         ", column: " + std::to_string(token.column) + ", pos: " + std::to_string(token.pos) + " }";
}

// Decodes from a copy of the cursor, so peeking never moves the lexer.
char32_t Lexer::peek() const {
  std::size_t p = cursor_;
  return kovo::unicode::decode_utf8(text_, p);
}

// The column counts code points, not bytes. A newline starts the next line at column 1.
char32_t Lexer::advance() {
  char32_t c = kovo::unicode::decode_utf8(text_, cursor_);
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  return c;
}

void Lexer::skip_whitespace() {
  while (!at_end() && kovo::unicode::is_white_space(peek())) advance();
}

RuleToken Lexer::next_token() {
  skip_whitespace();
  RuleToken token;
  token.line = line_;
  token.column = column_;
  // pos is the byte offset of the token's first code point in the source text.
  token.pos = cursor_;
  if (at_end()) {
    token.kind.tag = Tag::Eof;
    return token;
  }
  auto make = [&](Tag tag) {
    token.kind.tag = tag;
    return token;
  };
  auto error = [&](std::string message) {
    token.kind.tag = Tag::Error;
    token.kind.text = std::move(message);
    return token;
  };
  const char32_t c = peek();
  switch (c) {
    case '!': advance(); return make(Tag::LogicalNot);
    case '"': advance(); return string_literal(std::move(token));
    case '$': advance(); return make(Tag::Tail);
    case '%':
      advance();
      if (!at_end() && peek() == '!') {
        advance();
        return make(Tag::Complemental);
      }
      return make(Tag::Partial);
    case '&':
    case '|': {
      advance();
      // A doubled `&` or `|` becomes a logical operator. A single one yields an Error token after
      // consuming only that character.
      if (!at_end() && peek() == c) {
        advance();
        return make(c == '&' ? Tag::LogicalAnd : Tag::LogicalOr);
      }
      const char ch = static_cast<char>(c);
      return error(std::string("unexpected `") + ch + "` (did you mean `" + ch + ch + "`?)");
    }
    case '(': advance(); return make(Tag::OpenParen);
    case ')': advance(); return make(Tag::CloseParen);
    case '*': advance(); return make(Tag::Asterisk);
    case '+': advance(); return make(Tag::Plus);
    case ',': advance(); return make(Tag::Comma);
    case '-':
      advance();
      if (!at_end() && peek() == '>') {
        advance();
        return make(Tag::Arrow);
      }
      return error("unexpected `-` (did you mean `->`?)");
    case '.': advance(); return make(Tag::Dot);
    case '/': advance(); return make(Tag::Slash);
    case ':': advance(); return make(Tag::Colon);
    case ';': advance(); return make(Tag::SemiColon);
    // "=>" is a FatArrow and a lone "=" is Equal. No error case exists here, unlike "-".
    case '=':
      advance();
      if (!at_end() && peek() == '>') {
        advance();
        return make(Tag::FatArrow);
      }
      return make(Tag::Equal);
    case '?': advance(); return make(Tag::Question);
    case '[': advance(); return make(Tag::OpenBracket);
    case ']': advance(); return make(Tag::CloseBracket);
    case '^': advance(); return make(Tag::Head);
    case '{': advance(); return make(Tag::OpenBrace);
    case '}': advance(); return make(Tag::CloseBrace);
    // Any other code point, including non-ASCII, starts an identifier. Whitespace cannot reach
    // this point because it was skipped above.
    default: return identifier(std::move(token));
  }
}

// Entered after the opening quote has been consumed. If the input ends before a closing quote, the
// text read so far is returned as a String token.
RuleToken Lexer::string_literal(RuleToken token) {
  std::string text;
  while (!at_end()) {
    const std::size_t start = cursor_;
    char32_t c = advance();
    if (c == '"') break;
    if (c != '\\') {
      // The original UTF-8 bytes of the code point are copied straight from the source rather than
      // re-encoded.
      text.append(text_.substr(start, cursor_ - start));
      continue;
    }
    if (at_end()) {
      token.kind = {Tag::Error, "unexpected EOF after `\\` in string literal"};
      return token;
    }
    // Only five escapes are known: for example, the source text a\"b yields the value a"b, and \n
    // yields a newline.
    const std::size_t esc_start = cursor_;
    char32_t e = advance();
    switch (e) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      default: {
        std::string message = "unexpected escape character `\\";
        message.append(text_.substr(esc_start, cursor_ - esc_start));
        message += "` in string literal";
        // Skip the rest of the literal so that its closing quote does not
        // start a new one; an escaped quote does not end the skipping.
        while (!at_end()) {
          char32_t r = advance();
          if (r == '"') break;
          // The character after a backslash is skipped, so an escaped quote is not taken as the
          // end.
          if (r == '\\' && !at_end()) advance();
        }
        token.kind = {Tag::Error, std::move(message)};
        return token;
      }
    }
  }
  token.kind = {Tag::String, std::move(text)};
  return token;
}

RuleToken Lexer::identifier(RuleToken token) {
  std::string text;
  while (!at_end()) {
    char32_t c = peek();
    if (kovo::unicode::is_white_space(c) || is_stop(c)) break;
    advance();
    if (c == '\\') {
      if (at_end()) {
        token.kind = {Tag::Error, "unexpected EOF after `\\` in identifier"};
        return token;
      }
      const std::size_t start = cursor_;
      advance();
      text.append(text_.substr(start, cursor_ - start));
      continue;
    }
    // Unescaped code points are re-encoded as UTF-8, while escaped ones above keep their source
    // bytes.
    kovo::unicode::append_utf8(text, c);
  }
  static constexpr std::pair<std::string_view, Tag> kKeywords[] = {
      {"include", Tag::Include}, {"set", Tag::Set},         {"enum", Tag::Enum},
      {"charset", Tag::Charset}, {"class", Tag::Class},     {"condition", Tag::Condition},
      {"phrase", Tag::Phrase},   {"message", Tag::Message}, {"pub", Tag::Pub},
      {"convert", Tag::Convert},
  };
  // Keywords are compared after unescaping, so "\set" is still the keyword Set.
  for (auto [word, tag] : kKeywords) {
    if (text == word) {
      token.kind.tag = tag;
      return token;
    }
  }
  token.kind = {Tag::Ident, std::move(text)};
  return token;
}

}  // namespace youjiyougo
