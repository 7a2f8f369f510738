// Evaluation of compiled pattern nodes over the tokens of one line: a
// memoising ordered-choice matcher (choices take the first alternative that
// matches, repetitions are greedy and never give tokens back), the preprocess
// step that merges matched runs of tokens, and the helpers that turn captures
// into text.
//
// Thread safety: an EvalContext belongs to one evaluation at a time; nodes
// and arenas are read-only and may be shared.
//
//   EvalContext ctx;
//   auto r = run_parser(tokens, arena, ctx, rule.pattern, 0);
//   if (!r.ok()) return r.error().display_text();
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <cstdint>
#include <vector>

#include "dravik_shared/token.h"
#include "youjiyougo/environment.h"
#include "youjiyougo/pattern.h"

namespace youjiyougo {

// Deepest nesting of node evaluations; a deeper evaluation is an error.
inline constexpr std::size_t kMaxMatchDepth = 1000;
// A level's frames are several times larger in sanitizer and debug builds
// than in a release build, so the depth bound alone held only for release
// frame sizes. An evaluation may also use at most half of the stack its
// thread has left below the outermost node, measured, whatever the build;
// on a thread that cannot tell its stack, this much.
inline constexpr std::size_t kFallbackMatchStackBytes = 256 * 1024;

struct MemoKey {
  std::uint64_t idx;
  std::uint32_t arena;
  std::size_t position;
  Mode mode;
  friend bool operator==(const MemoKey&, const MemoKey&) = default;
};
struct MemoKeyHash {
  std::size_t operator()(const MemoKey& k) const {
    // splitmix64 finaliser: the table masks the low bits, so every input bit
    // has to reach them.
    std::uint64_t h = k.idx ^ (static_cast<std::uint64_t>(k.position) << 32) ^
                      (static_cast<std::uint64_t>(k.mode) << 62) ^
                      (static_cast<std::uint64_t>(k.arena) << 20);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

// Open-addressing table of completed evaluations. clear() is O(1): entries
// carry the generation they were written in, so one line's evaluation does
// not pay for freeing and reallocating the previous line's entries.
class MemoTable {
 public:
  const ParseOutcome* find(const MemoKey& key) const;
  void insert(const MemoKey& key, const ParseOutcome& outcome);
  void clear();
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    MemoKey key{};
    ParseOutcome outcome;
    std::uint32_t generation = 0;
  };
  void grow();
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::uint32_t generation_ = 1;
};

struct EvalContext {
  MemoTable memo;
  Mode mode = Mode::Exact;
  bool convert = false;
  std::size_t depth = 0;
  // Lowest frame address the evaluation may reach (set while depth > 0).
  std::uintptr_t stack_floor = 0;
};

template <class T>
class MatchResult {
 public:
  MatchResult(T v) : v_(std::move(v)) {}
  MatchResult(MatchError e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const MatchError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, MatchError> v_;
};

using Tokens = std::vector<dravik_shared::Token>;

MatchResult<ParseOutcome> run_parser(const Tokens& tokens, const ParserArena& arena,
                                     EvalContext& ctx, Id id, std::size_t position);

struct MatchedText {
  std::string text;
  std::size_t char_start = 0;
  std::size_t char_count = 0;
};
std::optional<MatchedText> matched_text(const MatchValue& value, const Tokens& tokens);

std::string render_template(const MessageTemplate& parts, std::string_view matched);

// The value a capture stands for (None counts as Empty).
MatchValue capture_value(const Capture& capture);

// Which patterns of a list can start at a token: those whose first set
// allows any token (always), those filed under the token's surface, and at
// the first token those that can start at the line's head.
struct RuleIndex {
  std::vector<std::size_t> always_rules;
  std::vector<std::size_t> head_rules;
  std::unordered_map<std::string, std::vector<std::size_t>> literal_rules;

  // The candidates at position i, in increasing pattern order without repeats.
  void candidates(const Tokens& tokens, std::size_t i, std::vector<std::size_t>& out) const;
};
RuleIndex build_pattern_index(const ParserArena& arena, const std::vector<Id>& patterns);

std::optional<dravik_shared::Token> merge_tokens(const MatchValue& value, const Tokens& tokens);
dravik_shared::Token apply_convert_rules(const std::vector<CompiledConvert>& converts,
                                         dravik_shared::Token token);
// With an index, only the patterns that can start at a token are evaluated
// there (the result is the same: the others cannot match).
MatchResult<Tokens> run_preprocess(const std::vector<Id>& patterns, const Tokens& tokens,
                                   const ParserArena& arena, EvalContext& ctx,
                                   const std::vector<CompiledConvert>& converts,
                                   const RuleIndex* index = nullptr);

// Nodes that can reach themselves at the same position without consuming a
// token (left recursion), which would evaluate forever; one Id per cycle.
std::vector<Id> find_left_recursion(const ParserArena& arena);

}  // namespace youjiyougo
