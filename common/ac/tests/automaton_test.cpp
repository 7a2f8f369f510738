/*
 * Compares the automaton with brute-force searches on random pattern sets and with hand-worked
 * cases: nested and prefix patterns, caller-chosen values and each build error. The brute-force
 * helpers work on byte offsets at character starts. count_chars and boundaries take every byte
 * that is not a continuation byte as a character start, which agrees with the automaton for valid
 * text and for a stray 0xFF byte.
 */
#include "kovo_ac/automaton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kovo::ac {
namespace {

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  // Counts bytes that are not continuation bytes (10xxxxxx); "新デ" gives 2 of its 6 bytes.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Byte offsets at which a character starts, plus the end of the text.
std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> b;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) b.push_back(i);
  }
  b.push_back(s.size());
  return b;
}

// Fills both offset pairs of a Match from its byte offsets.
Match make(std::string_view text, std::uint32_t value, std::size_t start, std::size_t end) {
  return Match{value, start, end, count_chars(text.substr(0, start)), count_chars(text.substr(0, end))};
}

// Takes patterns longest first (stable_sort) at each end boundary in turn, which reproduces the
// standard order: by end, then longer first.
std::vector<Match> brute_standard(const std::vector<std::string>& pats, std::string_view text) {
  std::vector<std::size_t> order(pats.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return pats[a].size() > pats[b].size(); });
  std::vector<Match> out;
  for (std::size_t end : boundaries(text)) {
    for (std::size_t i : order) {
      const std::string& p = pats[i];
      // The size test keeps end - p.size() from wrapping below zero.
      if (p.size() <= end && text.substr(end - p.size(), p.size()) == p) {
        out.push_back(make(text, static_cast<std::uint32_t>(i), end - p.size(), end));
      }
    }
  }
  return out;
}

// At each character start takes the longest pattern beginning there. With none it moves one
// character on; otherwise it skips to the first boundary at or past the match end.
std::vector<Match> brute_leftmost_longest(const std::vector<std::string>& pats, std::string_view text) {
  std::vector<Match> out;
  const std::vector<std::size_t> bounds = boundaries(text);
  std::size_t k = 0;
  while (k + 1 < bounds.size()) {
    const std::size_t at = bounds[k];
    std::size_t best = pats.size();
    for (std::size_t i = 0; i < pats.size(); ++i) {
      if (text.substr(at).starts_with(pats[i]) &&
          (best == pats.size() || pats[i].size() > pats[best].size())) {
        best = i;
      }
    }
    if (best == pats.size()) {
      ++k;
      continue;
    }
    const std::size_t end = at + pats[best].size();
    out.push_back(make(text, static_cast<std::uint32_t>(best), at, end));
    while (bounds[k] < end) ++k;
  }
  return out;
}

Automaton build_or_die(const std::vector<std::string>& pats, MatchKind kind) {
  std::vector<std::string_view> views(pats.begin(), pats.end());
  BuildResult r = Automaton::build(std::span<const std::string_view>(views), kind);
  // On a refused build the failure message shows the error's text.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return std::move(r).value();
}

TEST(AutomatonTest, RandomAgainstBruteForce) {
  // Mixes one-, three- and four-byte characters so that byte and character offsets differ.
  const std::vector<std::string> alphabet = {"a", "b", "c", "あ", "い", "𠀋", "ー"};
  std::mt19937 rng(20261216);
  auto word = [&](std::size_t max_len) {
    std::string s;
    const std::size_t n = 1 + rng() % max_len;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> pats;
    const std::size_t count = 1 + rng() % 12;
    // Patterns are kept distinct because a repeated one would fail the build.
    while (pats.size() < count) {
      std::string w = word(5);
      if (std::find(pats.begin(), pats.end(), w) == pats.end()) pats.push_back(w);
    }
    std::string text = word(40);
    if (round % 5 == 0) text += "\xff" + word(6);  // a stray byte matches nothing
    Automaton standard = build_or_die(pats, MatchKind::Standard);
    Automaton longest = build_or_die(pats, MatchKind::LeftmostLongest);
    ASSERT_EQ(standard.find_all(text), brute_standard(pats, text)) << "round " << round;
    ASSERT_EQ(longest.find_all(text), brute_leftmost_longest(pats, text)) << "round " << round;
  }
}

TEST(AutomatonTest, NestedSuffixesUnderBothKinds) {
  // "データベース" ends with "ベース": standard gives both, the longer first;
  // leftmost-longest gives the longer only.
  const std::vector<std::string> pats = {"ベース", "データベース"};
  const std::string text = "新データベース";
  Automaton standard = build_or_die(pats, MatchKind::Standard);
  const std::vector<Match> all = standard.find_all(text);
  ASSERT_EQ(all.size(), 2u);
  // 新 and each katakana take 3 bytes, so データベース spans bytes 3 to 21 and characters 1 to 7, and ベース
  // starts at byte 12, character 4.
  EXPECT_EQ(all[0], (Match{1, 3, 21, 1, 7}));
  EXPECT_EQ(all[1], (Match{0, 12, 21, 4, 7}));
  Automaton longest = build_or_die(pats, MatchKind::LeftmostLongest);
  EXPECT_EQ(longest.find_all(text), (std::vector<Match>{Match{1, 3, 21, 1, 7}}));
}

