// Checks of the [N] citation markers of a generated answer against the
// numbered passages it was given (marker N = passages[N - 1]). A citation is
// supported when its sentence shares enough word tokens with the passage.
//
// Pure functions; the two regexes are built once, on first use.
//
//   auto [total, unsupported] = orvane::citation_stats(answer, sources);
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane_core/records.h"

namespace orvane {

struct CitationStats {
  std::size_t total = 0;
  std::size_t unsupported = 0;
};

CitationStats citation_stats(std::string_view answer, std::span<const SearchHit> passages);
std::string_view sentence_around(std::string_view text, std::size_t position);
std::vector<std::string> citation_tokens(std::string_view text);
bool sentence_supported(std::string_view sentence, std::string_view passage);

}  // namespace orvane
