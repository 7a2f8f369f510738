// Records shared by the Japanese and English defined-term resolvers: a
// definition pairs a referrer (the short name: 甲, Agreement) with its referee
// (what it stands for), with the later uses of each; undefined referrers are
// uses of generic terms that no definition in scope covers.
//
// Output of both resolvers in LintOutputs::reference_resolver: ReferenceResolverOutput.
//
// Thread safety: values and pure functions.
//
//   std::vector<Definition> kept = settle_definitions(std::move(found_on_line));
//   std::vector<Occurrence> keep = prune_occurrences(std::move(line_occurrences));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/linter_outputs.h"

namespace reference_resolver {

inline constexpr std::string_view kReferenceResolverName = "reference_resolver";

// A text and where it stands ("text", "span").
using SpannedText = dravik_lint_core::TermOccurrence;

// The facade reads the output by these types, so they live in the core.
using Definition = dravik_lint_core::ReferenceDefinition;
using ReferenceResolverOutput = dravik_lint_core::ReferenceResolverOutput;

struct Occurrence {
  enum class Kind : std::uint8_t { Defining, Referrer, Undefined };
  Kind kind = Kind::Defining;
  std::size_t definition = 0;  // Referrer: the definition's index
  std::string text;            // Undefined: the term
  std::uint64_t block = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Drops definitions with an empty referrer, sorts the rest by referrer span
// (stable) and drops each whose referrer span equals the one kept before it.
std::vector<Definition> settle_definitions(std::vector<Definition> found);

// Sorted by start, longer first at one start (stable); an occurrence nested
// inside the reference span (and not equal to it) is dropped.
std::vector<Occurrence> prune_occurrences(std::vector<Occurrence> occurrences);

}  // namespace reference_resolver
