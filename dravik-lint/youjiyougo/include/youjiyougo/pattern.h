// Pattern nodes of compiled rule text: a flat arena of nodes that name their
// children by Id, the one-token matchers (Enum literal sets and Class feature
// conditions), and the records that matching produces.
//
// Ownership: an arena holds shared handles of its nodes; a slot filled for a
// forward reference shares the node it stands for. Nodes never change after
// compilation except the lazily built search index of a large Enum.
// Thread safety: nodes and matchers are read-only and may be shared between
// threads; the lazy Enum index is built under one-time initialisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dravik_shared/token.h"
#include "youjiyougo/ast.h"

namespace youjiyougo {

struct Id {
  std::uint64_t idx = 0;
  std::uint32_t arena = 0;
  friend bool operator==(const Id&, const Id&) = default;
};

// "Id { idx: 7 }" (the arena number is not written).
std::string id_text(Id id);

enum class Mode : std::uint8_t { Exact = 0, Partial = 1, Complemental = 2 };

// (character start, character length) inside one token's surface.
using CharSpan = std::pair<std::size_t, std::size_t>;

struct FirstSet {
  std::set<std::string> literals;
  bool any_token = true;
  bool at_head = false;
  bool nullable = false;
  friend bool operator==(const FirstSet&, const FirstSet&) = default;
};

// A matcher's plain description: Enum literals, or Class conditions.
struct MatcherDescription {
  std::vector<std::string> literals;
  std::vector<std::pair<std::size_t, std::string>> conditions;
  bool invalid = false;
  bool is_class = false;
};

class TokenMatcher {
 public:
  virtual ~TokenMatcher() = default;
  virtual std::string debug_text() const = 0;
  virtual bool test(const dravik_shared::Token& token, Mode mode) const = 0;
  // Selected character spans of the surface; nullopt when none (never empty).
  virtual std::optional<std::vector<CharSpan>> find(const dravik_shared::Token& token,
                                                    Mode mode) const = 0;
  virtual FirstSet first_set() const = 0;
  virtual MatcherDescription describe() const = 0;
};

// A set of literal texts, judged against a token's surface.
class Enum : public TokenMatcher {
 public:
  enum class Kind { Single, List, Indexed };
  // Single for 1 text, List for 0 or 2..32, Indexed for 33 or more.
  explicit Enum(std::vector<std::string> texts);
  ~Enum() override;

  Kind kind() const { return kind_; }
  const std::vector<std::string>& literals() const { return texts_; }
  bool matches_whole(std::string_view text) const;
  bool test_surface(std::string_view surface, Mode mode) const;
  std::optional<std::vector<CharSpan>> find_surface(std::string_view surface, Mode mode) const;

  std::string debug_text() const override;
  bool test(const dravik_shared::Token& token, Mode mode) const override {
    return test_surface(token.surface_text(), mode);
  }
  std::optional<std::vector<CharSpan>> find(const dravik_shared::Token& token,
                                            Mode mode) const override {
    return find_surface(token.surface_text(), mode);
  }
  FirstSet first_set() const override;
  MatcherDescription describe() const override;

 private:
  struct Index;
  const Index& index() const;
  // Length in characters of the longest literal starting at chars[j]; 0 if none.
  std::size_t longest_at(const std::u32string& chars, std::size_t j) const;
  template <class F>
  void for_each_literal_at(const std::u32string& chars, std::size_t j, F&& f) const;
  bool greedy_cover(const std::u32string& chars) const;

  Kind kind_;
  std::vector<std::string> texts_;
  std::vector<std::u32string> chars_;  // decoded literals
  mutable std::once_flag index_once_;
  mutable std::unique_ptr<Index> index_;
};

// A set of feature conditions; invalid (never matching) when a name is not a
// feature name.
class Class : public TokenMatcher {
 public:
  explicit Class(const FeatureConstraints& constraints);

  bool invalid() const { return invalid_; }
  const std::vector<std::pair<std::size_t, std::string>>& conditions() const { return conditions_; }

