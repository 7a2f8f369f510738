/*
 * Turns rule source text into a list of rule items by recursive descent over the lexer's tokens,
 * looking at one token at a time in current_. Each top-level item is parsed with only its first
 * failure kept in error_. A failed item becomes an ErrorItem, and parsing resumes at the next
 * declaration keyword, semicolon or closing brace, so one bad item does not hide the items after
 * it. Phrase expressions nest choice (slash) over sequence over primary, and condition expressions
 * nest or over and over primary. Both kinds share depth_ to cap nesting, flatten children of the
 * same kind, and collapse one-part levels into the part itself.
 */
#include "youjiyougo/parser.h"

#include <algorithm>

#include "common/log/log.h"
#include "dravik_lint_core/lint_error.h"

namespace youjiyougo {

using Tag = TokenKind::Tag;
using dravik_lint_core::quote_debug;

namespace {

// Expected-token lists shown in "Unexpected token" errors when no alternative of a rule fits the
// current token.
constexpr std::string_view kItemStart = "Include, Set, Message, Enum, Class, Condition, or Phrase";
constexpr std::string_view kElementStart =
    "String, Ident, OpenParen, Head, Tail, Partial, or Complemental";
constexpr std::string_view kOperandStart =
    "String, Ident, OpenParen, LogicalNot, Partial, or Complemental";

// Keywords that open a definition, whether at top level or inside a Set; parse_definition maps
// each to its Definition kind.
bool is_definition_keyword(Tag t) {
  return t == Tag::Enum || t == Tag::Charset || t == Tag::Class || t == Tag::Condition ||
         t == Tag::Phrase || t == Tag::Message;
}

// Counts one level of expression nesting for as long as it lives.
class DepthGuard {
 public:
  // Because the destructor undoes the increment, every early return in a primary parser still
  // restores depth_.
  explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  // The check is made after incrementing, so the limit counts the level being entered.
  bool too_deep() const { return depth_ > kMaxExpressionDepth; }

