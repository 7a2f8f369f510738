// fingerprint128 and the process-wide token cache through which the lint
// stores tokenize lines.
//
// Thread safety: tokenize_cached may be called from many threads at once, each
// with its own Tokenizer object; the cache lock is never held while a
// tokenizer runs.
//
//   dravik_shared::TokenizeResult r = tokenize_cached(*tokenizer, "甲は乙に");
#pragma once

#include <cstdint>
#include <string_view>

#include "dravik_shared/tokenizer.h"

namespace dravik_lint_core {

struct Fingerprint128 {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  friend bool operator==(const Fingerprint128&, const Fingerprint128&) = default;
};

// Two-lane word-wise hash of the bytes; the length is not mixed in.
Fingerprint128 fingerprint128(std::string_view bytes);

// Capacity of the process-wide token cache.
inline constexpr std::size_t kTokenCacheCapacity = 64;

// tokenizer.tokenize(text) through the process-wide cache keyed by the
// tokenizer's type_name and the text's fingerprint and length; a hit also
// compares the stored text, so two texts never share an entry. Failures are
// not cached. The returned list is the caller's own.
dravik_shared::TokenizeResult tokenize_cached(dravik_shared::Tokenizer& tokenizer,
                                              std::string_view text);

}  // namespace dravik_lint_core
