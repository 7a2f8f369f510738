// Compilation of definitions, phrase and condition expressions into pattern
// nodes. Equal literal texts and equal class constraint maps share one node.
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "dravik_lint_core/lint_item.h"
#include "youjiyougo/environment.h"

namespace youjiyougo {

namespace {

// Extended grapheme clusters of the text, in order.
std::vector<std::string> grapheme_clusters(const std::string& text) {
  // Used for charset definitions, where each cluster becomes one alternative of the set.
  std::vector<std::string> out;
  // Empty text gives no clusters, which compile_definition reports as an error.
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator, each code point is one piece; moveIndex32 steps over a surrogate
  // pair as one code point.
  if (U_FAILURE(status) || !it) {  // fall back to one cluster per code point
    for (int32_t i = 0; i < u.length();) {
      int32_t next = u.moveIndex32(i, 1);
      std::string s;
      u.tempSubStringBetween(i, next).toUTF8String(s);
      out.push_back(std::move(s));
      i = next;
    }
    return out;
  }
  it->setText(u);
  // Each pair of consecutive boundaries gives one cluster, so a kana followed by a combining
  // voiced mark stays one piece even though it is two code points.
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string s;
    u.tempSubStringBetween(start, end).toUTF8String(s);
    out.push_back(std::move(s));
  }
  return out;
}

PatternParser symbol(std::shared_ptr<const TokenMatcher> matcher) {
  PatternParser p;
  p.kind = NodeKind::Symbol;
  p.matcher = std::move(matcher);
  return p;
}

}  // namespace

// Literal nodes are deduplicated across definitions, phrases and conditions: the same text always
// returns the Id that was appended first.
Id Environment::literal_node(const std::string& text) {
  if (auto it = literals_.find(text); it != literals_.end()) return it->second;
  Id id = append(symbol(std::make_shared<Enum>(std::vector<std::string>{text})));
  literals_.emplace(text, id);
  return id;
}