 private:
  std::size_t& depth_;
};

// Appends `part` to `parts`, splicing in the children of a part of the same
// kind (so (a b) c is one sequence and a || (b || c) one alternation).
template <class Expr>
void splice_into(std::vector<Expr>& parts, Expr part, typename Expr::Kind kind) {
  // Children of `part` are already flattened when it is built, so splicing one level is enough: a
  // / (b / c) yields a single Choice of three.
  if (part.kind == kind) {
    for (auto& c : part.children) parts.push_back(std::move(c));
  } else {
    parts.push_back(std::move(part));
  }
}

// A single part stands for itself; more make a node of `kind`.
template <class Expr>
Expr build_level(std::vector<Expr> parts, typename Expr::Kind kind, SourceSpan span) {
  // Returning the lone part keeps its own kind and span, so a level never produces a one-child
  // Choice, Sequence, Or or And node.
  if (parts.size() == 1) return std::move(parts[0]);
  Expr node;
  node.kind = kind;
  node.span = span;
  node.children = std::move(parts);
  return node;
}

}  // namespace

std::string ParseError::display_text() const {
  // Lex errors carry the lexer's own message in first_; other errors quote the offending token and
  // the expected list.
  if (kind_ == Kind::Lex) return "Lex error: " + first_;
  return "Unexpected token: " + quote_debug(first_) + ", expected " + quote_debug(expected_);
}

// Splits text on every "{matched}" into Text and Matched parts without empty Text parts: "x
// {matched} y" gives Text "x ", Matched, Text " y"; "{matched}{matched}" gives two Matched parts;
// an empty string gives no parts.
MessageTemplate parse_message_template(const std::string& text) {
  static constexpr std::string_view kPlaceholder = "{matched}";
  MessageTemplate parts;
  std::size_t at = 0;
  while (true) {
    std::size_t k = text.find(kPlaceholder, at);
    if (k == std::string::npos) break;
    if (k > at) parts.push_back({TemplatePart::Kind::Text, text.substr(at, k - at)});
    parts.push_back({TemplatePart::Kind::Matched, {}});
    at = k + kPlaceholder.size();
  }
  // Whatever follows the last placeholder, or the whole text when there is none, becomes the final
  // Text part.
  if (at < text.size()) parts.push_back({TemplatePart::Kind::Text, text.substr(at)});
  return parts;
}

// Priming current_ here means every parse method can assume it holds the next unconsumed token.
Parser::Parser(std::string_view text) : lexer_(text) { current_ = lexer_.next_token(); }

void Parser::bump() { current_ = lexer_.next_token(); }

// Only the first failure is recorded, since later failures while unwinding follow from it; a lexer
// Error token is reported as a lex error instead of an unexpected token.
void Parser::fail(const std::string& expected) {
  if (error_) return;
  error_token_ = current_;
  if (current_.kind.tag == Tag::Error) {
    error_ = ParseError::lex(current_.kind.text);
  } else {
    error_ = ParseError::unexpected(token_text(current_), expected);
  }
}

bool Parser::expect(Tag tag) {
  if (current_.kind.tag == tag) {
    // One record per consumed token: the filter is asked before the token is
    // formatted, so a silenced parser pays one level check.
    static constexpr std::string_view kTarget = "youjiyougo_dsl::parser";
    if (kovo::log::enabled(kovo::log::Level::Debug, kTarget)) {
      kovo::log::event(kovo::log::Level::Debug, kTarget, "Eating " + token_text(current_));
    }
    bump();
    return true;
  }
  // A mismatch does not consume anything, leaving current_ on the offending token for recovery.
  fail(std::string(tag_name(tag)));
  return false;
}

// The span runs from the first token's start to the start of the next unconsumed token, so it
// includes the item's last token; line and column come from the first token.
SourceSpan Parser::span_from(const RuleToken& first) const {
  return SourceSpan{first.pos, current_.pos, first.line, first.column};
}

std::optional<std::string> Parser::take_name() {
  if (!at(Tag::Ident)) {
    fail("Identifier");
    return std::nullopt;
  }
  // Moving the text out is fine because bump() replaces current_ right after.
  std::string name = std::move(current_.kind.text);
  bump();
  return name;
}

std::optional<std::string> Parser::take_string() {
  if (!at(Tag::String)) {
    fail("String");
    return std::nullopt;
  }
  std::string s = std::move(current_.kind.text);
  bump();
  return s;
}

// The outer loop always either appends a parsed item or an ErrorItem, so the result holds one
// entry per attempted item.
std::vector<RuleItem> Parser::parse_items() {
  std::vector<RuleItem> items;
  while (!at(Tag::Eof)) {
    const std::size_t item_start = current_.pos;
    // Clearing the error before each item lets fail() record this item's first failure rather than
    // keeping the previous one.
    error_.reset();
    std::optional<RuleItem> item;
    // A lexer error token at the start of an item is recorded as a lex error and skipped instead
    // of being handed to parse_item.
    if (at(Tag::Error)) {
      error_ = ParseError::lex(current_.kind.text);
      bump();
      error_token_ = current_;
    } else {
      item = parse_item();
    }
    if (item && !failed()) {
      items.push_back(std::move(*item));
      continue;
    }
    // Resynchronise at the next declaration.
    while (true) {
      const Tag t = current_.kind.tag;
      // Stopping before a keyword or closing brace leaves that token to start the next attempt; a
      // semicolon is consumed because it ends the broken item.
      if (t == Tag::Include || t == Tag::Set || is_definition_keyword(t) || t == Tag::Convert ||
          t == Tag::CloseBrace || t == Tag::Eof) {
        break;
      }
      if (t == Tag::SemiColon) {
        bump();
        break;
      }
      bump();
    }
    // If recovery did not move, for example on a stray } at top level that is both the failure and
    // a stop token, one token is skipped so the loop cannot spin on it forever.
    if (current_.pos == item_start && !at(Tag::Eof)) bump();
    // The error item spans from the failing token to where recovery stopped.
    SourceSpan span{error_token_.pos, current_.pos, error_token_.line, error_token_.column};
    items.push_back(ErrorItem{std::move(*error_), span});
  }
  // The last item's error is cleared so none is left on the parser after a full pass.
  error_.reset();
  return items;
}

std::optional<RuleItem> Parser::parse_item() {
  switch (current_.kind.tag) {
    case Tag::Include:
      if (auto i = parse_include()) return RuleItem(std::move(*i));
      return std::nullopt;
    case Tag::Set:
      if (auto s = parse_set()) return RuleItem(std::move(*s));
      return std::nullopt;
    case Tag::Convert:
      if (auto c = parse_convert()) return RuleItem(std::move(*c));
      return std::nullopt;
    default:
      // Definitions are dispatched here after the fixed keywords; any other token cannot start an
      // item.
      if (is_definition_keyword(current_.kind.tag)) {
        if (auto d = parse_definition()) return RuleItem(std::move(*d));
        return std::nullopt;
      }
      fail(std::string(kItemStart));
      return std::nullopt;
  }
}

// Parses: include "path";
std::optional<IncludeItem> Parser::parse_include() {
  const RuleToken first = current_;
  bump();
  auto path = take_string();
  if (!path || !expect(Tag::SemiColon)) return std::nullopt;
  return IncludeItem{std::move(*path), span_from(first)};
}

// Parses: set ["name"] { [pub] definition ... }. Each definition goes to the public or private
// list according to its pub prefix.
std::optional<RuleSet> Parser::parse_set() {
  const RuleToken first = current_;
  bump();
  RuleSet set;
  if (at(Tag::String)) {
    set.name = std::move(current_.kind.text);
    bump();
  }
  if (!expect(Tag::OpenBrace)) return std::nullopt;
  // Reaching Eof inside the braces ends here because Eof is not a definition keyword, so an
  // unclosed set fails instead of looping.
  while (!at(Tag::CloseBrace)) {
    bool is_public = false;
    if (at(Tag::Pub)) {
      is_public = true;
      bump();
    }
    if (!is_definition_keyword(current_.kind.tag)) {
      fail(std::string(kItemStart));
      return std::nullopt;
    }
    auto def = parse_definition();
    if (!def) return std::nullopt;
    (is_public ? set.public_definitions : set.private_definitions).push_back(std::move(*def));
  }
  // Consumes the closing brace that ended the loop.
  bump();
  set.span = span_from(first);
  return set;
}

// Parses: convert { key: "value", ... } => feature = "value";
std::optional<ConvertItem> Parser::parse_convert() {
  const RuleToken first = current_;
  bump();
  auto conditions = parse_feature_constraints();
  if (!conditions || !expect(Tag::FatArrow)) return std::nullopt;
  auto feature = take_name();
  if (!feature || !expect(Tag::Equal)) return std::nullopt;
  auto value = take_string();
  if (!value || !expect(Tag::SemiColon)) return std::nullopt;
  return ConvertItem{std::move(*conditions), std::move(*feature), std::move(*value),
                     span_from(first)};
}

// Parses a bracketed list of strings, allowing [] and a trailing comma: ["a", "b",] gives two
// values.
std::optional<std::vector<std::string>> Parser::parse_string_list() {
  if (!expect(Tag::OpenBracket)) return std::nullopt;
  std::vector<std::string> values;
  if (at(Tag::CloseBracket)) {
    bump();
    return values;
  }
  while (true) {
    auto v = take_string();
    if (!v) return std::nullopt;
    values.push_back(std::move(*v));
    if (at(Tag::Comma)) {
      bump();
      // A comma directly followed by ] ends the list, which is what allows the trailing comma.
      if (at(Tag::CloseBracket)) break;
      continue;
    }
    if (at(Tag::CloseBracket)) break;
    fail("Comma or CloseBracket");
    return std::nullopt;
  }
  bump();
  return values;
}

// Parses { name: "value", ... } into a map; {} and a trailing comma are allowed.
std::optional<FeatureConstraints> Parser::parse_feature_constraints() {
  if (!expect(Tag::OpenBrace)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!at(Tag::CloseBrace)) {
    while (true) {
      auto key = take_name();
      if (!key || !expect(Tag::Colon)) return std::nullopt;
      auto value = take_string();
      if (!value) return std::nullopt;
      pairs.emplace_back(std::move(*key), std::move(*value));
      if (at(Tag::Comma)) {
        bump();
        if (at(Tag::CloseBrace)) break;
        continue;
      }
      if (at(Tag::CloseBrace)) break;
      fail("Comma or CloseBrace");
      return std::nullopt;
    }
  }
  // Consumes the closing brace reached either by the empty case or by a break in the loop.
  bump();
  FeatureConstraints map;
  for (auto& [k, v] : pairs) map[std::move(k)] = std::move(v);  // the last of equal keys wins
  return map;
}

// The caller must already be on a definition keyword; any keyword not listed falls to Message.
// Every form ends with a semicolon checked after its body.
std::optional<Definition> Parser::parse_definition() {
  const RuleToken first = current_;
  Definition def;
  switch (current_.kind.tag) {
    case Tag::Enum: def.kind = Definition::Kind::Enum; break;
    case Tag::Charset: def.kind = Definition::Kind::Charset; break;
    case Tag::Class: def.kind = Definition::Kind::Class; break;
    case Tag::Condition: def.kind = Definition::Kind::Condition; break;
    case Tag::Phrase: def.kind = Definition::Kind::Phrase; break;
    default: def.kind = Definition::Kind::Message; break;
  }
  bump();
  auto name = take_name();
  if (!name) return std::nullopt;
  def.name = std::move(*name);
  switch (def.kind) {
    case Definition::Kind::Enum: {
      auto values = parse_string_list();
      if (!values) return std::nullopt;
      def.values = std::move(*values);
      break;
    }
    case Definition::Kind::Charset: {
      auto chars = take_string();
      if (!chars) return std::nullopt;
      def.characters = std::move(*chars);
      break;
    }
    case Definition::Kind::Class: {
      auto c = parse_feature_constraints();
      if (!c) return std::nullopt;
      def.constraints = std::move(*c);
      break;
    }
    case Definition::Kind::Condition: {
      if (!expect(Tag::Colon)) return std::nullopt;
      // Conditions run until the semicolon, which is left for the common expect below.
      def.condition = parse_condition_expr(Tag::SemiColon);
      if (!def.condition) return std::nullopt;
      break;
    }
    case Definition::Kind::Phrase: {
      if (!expect(Tag::Colon)) return std::nullopt;
      def.phrase = parse_phrase_expr(Tag::SemiColon);
      if (!def.phrase) return std::nullopt;
      break;
    }
    case Definition::Kind::Message: {
      if (!expect(Tag::Colon)) return std::nullopt;
      // A message's phrase stops at the arrow, then takes -> "message" and an optional =>
      // "replacement", both split into template parts.
      def.phrase = parse_phrase_expr(Tag::Arrow);
      if (!def.phrase || !expect(Tag::Arrow)) return std::nullopt;
      auto message = take_string();
      if (!message) return std::nullopt;
      def.message = parse_message_template(*message);
      if (at(Tag::FatArrow)) {
        bump();
        auto replacement = take_string();
        if (!replacement) return std::nullopt;
        def.replacement = parse_message_template(*replacement);
      }
      break;
    }
  }
  if (!expect(Tag::SemiColon)) return std::nullopt;
  def.span = span_from(first);
  return def;
}

// ---- phrase expressions ----

std::optional<PhraseExpr> Parser::parse_phrase_expr(Tag terminator) {
  // The terminator is passed down only so sequences know where to stop; this level stops at the
  // first token after a sequence that is not a slash.
  const RuleToken first = current_;
  std::vector<PhraseExpr> alternatives;
  while (true) {
    auto seq = parse_phrase_sequence(terminator);
    if (!seq) return std::nullopt;
    splice_into(alternatives, std::move(*seq), PhraseExpr::Kind::Choice);
    if (!at(Tag::Slash)) break;
    bump();
  }
  return build_level(std::move(alternatives), PhraseExpr::Kind::Choice, span_from(first));
}

std::optional<PhraseExpr> Parser::parse_phrase_sequence(Tag terminator) {
  const RuleToken first = current_;
  std::vector<PhraseExpr> elements;
  do {
    auto e = parse_phrase_primary();
    if (!e) return std::nullopt;
    splice_into(elements, std::move(*e), PhraseExpr::Kind::Sequence);
  } while (!at(terminator) && !at(Tag::Slash));
  return build_level(std::move(elements), PhraseExpr::Kind::Sequence, span_from(first));
}

// Each primary, including nested prefixes and parentheses, adds one level to depth_, so deep input
// such as many opening parentheses fails cleanly instead of exhausting the stack.
std::optional<PhraseExpr> Parser::parse_phrase_primary() {
  DepthGuard guard(depth_);
  if (guard.too_deep()) {
    fail("expression nested at most " + std::to_string(kMaxExpressionDepth) + " levels deep");
    return std::nullopt;
  }
  const RuleToken first = current_;
  PhraseExpr node;
  switch (current_.kind.tag) {
    case Tag::Partial:
    case Tag::Complemental: {
      // Partial and Complemental apply to exactly one following primary, which may itself carry a
      // postfix or annotation.
      node.kind = at(Tag::Partial) ? PhraseExpr::Kind::Partial : PhraseExpr::Kind::Complemental;
      bump();
      auto inner = parse_phrase_primary();
      if (!inner) return std::nullopt;
      node.children.push_back(std::move(*inner));
      node.span = span_from(first);
      break;
    }
    case Tag::String:
    case Tag::Ident:
      node.kind = at(Tag::String) ? PhraseExpr::Kind::Literal : PhraseExpr::Kind::Name;
      node.text = std::move(current_.kind.text);
      bump();
      node.span = span_from(first);
      break;
    case Tag::Head:
    case Tag::Tail:
      node.kind = at(Tag::Head) ? PhraseExpr::Kind::Head : PhraseExpr::Kind::Tail;
      bump();
      node.span = span_from(first);
      break;
    case Tag::OpenParen: {
      bump();
      auto inner = parse_phrase_expr(Tag::CloseParen);
      if (!inner || !expect(Tag::CloseParen)) return std::nullopt;
      // Parentheses leave no node of their own; the inner expression is used directly and keeps
      // its own span.
      node = std::move(*inner);
      break;
    }
    default:
      fail(std::string(kElementStart));
      return std::nullopt;
  }
  // At most one postfix operator.
  if (at(Tag::Asterisk) || at(Tag::Plus) || at(Tag::Question)) {
    PhraseExpr rep;
    rep.kind = PhraseExpr::Kind::Repeat;
    // * gives min 0, + gives min 1, and ? gives min 0 with max 1; max stays unset for * and +.
    rep.min = at(Tag::Plus) ? 1 : 0;
    if (at(Tag::Question)) rep.max = 1;
    bump();
    rep.children.push_back(std::move(node));
    rep.span = span_from(first);
    // Returning here means a postfix and an annotation cannot both apply to one element: in
    // a*{...} the brace is then read as the next element and fails.
    return rep;
  }
  if (at(Tag::OpenBrace)) {
    auto attrs = parse_annotation();
    if (!attrs) return std::nullopt;
    PhraseExpr ann;
    ann.kind = PhraseExpr::Kind::Annotated;
    ann.attributes = std::move(*attrs);
    ann.children.push_back(std::move(node));
    ann.span = span_from(first);
    return ann;
  }
  return node;
}

// The caller must be on the opening brace. Each entry is rel.feature: "text" or rel.feature:
// rel.source, where rel is one of 親, 自 or 子; {} and a trailing comma are allowed.
std::optional<ConvertAttributes> Parser::parse_annotation() {
  bump();  // the opening brace
  auto relation = [&]() -> bool {
    if (!at(Tag::Ident)) {
      fail("Identifier");
      return false;
    }
    const std::string& r = current_.kind.text;
    if (r != "親" && r != "自" && r != "子") {
      fail("親, 自, or 子");
      return false;
    }
    bump();
    return expect(Tag::Dot);
  };
  std::vector<std::pair<std::string, ConvertValue>> entries;
  if (!at(Tag::CloseBrace)) {
    while (true) {
      if (!relation()) return std::nullopt;
      auto feature = take_name();
      if (!feature || !expect(Tag::Colon)) return std::nullopt;
      ConvertValue value;
      if (at(Tag::String)) {
        value.text = std::move(current_.kind.text);
        bump();
      } else if (at(Tag::Ident)) {
        if (!relation()) return std::nullopt;
        auto source = take_name();
        if (!source) return std::nullopt;
        // An identifier value must itself be a relation-qualified name and yields a Derived value
        // holding the source feature name.
        value = {ConvertValue::Kind::Derived, std::move(*source)};
      } else {
        fail("String");
        return std::nullopt;
      }
      entries.emplace_back(std::move(*feature), std::move(value));
      if (at(Tag::Comma)) {
        bump();
        if (at(Tag::CloseBrace)) break;
        continue;
      }
      if (at(Tag::CloseBrace)) break;
      fail("Comma or CloseBrace");
      return std::nullopt;
    }
  }
  bump();
  ConvertAttributes attrs;
  // Later entries for the same feature overwrite earlier ones.
  for (auto& [k, v] : entries) attrs[std::move(k)] = std::move(v);
  return attrs;
}

// ---- condition expressions ----

std::optional<ConditionExpr> Parser::parse_condition_expr(Tag terminator) {
  // Or binds loosest: a || b && c parses as Or(a, And(b, c)).
  const RuleToken first = current_;
  std::vector<ConditionExpr> terms;
  while (true) {
    auto t = parse_condition_and(terminator);
    if (!t) return std::nullopt;
    splice_into(terms, std::move(*t), ConditionExpr::Kind::Or);
    if (!at(Tag::LogicalOr)) break;
    bump();
  }
  return build_level(std::move(terms), ConditionExpr::Kind::Or, span_from(first));
}

std::optional<ConditionExpr> Parser::parse_condition_and(Tag terminator) {
  const RuleToken first = current_;
  std::vector<ConditionExpr> operands;
  while (true) {
    auto o = parse_condition_primary();
    if (!o) return std::nullopt;
    splice_into(operands, std::move(*o), ConditionExpr::Kind::And);
    if (!at(Tag::LogicalAnd)) break;
    bump();
  }
  return build_level(std::move(operands), ConditionExpr::Kind::And, span_from(first));
}

// Shares depth_ and its limit with phrase primaries.
std::optional<ConditionExpr> Parser::parse_condition_primary() {
  DepthGuard guard(depth_);
  if (guard.too_deep()) {
    fail("expression nested at most " + std::to_string(kMaxExpressionDepth) + " levels deep");
    return std::nullopt;
  }
  const RuleToken first = current_;
  ConditionExpr node;
  switch (current_.kind.tag) {
    case Tag::String:
    case Tag::Ident:
      node.kind = at(Tag::String) ? ConditionExpr::Kind::Literal : ConditionExpr::Kind::Name;
      node.text = std::move(current_.kind.text);
      bump();
      node.span = span_from(first);
      return node;
    case Tag::OpenParen: {
      bump();
      auto inner = parse_condition_expr(Tag::CloseParen);
      if (!inner || !expect(Tag::CloseParen)) return std::nullopt;
      // Parentheses add no node; the inner expression is returned as is.
      return inner;
    }
    case Tag::LogicalNot:
    case Tag::Partial:
    case Tag::Complemental: {
      // Each prefix applies to one primary only, so !a && b is And(Not(a), b).
      node.kind = at(Tag::LogicalNot) ? ConditionExpr::Kind::Not
                  : at(Tag::Partial)  ? ConditionExpr::Kind::Partial
                                      : ConditionExpr::Kind::Complemental;
      bump();
      auto inner = parse_condition_primary();
      if (!inner) return std::nullopt;
      node.children.push_back(std::move(*inner));
      node.span = span_from(first);
      return node;
    }
    default:
      fail(std::string(kOperandStart));
      return std::nullopt;
  }
}

// Runs one full parse of the text with a fresh parser and returns all items, including error
// items.
std::vector<RuleItem> parse_rule_source(std::string_view text) {
  Parser parser(text);
  return parser.parse_items();
}

}  // namespace youjiyougo
