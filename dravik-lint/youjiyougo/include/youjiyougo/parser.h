// Parser of the youjiyougo rule language. Never fails as a whole: a syntax
// error becomes an ErrorItem, the parser resynchronises at the next
// declaration and goes on, so one pass reports every independent error.
// Expression nesting (parentheses, prefix operators) is bounded.
//
// Thread safety: a Parser is used by one thread; parse_rule_source is a pure
// function.
//
//   std::vector<RuleItem> items = parse_rule_source(text);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "youjiyougo/ast.h"
#include "youjiyougo/lexer.h"

namespace youjiyougo {

// Deepest nesting of parentheses and prefix operators an expression may have.
inline constexpr std::size_t kMaxExpressionDepth = 200;

class Parser {
 public:
  explicit Parser(std::string_view text);

  std::vector<RuleItem> parse_items();

  // Building blocks, exposed for tests. Each returns nullopt after recording
  // the first error (see error()).
  std::optional<PhraseExpr> parse_phrase_expr(TokenKind::Tag terminator);
  std::optional<ConditionExpr> parse_condition_expr(TokenKind::Tag terminator);
  const std::optional<ParseError>& error() const { return error_; }
  const RuleToken& current() const { return current_; }

 private:
  void bump();
  bool at(TokenKind::Tag tag) const { return current_.kind.tag == tag; }
  bool expect(TokenKind::Tag tag);
  void fail(const std::string& expected);
  bool failed() const { return error_.has_value(); }
  SourceSpan span_from(const RuleToken& first) const;

  std::optional<RuleItem> parse_item();
  std::optional<Definition> parse_definition();
  std::optional<RuleSet> parse_set();
  std::optional<ConvertItem> parse_convert();
  std::optional<IncludeItem> parse_include();
  std::optional<std::string> take_name();
  std::optional<std::string> take_string();
  std::optional<FeatureConstraints> parse_feature_constraints();
  std::optional<std::vector<std::string>> parse_string_list();

  std::optional<PhraseExpr> parse_phrase_sequence(TokenKind::Tag terminator);
  std::optional<PhraseExpr> parse_phrase_primary();
  std::optional<ConvertAttributes> parse_annotation();
  std::optional<ConditionExpr> parse_condition_and(TokenKind::Tag terminator);
  std::optional<ConditionExpr> parse_condition_primary();

  Lexer lexer_;
  RuleToken current_;
  std::optional<ParseError> error_;
  RuleToken error_token_;  // where error_ was found
  std::size_t depth_ = 0;
};

std::vector<RuleItem> parse_rule_source(std::string_view text);

}  // namespace youjiyougo
