/*
 * Provides the token-matching building blocks of patterns: error texts, a Class matcher that tests
 * a token's surface and feature values, debug text for arena-stored pattern nodes, and first-set
 * computation. Pattern nodes refer to one another by Id in a ParserArena. first_set_of looks each
 * node up, memoizes its result in a caller-supplied FirstSetCache, and delegates to
 * node_first_set. node_first_set in turn calls back into first_set_of for children, which lets
 * recursive name chains terminate.
 */
#include "youjiyougo/pattern.h"

#include "dravik_lint_core/lint_error.h"
#include "dravik_lint_core/lint_item.h"

namespace youjiyougo {

using dravik_lint_core::quote_debug;

std::string id_text(Id id) { return "Id { idx: " + std::to_string(id.idx) + " }"; }

std::string MatchError::display_text() const {
  switch (kind_) {
    case Kind::NotFound: return "Parser with ID " + id_text(id_) + " not found in arena";
    case Kind::Dummy: return "Dummy parser should be replaced by a real parser";
    case Kind::ModeWrapperNotFound: return "Mode wrapper parser with ID " + id_text(id_) + " not found";
    case Kind::InvalidConfiguration: return "Invalid parser configuration";
    case Kind::InvalidFeatureName: return "Invalid feature name: " + text_;
    case Kind::Other: break;
  }
  return "Other parse error: " + text_;
}

// Each valid feature name becomes an (index, value) condition. A single invalid name marks the
// whole class invalid, and the original map is kept only for debug text.
Class::Class(const FeatureConstraints& constraints) : source_(constraints) {
  for (const auto& [name, value] : constraints) {
    auto [valid, index] = dravik_lint_core::is_valid_feature_name(name);
    if (valid) {
      conditions_.emplace_back(index, value);
    } else {
      invalid_ = true;
    }
  }
}

std::string Class::debug_text() const {
  std::string out = "Class({";
  bool first = true;
  for (const auto& [k, v] : source_) {
    if (!first) out += ", ";
    first = false;
    out += quote_debug(k) + ": " + quote_debug(v);
  }
  return out + "})";
}

// Every condition must hold and the mode is ignored; an empty constraint map therefore matches any
// token. A feature index beyond the token's feature count counts as a mismatch.
bool Class::test(const dravik_shared::Token& token, Mode) const {
  if (invalid_) return false;
  for (const auto& [index, text] : conditions_) {
    if (index == dravik_lint_core::kSurfaceFeature) {
      if (token.surface_text() != text) return false;
    } else {
      if (index >= token.feature_count() || token.feature(index) != text) return false;
    }
  }
  return true;
}

// A match covers the whole surface, from 0 to its length as counted by count_chars.
std::optional<std::vector<CharSpan>> Class::find(const dravik_shared::Token& token, Mode mode) const {
  if (!test(token, mode)) return std::nullopt;
  return std::vector<CharSpan>{{0, dravik_lint_core::count_chars(token.surface_text())}};
}

MatcherDescription Class::describe() const {
  MatcherDescription d;
  d.is_class = true;
  d.conditions = conditions_;
  d.invalid = invalid_;
  return d;
}

namespace {

std::string id_list(const std::vector<Id>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += id_text(ids[i]);
  }
  return out + "]";
}

std::string_view mode_name(Mode m) {
  return m == Mode::Exact ? "Exact" : m == Mode::Partial ? "Partial" : "Complemental";
}

}  // namespace