std::optional<Id> Environment::compile_definition(const Definition& def) {
  switch (def.kind) {
    case Definition::Kind::Enum:
      // A one-value enum reuses the shared literal node. Larger enums get a fresh node each time.
      if (def.values.size() == 1) return literal_node(def.values[0]);
      return append(symbol(std::make_shared<Enum>(def.values)));
    case Definition::Kind::Charset: {
      std::vector<std::string> clusters = grapheme_clusters(def.characters);
      // A one-cluster charset is the same as a literal, so it shares that node.
      if (clusters.size() == 1) return literal_node(clusters[0]);
      // The error is recorded, but an empty Enum node is still appended so the caller gets an Id.
      if (clusters.empty()) add_error("charset literal must not be empty", def.span);
      return append(symbol(std::make_shared<Enum>(std::move(clusters))));
    }
    case Definition::Kind::Class: {
      // Equal constraint maps share one Class node.
      if (auto it = classes_.find(def.constraints); it != classes_.end()) return it->second;
      Id id = append(symbol(std::make_shared<Class>(def.constraints)));
      classes_.emplace(def.constraints, id);
      return id;
    }
    case Definition::Kind::Condition:
      return compile_condition(*def.condition);
    case Definition::Kind::Phrase: {
      Id id = compile_phrase(*def.phrase);
      // phrases_ records every named phrase in order; the compiler uses this list as the
      // preprocess phrases.
      phrases_.push_back(id);
      return id;
    }
    case Definition::Kind::Message: {
      Id pattern = compile_phrase(*def.phrase);
      MessageRule rule{def.name, def.message, def.replacement, pattern};
      // Messages are keyed by the global and local scope plus the name. Redefining one in the same
      // scope replaces the earlier rule where it stands, keeping its position. Message definitions
      // yield no Id, so nothing can refer to them.
      auto key = std::make_pair(std::make_pair(scope_.global, scope_.local), def.name);
      if (auto it = message_index_.find(key); it != message_index_.end()) {
        messages_[it->second] = std::move(rule);
      } else {
        message_index_.emplace(key, messages_.size());
        messages_.push_back(std::move(rule));
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void Environment::compile_convert(const ConvertItem& item) {
  // A convert with no conditions records an error and adds nothing.
  if (item.conditions.empty()) {
    add_error("convert must have at least one condition", item.span);
    return;
  }
  CompiledConvert conv;
  bool failed = false;
  // Every condition is checked before giving up, so each unknown feature name gets its own error.
  for (const auto& [name, value] : item.conditions) {
    auto [valid, index] = dravik_lint_core::is_valid_feature_name(name);
    if (!valid) {
      add_error("Unknown feature in convert condition: " + name, item.span);
      failed = true;
      continue;
    }
    conv.conditions.emplace_back(index, value);
  }
  // The output feature is not checked when any condition failed.
  if (failed) return;
  auto [valid, index] = dravik_lint_core::is_valid_feature_name(item.feature);
  if (!valid) {
    add_error("Unknown feature in convert output: " + item.feature, item.span);
    return;
  }
  conv.feature = index;
  conv.value = item.value;
  converts_.push_back(std::move(conv));
}

Id Environment::compile_phrase(const PhraseExpr& expr) {
  PatternParser node;
  switch (expr.kind) {
    // Literals and names return existing Ids and append nothing.
    case PhraseExpr::Kind::Literal: return literal_node(expr.text);
    case PhraseExpr::Kind::Name:
      // A name that lookup does not find is passed to reference along with its span.
      if (auto id = lookup(expr.text)) return *id;
      return reference(expr.text, expr.span);
    // Head and Tail nodes have no children or inner node.
    case PhraseExpr::Kind::Head: node.kind = NodeKind::Head; break;
    case PhraseExpr::Kind::Tail: node.kind = NodeKind::Tail; break;
    case PhraseExpr::Kind::Repeat:
      node.kind = NodeKind::Repeat;
      node.min = expr.min;
      node.max = expr.max;
      // Children are compiled, and so appended, before the node that holds them.
      node.inner = compile_phrase(expr.children[0]);
      break;
    case PhraseExpr::Kind::Partial:
    case PhraseExpr::Kind::Complemental:
      node.kind = NodeKind::ModeWrapper;
      node.mode = expr.kind == PhraseExpr::Kind::Partial ? Mode::Partial : Mode::Complemental;
      node.inner = compile_phrase(expr.children[0]);
      break;
    case PhraseExpr::Kind::Sequence:
    case PhraseExpr::Kind::Choice:
      node.kind = expr.kind == PhraseExpr::Kind::Sequence ? NodeKind::Sequence : NodeKind::Choice;
      for (const PhraseExpr& c : expr.children) node.children.push_back(compile_phrase(c));
      break;
    case PhraseExpr::Kind::Annotated:
      node.kind = NodeKind::ConvertLayer;
      node.attributes = expr.attributes;
      node.inner = compile_phrase(expr.children[0]);
      break;
  }
  return append(std::move(node));
}

Id Environment::compile_condition(const ConditionExpr& expr) {
  PatternParser node;
  switch (expr.kind) {
    case ConditionExpr::Kind::Literal: return literal_node(expr.text);
    case ConditionExpr::Kind::Name:
      if (auto id = lookup(expr.text)) return *id;
      return reference(expr.text, expr.span);
    case ConditionExpr::Kind::Not:
      node.kind = NodeKind::LogicalNot;
      node.inner = compile_condition(expr.children[0]);
      break;
    case ConditionExpr::Kind::And:
    case ConditionExpr::Kind::Or:
      // Or compiles to the same Choice node kind as a phrase choice, and And to LogicalAnd.
      node.kind = expr.kind == ConditionExpr::Kind::And ? NodeKind::LogicalAnd : NodeKind::Choice;
      for (const ConditionExpr& c : expr.children) node.children.push_back(compile_condition(c));
      break;
    case ConditionExpr::Kind::Partial:
    case ConditionExpr::Kind::Complemental: {
      // A Partial or Complemental nested inside another records an error. A default node is
      // appended so the caller still gets an Id.
      if (!partial_allowed_) {
        add_error("Cannot contain more than one partial symbol", expr.span);
        return append(PatternParser{});
      }
      // The flag is cleared only while the inner condition compiles and is set again afterwards,
      // so sibling conditions may each hold one partial. Phrase wrappers do not consult it.
      partial_allowed_ = false;
      Id inner = compile_condition(expr.children[0]);
      partial_allowed_ = true;
      node.kind = NodeKind::ModeWrapper;
      node.mode = expr.kind == ConditionExpr::Kind::Partial ? Mode::Partial : Mode::Complemental;
      node.inner = inner;
      break;
    }
  }
  return append(std::move(node));
}

}  // namespace youjiyougo
