// Parse trees of the youjiyougo rule language: items, definitions, phrase and
// condition expressions, with the place in the text where each stands.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace youjiyougo {

struct SourceSpan {
  std::size_t start = 0;   // byte offset of the first token
  std::size_t end = 0;     // byte offset of the token after the construct
  std::size_t line = 1;
  std::size_t column = 1;  // in characters
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

class ParseError {
 public:
  enum class Kind { Lex, UnexpectedToken };
  static ParseError lex(std::string message) { return {Kind::Lex, std::move(message), {}}; }
  static ParseError unexpected(std::string found, std::string expected) {
    return {Kind::UnexpectedToken, std::move(found), std::move(expected)};
  }
  Kind kind() const { return kind_; }
  // Lex: the message. UnexpectedToken: the found token's text form.
  const std::string& first() const { return first_; }
  const std::string& expected() const { return expected_; }
  // "Lex error: …" or "Unexpected token: \"…\", expected \"…\"".
  std::string display_text() const;

 private:
  ParseError(Kind k, std::string a, std::string b)
      : kind_(k), first_(std::move(a)), expected_(std::move(b)) {}
  Kind kind_;
  std::string first_;
  std::string expected_;
};

// Feature name -> required value, in byte order of the names.
using FeatureConstraints = std::map<std::string, std::string>;

struct ConvertValue {
  enum class Kind { Literal, Derived };
  Kind kind = Kind::Literal;
  std::string text;  // the literal text, or the feature whose value is taken
  friend bool operator==(const ConvertValue&, const ConvertValue&) = default;
};

using ConvertAttributes = std::map<std::string, ConvertValue>;

struct PhraseExpr {
  enum class Kind { Literal, Name, Head, Tail, Repeat, Partial, Complemental, Sequence, Choice, Annotated };
  Kind kind = Kind::Literal;
  SourceSpan span;
  std::string text;                 // Literal text or Name
  std::size_t min = 0;              // Repeat
  std::optional<std::size_t> max;   // Repeat
  std::vector<PhraseExpr> children; // inner node(s)
  ConvertAttributes attributes;     // Annotated
};

struct ConditionExpr {
  enum class Kind { Literal, Name, Not, And, Or, Partial, Complemental };
  Kind kind = Kind::Literal;
  SourceSpan span;
  std::string text;
  std::vector<ConditionExpr> children;
};

struct TemplatePart {
  enum class Kind { Text, Matched };
  Kind kind = Kind::Text;
  std::string text;
  friend bool operator==(const TemplatePart&, const TemplatePart&) = default;
};
using MessageTemplate = std::vector<TemplatePart>;

// Splits at every "{matched}".
MessageTemplate parse_message_template(const std::string& text);

struct Definition {
  enum class Kind { Enum, Charset, Class, Condition, Phrase, Message };
  Kind kind = Kind::Enum;
  std::string name;
  SourceSpan span;
  std::vector<std::string> values;       // Enum
  std::string characters;                // Charset
  FeatureConstraints constraints;        // Class
  std::optional<ConditionExpr> condition;
  std::optional<PhraseExpr> phrase;      // Phrase, Message
  MessageTemplate message;               // Message
  std::optional<MessageTemplate> replacement;
};

struct RuleSet {
  std::optional<std::string> name;
  std::vector<Definition> private_definitions;
  std::vector<Definition> public_definitions;
  SourceSpan span;
};

struct ConvertItem {
  FeatureConstraints conditions;
  std::string feature;
  std::string value;
  SourceSpan span;
};

struct IncludeItem {
  std::string path;
  SourceSpan span;
};

struct ErrorItem {
  ParseError error;
  SourceSpan span;
};

using RuleItem = std::variant<Definition, ConvertItem, IncludeItem, RuleSet, ErrorItem>;

}  // namespace youjiyougo