std::string PatternParser::debug_text() const {
  switch (kind) {
    case NodeKind::Head: return "Head";
    case NodeKind::Tail: return "Tail";
    case NodeKind::Choice: return "Choice(" + id_list(children) + ")";
    case NodeKind::Sequence: return "Sequence(" + id_list(children) + ")";
    case NodeKind::Repeat:
      return "Repeat(" + std::to_string(min) + ", " +
             (max ? "Some(" + std::to_string(*max) + ")" : std::string("None")) + ", " +
             id_text(inner) + ")";
    case NodeKind::LogicalAnd: return "LogicalAnd(" + id_list(children) + ")";
    case NodeKind::LogicalNot: return "LogicalNot(" + id_text(inner) + ")";
    case NodeKind::ModeWrapper:
      return "ModeWrapper { parser: " + id_text(inner) + ", mode: " + std::string(mode_name(mode)) + " }";
    case NodeKind::ConvertLayer: {
      std::string out = "ConvertLayer { attributes: {";
      bool first = true;
      for (const auto& [k, v] : attributes) {
        if (!first) out += ", ";
        first = false;
        out += quote_debug(k) + ": " + (v.kind == ConvertValue::Kind::Literal ? "Literal(" : "Derived(") +
               quote_debug(v.text) + ")";
      }
      return out + "}, parser: " + id_text(inner) + " }";
    }
    case NodeKind::Symbol: return "Symbol(" + (matcher ? matcher->debug_text() : std::string()) + ")";
    case NodeKind::DummyParser: break;
  }
  return "DummyParser";
}

// FirstSet fields are set in the order literals, any_token, at_head, nullable; FirstSet{} is the
// same fallback used at the depth limit.
FirstSet node_first_set(const PatternParser& node, const ParserArena& arena, FirstSetCache& cache) {
  switch (node.kind) {
    case NodeKind::Head: return FirstSet{{}, false, true, true};
    case NodeKind::Tail: return FirstSet{{}, true, false, true};
    case NodeKind::Symbol: return node.matcher ? node.matcher->first_set() : FirstSet{};
    case NodeKind::Choice: {
      FirstSet out{{}, false, false, false};
      for (Id c : node.children) {
        FirstSet f = first_set_of(arena, cache, c);
        out.literals.insert(f.literals.begin(), f.literals.end());
        out.any_token |= f.any_token;
        out.at_head |= f.at_head;
        out.nullable |= f.nullable;
      }
      return out;
    }
    case NodeKind::Sequence: {
      // A sequence collects first sets while every earlier child is nullable: for Sequence(Head,
      // "x", y), Head adds at_head, "x" is not nullable, and y is never consulted.
      FirstSet out{{}, false, false, true};
      for (Id c : node.children) {
        if (!out.nullable) break;
        FirstSet f = first_set_of(arena, cache, c);
        out.literals.insert(f.literals.begin(), f.literals.end());
        out.any_token |= f.any_token;
        out.at_head |= f.at_head;
        out.nullable = f.nullable;
      }
      return out;
    }
    case NodeKind::Repeat: {
      FirstSet f = first_set_of(arena, cache, node.inner);
      // With min 0 the repeat can match nothing, so it is nullable whatever its inner node is.
      if (node.min == 0) f.nullable = true;
      return f;
    }
    case NodeKind::LogicalAnd:
      if (node.children.empty()) return FirstSet{{}, false, false, true};
      // Only the first conjunct is used for the first set.
      return first_set_of(arena, cache, node.children[0]);
    case NodeKind::ConvertLayer: return first_set_of(arena, cache, node.inner);
    case NodeKind::ModeWrapper:
    case NodeKind::LogicalNot:
    case NodeKind::DummyParser: break;
  }
  return FirstSet{};
}

FirstSet first_set_of(const ParserArena& arena, FirstSetCache& cache, Id id) {
  // Chains of names can be as long as the rule text; past this depth the
  // answer "may start anywhere" is still correct, only less selective.
  static constexpr int kMaxDepth = 512;
  thread_local int depth = 0;
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  if (depth >= kMaxDepth) return FirstSet{};
  // Storing a placeholder before recursing means a cycle that reaches this id again gets the
  // placeholder instead of recursing without end.
  cache[id] = FirstSet{};
  const PatternParser* node = arena.get(id);
  // An unknown id yields the fallback set and leaves the placeholder in the cache.
  if (node == nullptr) return FirstSet{};
  ++depth;
  FirstSet f = node_first_set(*node, arena, cache);
  --depth;
  cache[id] = f;
  return f;
}

}  // namespace youjiyougo
