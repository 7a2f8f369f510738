// Compiled rule sets: the in-memory form of a "YYSF" version 1 blob (the
// built-in usage rules, compiled ahead of time) with the analyses made once
// at load time, the indexes that name the messages that can start at a
// token, and the process-wide pair of built-in rule sets.
//
// Ownership: a CompiledRuleSet owns its nodes, texts and indexes (strings are
// copied out of the blob, so the blob may be released after decoding).
// Thread safety: a decoded rule set is read-only and may be shared between
// threads; its lazy parts (word symbol indexes, the KEIHYO view) are built
// under one-time initialisation.
//
//   auto decoded = decode_compiled_rules(blob_bytes, /*preprocess=*/false);
//   if (!decoded.ok()) return decoded.error();          // one fixed text
//   const RuleIndex& idx = decoded.value()->rule_index;
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace youjiyougo_prebuilt {

inline constexpr std::uint32_t kNoMessage = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

// Selector 9 is the surface; 0..8 index the analyser's feature list.
inline constexpr std::uint32_t kSurfaceSelector = 9;

enum class NodeKind : std::uint8_t {
  LineStart, LineEnd, Choice, Sequence, Repeat, LogicalAnd, LogicalNot, ModeWrapper, ConvertLayer,
  ClassSymbol, WordSymbol, BosSymbol, EosSymbol
};

enum class MatchMode : std::uint8_t { Exact = 0, Contains = 1, NotCovered = 2 };

struct ConvertAttribute {
  std::uint32_t target = 0;
  bool derived = false;      // value taken from feature `source` of the merged token
  std::uint32_t source = 0;
  std::string literal;
};

struct WordSymbolIndex {
  std::vector<char32_t> single_chars;  // sorted, duplicates kept
  std::unordered_map<char32_t, std::vector<std::uint32_t>> by_first_char;
  bool has_empty_word = false;
  // The words of two or more characters, decoded once (empty for the others).
  std::vector<std::u32string> decoded;
};

struct LazyWordIndex {
  std::once_flag once;
  std::unique_ptr<WordSymbolIndex> index;
};

struct Node {
  NodeKind kind = NodeKind::LineStart;
  std::vector<std::uint32_t> children;  // Choice, Sequence, LogicalAnd
  std::uint32_t child = 0;              // Repeat, LogicalNot, ModeWrapper, ConvertLayer
  std::uint32_t min = 0;                // Repeat
  std::optional<std::uint32_t> max;     // Repeat
  MatchMode mode = MatchMode::Exact;    // ModeWrapper
  std::vector<ConvertAttribute> attributes;  // ConvertLayer
  bool relation = false;                                       // ClassSymbol
  std::vector<std::pair<std::uint32_t, std::string>> conditions;  // ClassSymbol
  std::vector<std::string> words;       // WordSymbol, stored order
  std::vector<std::uint32_t> sorted;    // WordSymbol with >= 5 words: positions by bytes
  std::shared_ptr<LazyWordIndex> lazy;  // WordSymbol

  bool is_symbol() const { return kind >= NodeKind::ClassSymbol; }
};

struct MessagePart {
  bool matched = false;  // the matched text; otherwise `text`
  std::string text;
};

struct CandidateSummary {
  bool unconstrained = false;
  bool line_start = false;
  std::vector<std::string> words;
};

struct LinearStep {
  enum class Kind : std::uint8_t { Repeat, LineStart, LineEnd, Single };
  Kind kind = Kind::Single;
  std::uint32_t node = 0;
  MatchMode mode = MatchMode::Exact;
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
};

struct LinearPattern {
  std::vector<LinearStep> steps;
  bool capture_by_steps = true;
  bool first_step_covered = false;
};

struct FastMessage {
  enum class Kind : std::uint8_t { SingleSymbol = 0, SymbolConjunction = 1, LeadingNegation = 2,
                                   BracketBalance = 3, None = 4 };
  Kind kind = Kind::None;
  std::uint32_t symbol = 0;  // SingleSymbol, LeadingNegation
  MatchMode mode = MatchMode::Exact;
  bool words_all_in_symbol = false;
  std::vector<std::uint32_t> symbols;  // SymbolConjunction
  bool skip_quotes = false;            // BracketBalance
  std::string open, close;
};

struct CompiledMessage {
  std::string name;
  std::uint32_t pattern = 0;
  std::vector<MessagePart> parts;
  std::optional<std::vector<MessagePart>> replacement;
  CandidateSummary summary;
  FastMessage fast;
  std::optional<LinearPattern> linear;  // only for FastMessage::Kind::None
};

struct CompiledPhrase {
  std::uint32_t pattern = 0;
  CandidateSummary summary;
  std::optional<LinearPattern> linear;
};

struct CompiledConvert {
  std::vector<std::pair<std::uint32_t, std::string>> conditions;
  std::uint32_t target = 0;
  std::shared_ptr<const std::string> value;
};

using IdList = std::vector<std::uint32_t>;
// Looked up by string_view, so a token's surface is not copied per lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using TextMap = std::unordered_map<std::string, IdList, TextHash, std::equal_to<>>;

struct RuleIndex {
  IdList always;
  TextMap surface;
  std::vector<std::pair<std::uint32_t, TextMap>> feature;  // by selector, ascending
  IdList start;
};

struct PhraseCandidateIndex {
  TextMap surface;
  std::vector<std::pair<std::uint32_t, TextMap>> feature;
  IdList first_position;
};

struct ConvertTrie {
  struct TrieNode {
    std::optional<std::uint32_t> convert;
    std::vector<std::pair<std::uint32_t, std::unordered_map<std::string, std::uint32_t>>> groups;
  };
  std::vector<TrieNode> nodes;
};

struct KeihyoView {
  RuleIndex index;
  std::vector<std::uint32_t> selection_order;  // kNoMessage for unselected messages
};

struct CompiledRuleSet {
  std::vector<Node> nodes;
  std::vector<CompiledMessage> messages;
  std::vector<CompiledPhrase> phrases;
  std::vector<CompiledConvert> converts;
  ConvertTrie convert_trie;
  RuleIndex rule_index;
  std::vector<std::uint32_t> keihyo_selection;
  PhraseCandidateIndex phrase_index;
  std::vector<bool> memo;                            // per node
  std::vector<std::optional<std::uint32_t>> slots;   // per node: symbol cache slot
  std::uint32_t slot_count = 0;

  mutable std::once_flag keihyo_once;
  mutable std::unique_ptr<KeihyoView> keihyo;
};

template <class T>
class Decoded {
 public:
  Decoded(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Decoded(std::string e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

// Decodes and analyses one blob. `preprocess` selects the preprocess rules'
// checks (an empty KEIHYO selection is accepted, phrases must be indexable).
Decoded<std::shared_ptr<const CompiledRuleSet>> decode_compiled_rules(std::span<const std::uint8_t> blob,
                                                                     bool preprocess);

// The KEIHYO view of a main rule set, built on first use.
const KeihyoView& keihyo_view(const CompiledRuleSet& rules);
// The character index of a WordSymbol node, built on first use.
// REQUIRES: node.kind == NodeKind::WordSymbol
const WordSymbolIndex& word_symbol_index(const Node& node);

// Builds a RuleIndex over the given message numbers, in their order.
RuleIndex build_rule_index(const CompiledRuleSet& rules, const IdList& messages);

struct BuiltinRuleSets {
  std::shared_ptr<const CompiledRuleSet> main;
  std::shared_ptr<const CompiledRuleSet> preprocess;
};

// The process-wide pair decoded from the embedded blobs (decoded once; a
// failure is final and every later call returns the same text).
Decoded<std::shared_ptr<const BuiltinRuleSets>> builtin_rule_sets();

// The embedded blobs themselves.
std::span<const std::uint8_t> embedded_main_blob();
std::span<const std::uint8_t> embedded_preprocess_blob();

}  // namespace youjiyougo_prebuilt
