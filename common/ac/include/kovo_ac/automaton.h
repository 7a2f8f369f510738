// A character-wise double-array Aho-Corasick automaton.
//
// Patterns are UTF-8 texts handled as sequences of Unicode scalar values: the
// automaton's alphabet is the set of characters that occur in the patterns,
// so one transition is taken per character, not per byte. Each pattern
// carries a 32-bit value chosen by the caller (usually its pattern id).
//
// Two match kinds, fixed at build time:
//   Standard         every occurrence of every pattern, overlapping and nested
//                    ones included, reported in order of end position; at one
//                    end position the longer pattern comes first.
//   LeftmostLongest  non-overlapping occurrences from left to right: the
//                    leftmost start wins, at that start the longest pattern,
//                    and the search resumes after its end.
// Positions are reported both as byte offsets and as character offsets into
// the searched text (end exclusive). Bytes of the searched text that are not
// valid UTF-8 count as one character each and match nothing.
//
// Ownership: an Automaton owns its tables; it is movable, not copyable.
// Thread safety: const methods may be called from any number of threads at
// once; the automaton never changes after build().
//
//   std::vector<kovo::ac::Pattern> pats = {{"ユーザ", 0}, {"ユーザー", 1}};
//   auto built = kovo::ac::Automaton::build(pats, kovo::ac::MatchKind::Standard);
//   if (!built.ok()) return built.error().text();
//   built.value().for_each_match(line, [&](const kovo::ac::Match& m) {
//     use(m.value, m.start, m.end);
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result/result.h"

namespace kovo::ac {

enum class MatchKind { Standard, LeftmostLongest };

struct Pattern {
  std::string_view text;
  std::uint32_t value = 0;
};

struct Match {
  std::uint32_t value = 0;
  // Byte offsets into the searched text, end exclusive.
  std::size_t start = 0;
  std::size_t end = 0;
  // Character (Unicode scalar value) offsets into the searched text.
  std::size_t char_start = 0;
  std::size_t char_end = 0;

  friend bool operator==(const Match&, const Match&) = default;
};

// Limits that keep a build bounded; the defaults suit every built-in list and
// every document-sized pattern set. Tests lower them to reach the errors.
struct BuildLimits {
  std::size_t max_patterns = std::size_t{1} << 24;
  std::size_t max_states = std::size_t{1} << 27;
};

class BuildError {
 public:
  enum class Kind { EmptyPattern, InvalidUtf8, DuplicatePattern, TooManyPatterns, TooManyStates };

  BuildError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  // Names the offending pattern or quantity and, for a limit, the limit.
  const std::string& text() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

class Automaton;
using BuildResult = kovo::Result<Automaton, BuildError>;

class Automaton {
 public:
  Automaton(Automaton&&) noexcept = default;
  Automaton& operator=(Automaton&&) noexcept = default;
  Automaton(const Automaton&) = delete;
  Automaton& operator=(const Automaton&) = delete;
  ~Automaton() = default;

  // Builds over `patterns`. Fails on an empty text, a text that is not valid
  // UTF-8, a text given twice, or a pattern set beyond `limits`.
  static BuildResult build(std::span<const Pattern> patterns, MatchKind kind,
                           const BuildLimits& limits = {});
  // Convenience: pattern i carries the value i.
  static BuildResult build(std::span<const std::string_view> texts, MatchKind kind,
                           const BuildLimits& limits = {});

  MatchKind kind() const { return kind_; }
  std::size_t pattern_count() const { return patterns_.size(); }
  std::size_t state_count() const { return base_.size(); }
  // Bytes held by the tables (for benchmarks and cache accounting).
  std::size_t memory_bytes() const;

  // Calls `on_match(const Match&)` for every match of the automaton's kind, in
  // the order described above. `on_match` must not throw.
  template <class F>
  void for_each_match(std::string_view text, F&& on_match) const {
    using Fn = std::remove_reference_t<F>;
    search(text, &on_match, [](void* ctx, const Match& m) { (*static_cast<Fn*>(ctx))(m); });
  }

  std::vector<Match> find_all(std::string_view text) const;

 private:
  struct PatternInfo {
    std::uint32_t value;
    std::uint32_t byte_len;
    std::uint32_t char_len;
  };
  using Sink = void (*)(void*, const Match&);

  Automaton() = default;
  void search(std::string_view text, void* ctx, Sink sink) const;
  void search_standard(std::string_view text, void* ctx, Sink sink) const;
  void search_leftmost_longest(std::string_view text, void* ctx, Sink sink) const;
  std::uint32_t code_of(char32_t c) const;
  std::int32_t step(std::int32_t state, std::uint32_t code) const;
  std::int32_t advance(std::int32_t state, std::uint32_t code) const;

  MatchKind kind_ = MatchKind::Standard;
  // Character -> alphabet code (0 = not in any pattern), two levels deep:
  // block_of_[c >> 8] picks a 256-entry block of codes_.
  std::vector<std::uint16_t> block_of_;
  std::vector<std::uint32_t> codes_;
  // Double array: child of s by code c is base_[s] + c when check_[base_[s] + c] == s.
  std::vector<std::int32_t> base_;
  std::vector<std::int32_t> check_;
  std::vector<std::int32_t> fail_;
  // Pattern ending exactly at the state (-1: none), and the next state down
  // the failure chain that ends a pattern (-1: none).
  std::vector<std::int32_t> output_;
  std::vector<std::int32_t> output_link_;
  std::vector<std::uint32_t> depth_;  // characters from the root
  std::vector<PatternInfo> patterns_;

  friend class Builder;
};

}  // namespace kovo::ac