  std::string debug_text() const override;
  bool test(const dravik_shared::Token& token, Mode mode) const override;
  std::optional<std::vector<CharSpan>> find(const dravik_shared::Token& token,
                                            Mode mode) const override;
  FirstSet first_set() const override { return FirstSet{}; }
  MatcherDescription describe() const override;

 private:
  std::vector<std::pair<std::size_t, std::string>> conditions_;
  FeatureConstraints source_;
  bool invalid_ = false;
};

struct MatchValue {
  enum class Kind { Empty, Indices, Index, Converted, Spans };
  Kind kind = Kind::Empty;
  std::vector<std::size_t> indices;                  // Indices, Converted
  std::size_t index = 0;                             // Index, Spans
  std::map<std::size_t, std::string> attributes;     // Converted
  std::vector<CharSpan> spans;                       // Spans
};
using SharedMatchValue = std::shared_ptr<const MatchValue>;

struct Capture {
  enum class Kind { None, Index, SharedValue };
  Kind kind = Kind::None;
  std::size_t index = 0;
  SharedMatchValue value;

  static Capture none() { return {}; }
  static Capture at(std::size_t i) { return {Kind::Index, i, nullptr}; }
  static Capture shared(SharedMatchValue v) { return {Kind::SharedValue, 0, std::move(v)}; }
};

struct ParseOutcome {
  Capture capture;
  std::size_t end = 0;
  bool matched = false;
};

class MatchError {
 public:
  enum class Kind { NotFound, Dummy, ModeWrapperNotFound, InvalidConfiguration, InvalidFeatureName, Other };
  static MatchError not_found(Id id) { return {Kind::NotFound, id, {}}; }
  static MatchError dummy() { return {Kind::Dummy, {}, {}}; }
  static MatchError mode_wrapper_not_found(Id id) { return {Kind::ModeWrapperNotFound, id, {}}; }
  static MatchError invalid_feature_name(std::string name) {
    return {Kind::InvalidFeatureName, {}, std::move(name)};
  }
  static MatchError other(std::string text) { return {Kind::Other, {}, std::move(text)}; }

  Kind kind() const { return kind_; }
  std::string display_text() const;

 private:
  MatchError(Kind k, Id id, std::string text) : kind_(k), id_(id), text_(std::move(text)) {}
  Kind kind_;
  Id id_;
  std::string text_;
};

enum class NodeKind : std::uint8_t {
  Head = 0, Tail = 1, Choice = 2, Sequence = 3, Repeat = 4, LogicalAnd = 5, LogicalNot = 6,
  ModeWrapper = 7, ConvertLayer = 8, Symbol = 9, DummyParser = 10
};

// One pattern node. Fields that a kind does not use stay empty.
struct PatternParser {
  NodeKind kind = NodeKind::DummyParser;
  std::vector<Id> children;              // Choice, Sequence, LogicalAnd
  Id inner;                              // Repeat, LogicalNot, ModeWrapper, ConvertLayer
  std::size_t min = 0;                   // Repeat
  std::optional<std::size_t> max;        // Repeat
  Mode mode = Mode::Exact;               // ModeWrapper
  ConvertAttributes attributes;          // ConvertLayer
  std::shared_ptr<const TokenMatcher> matcher;  // Symbol

  std::string debug_text() const;
};

struct ParserArena {
  std::vector<std::shared_ptr<const PatternParser>> nodes;
  std::uint32_t arena = 0;

  bool valid(Id id) const { return id.arena == arena && id.idx < nodes.size(); }
  const PatternParser* get(Id id) const { return valid(id) ? nodes[id.idx].get() : nullptr; }
};

struct IdHash {
  std::size_t operator()(const Id& id) const {
    return std::hash<std::uint64_t>()(id.idx * 0x9e3779b97f4a7c15ULL ^ id.arena);
  }
};
using FirstSetCache = std::unordered_map<Id, FirstSet, IdHash>;

// The node's own first set (children asked through first_set_of).
FirstSet node_first_set(const PatternParser& node, const ParserArena& arena, FirstSetCache& cache);
// Memoised; a node reached again through a cycle counts as starting anywhere.
FirstSet first_set_of(const ParserArena& arena, FirstSetCache& cache, Id id);

}  // namespace youjiyougo
