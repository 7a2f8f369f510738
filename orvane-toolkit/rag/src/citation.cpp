/*
 * Checks each numbered citation marker in a generated answer against the passage it points to.
 * citation_stats finds every [n] marker and cuts out the sentence around it with sentence_around.
 * It then asks sentence_supported whether enough of that sentence's tokens also occur in passage
 * n. Both sides go through citation_tokens, so the comparison is between sorted, deduplicated,
 * lowercased sets of Han runs and ASCII or full-width-digit runs.
 */
#include "orvane_rag/citation.h"

#include <algorithm>

#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

// A sentence is supported when at least this share of its tokens appear in the passage: with 20
// sentence tokens, 1 shared gives exactly 0.05 and passes.
constexpr float kSupportRatio = 0.05f;

// \p{sc:Han} is the Script property alone: plain \p{Han} would also take
// the script extensions, which count 、 and 。 as Han.
struct CitationRegexes {
  kovo::regex::Regex cite;
  kovo::regex::Regex token;
};

// Compiled once, on first call, and shared by every later call.
const CitationRegexes& regexes() {
  static const CitationRegexes compiled{
      kovo::regex::Regex::compile(R"(\[(\d{1,2})\])").value(),
      kovo::regex::Regex::compile(R"([\p{sc:Han}]{2,}|[A-Za-z0-9０-９]{2,})").value(),
  };
  return compiled;
}

bool is_terminator(char32_t c) { return c == '\n' || c == '!' || c == '.' || c == '?' || c == U'。'; }

}  // namespace

// Every code point is scanned. A terminator before position moves start just past it; the first
// terminator at or after position sets end and stops the scan. For "Foo. Bar [1]. Baz" with
// position at '[', this gives "Bar [1]".
std::string_view sentence_around(std::string_view text, std::size_t position) {
  std::size_t start = 0;
  std::size_t end = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    if (!is_terminator(c)) continue;
    if (at < position) {
      start = pos;
    } else {
      end = at;
      break;
    }
  }
  return kovo::unicode::trim_white_space(text.substr(start, end - start));
}

std::vector<std::string> citation_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  regexes().token.for_each_match(text, [&](const kovo::regex::Match& m) {
    tokens.push_back(to_lower_full(m.group_text(text, 0)));
    return true;
  });
  // Sorted and deduplicated so sentence_supported can binary_search the passage tokens.
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

bool sentence_supported(std::string_view sentence, std::string_view passage) {
  const std::vector<std::string> s = citation_tokens(sentence);
  // A sentence with no tokens cannot be checked and counts as supported, while a tokenless passage
  // supports nothing.
  if (s.empty()) return true;
  const std::vector<std::string> p = citation_tokens(passage);
  if (p.empty()) return false;
  std::size_t shared = 0;
  for (const std::string& token : s) shared += std::binary_search(p.begin(), p.end(), token);
  return static_cast<float>(shared) / static_cast<float>(s.size()) >= kSupportRatio;
}

CitationStats citation_stats(std::string_view answer, std::span<const SearchHit> passages) {
  CitationStats stats;
  regexes().cite.for_each_match(answer, [&](const kovo::regex::Match& m) {
    const std::string_view digits = m.group_text(answer, 1);
    std::size_t number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return true;  // full-width digits: not a marker we read
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    ++stats.total;
    // Markers are 1-based: [0], or a number past the last passage, counts as unsupported without
    // any text check.
    if (number == 0 || number > passages.size()) {
      ++stats.unsupported;
    } else if (!sentence_supported(sentence_around(answer, m.begin()), passages[number - 1].chunk.text)) {
      ++stats.unsupported;
    }
    return true;
  });
  return stats;
}

}  // namespace orvane
