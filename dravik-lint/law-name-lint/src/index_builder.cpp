// Building the spelling index from a title list (run by the build tool, never
// by the server, which only decodes the stored record).
#include <algorithm>
#include <unordered_set>

#include "kovo_hash/siphash.h"
#include "law_name_lint/spelling_index.h"
#include "utf8_text.h"

namespace law_name_lint {

// Both the builder and the lookup must file variants under this digest. The trailing 0xFF byte is
// part of the stored key format, so changing it breaks compatibility with existing index records.
std::uint64_t delete_key(std::string_view variant) {
  kovo::hash::SipHasher13 h(0, 0);
  h.update(variant);
  h.update(std::string_view("\xff", 1));
  return h.finish();
}

std::vector<std::string> delete_variants(std::string_view word, std::int64_t prefix_length,
                                         std::int64_t max_distance) {
  // Invalid UTF-8 decodes to an empty string, which yields only the variant "". Only the first
  // prefix_length characters take part, so with a prefix of 7 a 10-character title gives the same
  // variants as its first 7.
  std::u32string chars = decode_utf8(word).value_or(std::u32string());
  if (std::int64_t(chars.size()) > prefix_length) chars.resize(static_cast<std::size_t>(prefix_length));
  // The prefix itself is kept as the distance-0 variant.
  std::unordered_set<std::u32string> seen{chars};
  std::vector<std::u32string> frontier{chars};
  // Breadth first: the strings with d characters removed come from those with d - 1.
  for (std::int64_t d = 1; d <= max_distance; ++d) {
    std::vector<std::u32string> next;
    for (const std::u32string& s : frontier) {
      // An empty string has nothing left to remove. It is still kept in seen, which is how ""
      // appears for short words.
      if (s.empty()) continue;
      for (std::size_t i = 0; i < s.size(); ++i) {
        std::u32string shorter = s.substr(0, i) + s.substr(i + 1);
        if (seen.insert(shorter).second) next.push_back(std::move(shorter));
      }
    }
    frontier = std::move(next);
  }
  std::vector<std::string> out;
  out.reserve(seen.size());
  for (const std::u32string& s : seen) out.push_back(encode_utf8(s));
  // Sorting makes the output independent of unordered_set iteration order.
  std::sort(out.begin(), out.end());
  return out;
}

// sort must come before unique, since unique only drops adjacent duplicates. After sorting, any
// empty title sits first and is removed.
LawNameSpellingIndex build_spelling_index(std::vector<std::string> titles) {
  std::sort(titles.begin(), titles.end());
  titles.erase(std::unique(titles.begin(), titles.end()), titles.end());
  titles.erase(std::remove(titles.begin(), titles.end(), std::string()), titles.end());

  LawNameSpellingIndex x;
  // i is each title's position in the final sorted list, which becomes word_list. The indices
  // stored in deletes therefore point into word_list, and each list grows in ascending order.
  for (std::size_t i = 0; i < titles.size(); ++i) {
    x.max_length = std::max<std::int64_t>(x.max_length, std::int64_t(char_count(titles[i])));
    x.words.emplace(titles[i], 1);
    for (const std::string& v : delete_variants(titles[i], x.prefix_length, x.max_dictionary_edit_distance)) {
      // Different variants, from one title or many, may share a list when their digests collide.
      x.deletes[delete_key(v)].push_back(static_cast<std::uint32_t>(i));
    }
  }
  x.word_list = std::move(titles);
  return x;
}

}  // namespace law_name_lint