TEST(AutomatonTest, PrefixPairReportsBothEndsInStandardMode) {
  const std::vector<std::string> pats = {"ユーザ", "ユーザー"};
  Automaton standard = build_or_die(pats, MatchKind::Standard);
  const std::vector<Match> all = standard.find_all("ユーザーが");
  ASSERT_EQ(all.size(), 2u);
  // ユーザ ends at byte 9 and ユーザー at byte 12; the ends differ, so the shorter comes first.
  EXPECT_EQ(all[0], (Match{0, 0, 9, 0, 3}));
  EXPECT_EQ(all[1], (Match{1, 0, 12, 0, 4}));
}

TEST(AutomatonTest, LeftmostBeatsEarlierShorterEnd) {
  // "bc" ends first, but "abcd" starts further left.
  const std::vector<std::string> pats = {"bc", "abcd"};
  Automaton longest = build_or_die(pats, MatchKind::LeftmostLongest);
  EXPECT_EQ(longest.find_all("abcd"), (std::vector<Match>{Match{1, 0, 4, 0, 4}}));
  // Without the full "abcd" the search falls back to "bc".
  EXPECT_EQ(longest.find_all("abce"), (std::vector<Match>{Match{0, 1, 3, 1, 3}}));
}

TEST(AutomatonTest, ValuesAreTheCallersOwn) {
  std::vector<Pattern> pats = {{"by-product", 70}, {"byproduct", 71}};
  BuildResult r = Automaton::build(pats, MatchKind::LeftmostLongest);
  ASSERT_TRUE(r.ok());
  const std::vector<Match> all = r.value().find_all("a by-product and a byproduct");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].value, 70u);
  EXPECT_EQ(all[1].value, 71u);
  // "a by-product and a " is 19 bytes long, so byproduct starts there.
  EXPECT_EQ(all[1].start, 19u);
}

struct BadBuild {
  std::vector<std::string> patterns;
  BuildLimits limits;
  BuildError::Kind kind;
  std::string text;
};

TEST(AutomatonTest, RefusedBuilds) {
  // In the last case max_states is 5: the trie holds the root and a to d, and the next node, for
  // e, is refused.
  const std::vector<BadBuild> cases = {
      {{"a", ""}, {}, BuildError::Kind::EmptyPattern, "pattern 1 is empty"},
      {{"a\xe3\x81"}, {}, BuildError::Kind::InvalidUtf8, "pattern 0 is not valid UTF-8"},
      {{"ab", "x", "ab"}, {}, BuildError::Kind::DuplicatePattern, "pattern 2 repeats pattern 0"},
      {{"a", "b", "c"}, {2, 100}, BuildError::Kind::TooManyPatterns,
       "pattern count 3 exceeds the limit 2"},
      {{"abcdefgh"}, {10, 5}, BuildError::Kind::TooManyStates,
       "automaton needs more than 5 states (the limit)"},
  };
  for (const BadBuild& c : cases) {
    std::vector<std::string_view> views(c.patterns.begin(), c.patterns.end());
    BuildResult r = Automaton::build(std::span<const std::string_view>(views), MatchKind::Standard, c.limits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(AutomatonTest, EmptyTextAndNoPatterns) {
  Automaton a = build_or_die({"x"}, MatchKind::Standard);
  EXPECT_TRUE(a.find_all("").empty());
  // An empty pattern set still builds and matches nothing.
  Automaton none = build_or_die({}, MatchKind::Standard);
  EXPECT_TRUE(none.find_all("xyz").empty());
}

TEST(AutomatonTest, ManyJapaneseWords) {
  // A larger set with a wide alphabet: every word is found where it stands.
  std::vector<std::string> pats;
  std::string text;
  // Makes 1000 words of three consecutive CJK characters from U+4E00, encoded by hand as
  // three-byte UTF-8. Every seventh word joins the text, followed by a comma that is in no
  // pattern.
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000; c += 3) {
    std::string w;
    for (char32_t d : {c, char32_t(c + 1), char32_t(c + 2)}) {
      w += static_cast<char>(0xE0 | (d >> 12));
      w += static_cast<char>(0x80 | ((d >> 6) & 0x3F));
      w += static_cast<char>(0x80 | (d & 0x3F));
    }
    pats.push_back(w);
    if (pats.size() % 7 == 0) text += w + "、";
  }
  Automaton a = build_or_die(pats, MatchKind::Standard);
  EXPECT_EQ(a.find_all(text), brute_standard(pats, text));
  EXPECT_GT(a.memory_bytes(), 0u);
}

}  // namespace
}  // namespace kovo::ac
