// Symmetric-delete look-up: the delete variants of the phrase's prefix meet
// those stored for each title, and every title met is measured exactly.
#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "law_name_lint/spelling_index.h"
#include "utf8_text.h"

namespace law_name_lint {

// Lowrance-Wagner: the full Damerau-Levenshtein distance, where a transposed
// pair may be edited again (unlike the optimal-string-alignment variant).
std::int64_t damerau_levenshtein(std::u32string_view a, std::u32string_view b) {
  // The table has a sentinel row and column holding inf = n + m, which is larger than any real
  // distance. Cell (i+1, j+1) holds the distance between the first i characters of a and the first
  // j characters of b.
  const std::size_t n = a.size(), m = b.size();
  const std::size_t inf = n + m;
  const std::size_t w = m + 2;
  std::vector<std::size_t> d((n + 2) * w);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * w + j]; };
  at(0, 0) = inf;
  for (std::size_t i = 0; i <= n; ++i) {
    at(i + 1, 0) = inf;
    at(i + 1, 1) = i;
  }
  for (std::size_t j = 0; j <= m; ++j) {
    at(0, j + 1) = inf;
    at(1, j + 1) = j;
  }
  // last_row maps each character to the last row of a where it occurred. last_col is the last
  // column of the current row where a matched. Together they locate the most recent transposable
  // pair.
  std::unordered_map<char32_t, std::size_t> last_row;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t last_col = 0;
    for (std::size_t j = 1; j <= m; ++j) {
      auto it = last_row.find(b[j - 1]);
      const std::size_t i1 = it == last_row.end() ? 0 : it->second;
      const std::size_t j1 = last_col;
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      if (cost == 0) last_col = j;
      // Example: for "ab" against "ba" at i = j = 2, i1 = 1, j1 = 1 and at(1,1) = 0, so the
      // transposition term is 0 + 0 + 1 + 0 = 1. When no earlier match exists, i1 or j1 is 0, and
      // the sentinel inf keeps the term from winning.
      at(i + 1, j + 1) = std::min({at(i, j) + cost, at(i + 1, j) + 1, at(i, j + 1) + 1,
                                   at(i1, j1) + (i - i1 - 1) + 1 + (j - j1 - 1)});
    }
    last_row[a[i - 1]] = i;
  }
  return static_cast<std::int64_t>(at(n + 1, m + 1));
}

SpellingLookup::SpellingLookup(LawNameSpellingIndex index) : index_(std::move(index)) {}

std::vector<Suggestion> SpellingLookup::lookup_closest(std::string_view phrase,
                                                       std::int64_t max_distance) const {
  std::vector<Suggestion> out;
  const std::optional<std::u32string> input = decode_utf8(phrase);
  if (!input) return out;
  const std::int64_t len = std::int64_t(input->size());
  // A phrase longer than the longest title plus the largest allowed distance cannot be within
  // reach of any title.
  if (len > index_.max_length + index_.max_dictionary_edit_distance) return out;
  // An exact title is returned at distance 0 even when max_distance is 0 or negative.
  if (auto it = index_.words.find(std::string(phrase)); it != index_.words.end()) {
    out.push_back({std::string(phrase), 0, it->second});
    return out;
  }
  max_distance = std::min(max_distance, index_.max_dictionary_edit_distance);
  if (max_distance <= 0) return out;

  // A title reached through several variants is measured only once.
  std::unordered_set<std::uint32_t> tried;
  std::int64_t best = max_distance;
  for (const std::string& variant : delete_variants(phrase, index_.prefix_length, max_distance)) {
    auto hit = index_.deletes.find(delete_key(variant));
    if (hit == index_.deletes.end()) continue;
    for (std::uint32_t i : hit->second) {
      if (!tried.insert(i).second) continue;
      const std::string& title = index_.word_list[i];
      const std::optional<std::u32string> t = decode_utf8(title);
      // The length difference is a lower bound on the distance, so titles that differ too much in
      // length are skipped without measuring.
      if (!t || std::llabs(std::int64_t(t->size()) - len) > best) continue;
      const std::int64_t d = damerau_levenshtein(*input, *t);
      if (d > best) continue;
      // A nearer title discards everything found so far. With best = 2, a title at distance 1
      // clears the list and sets best to 1, so the result holds only titles at the smallest
      // distance found.
      if (d < best) {
        out.clear();
        best = d;
      }
      out.push_back({title, d, index_.words.at(title)});
    }
  }
  // Ties fall to the higher count, then to the byte order of the term, so the result is
  // deterministic.
  std::sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.count != b.count) return a.count > b.count;
    return a.term < b.term;
  });
  return out;
}

}  // namespace law_name_lint
