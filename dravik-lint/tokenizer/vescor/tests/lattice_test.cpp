// The cheapest path and its tie-breaks, pinned with tiny hand-made dictionaries.
#include <gtest/gtest.h>

#include <algorithm>

#include "lattice.h"
#include "test_dictionaries.h"

namespace vescor {
namespace {

using testing::flat_text_dictionary;
using testing::raw_dictionary;

std::vector<std::string> analyse(const AnalyzerDictionary& d, std::string_view text, Err* err = nullptr) {
  AnalyzerWorker w;
  w.dict = &d;
  const Err e = tokenize_core(w, text);
  if (err) *err = e;
  std::vector<std::string> out;
  for (const TokenSpan& t : w.tokens) {
    std::string s(text.substr(t.start, t.end - t.start));
    s += "/";
    s.append(t.feature);
    out.push_back(s);
  }
  return out;
}

AnalyzerDictionary text_dict(const std::string& entries) {
  AnalyzerDictionary d;
  EXPECT_EQ(parse_text_dictionary(flat_text_dictionary(entries), d), Err::Ok);
  return d;
}

// 33 entries move a lexicon from the buckets to the trie and its tables.
std::string filler(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "entry\tz" + std::to_string(i) + "\t0\t0\t1\tF\n";
  return s;
}

struct TieCase {
  const char* name;
  std::string entries;
  const char* text;
  std::vector<std::string> want;
};

class TieBreakTest : public ::testing::TestWithParam<bool> {};

TEST_P(TieBreakTest, LaterNodeWinsEqualCosts) {
  const std::string pad = GetParam() ? filler(40) : "";
  const std::vector<TieCase> cases = {
      // Final nodes of equal cost: "b" (added at offset 1) is newer than "ab".
      {"final tie", "entry\tab\t0\t0\t10\tAB\nentry\ta\t0\t0\t5\tA\nentry\tb\t0\t0\t5\tB\n", "ab", {"a/A", "b/B"}},
      {"final cheaper", "entry\tab\t0\t0\t9\tAB\nentry\ta\t0\t0\t5\tA\nentry\tb\t0\t0\t5\tB\n", "ab", {"ab/AB"}},
      // Predecessors of equal cost: "b" again is the newer one.
      {"predecessor tie", "entry\tab\t0\t0\t10\tAB\nentry\ta\t0\t0\t5\tA\nentry\tb\t0\t0\t5\tB\nentry\tc\t0\t0\t1\tC\n",
       "abc", {"a/A", "b/B", "c/C"}},
      // Two entries with one surface: the later word record wins.
      {"same surface", "entry\tab\t0\t0\t7\tFIRST\nentry\tab\t0\t0\t7\tSECOND\n", "ab", {"ab/SECOND"}},
      {"same surface cheaper first", "entry\tab\t0\t0\t6\tFIRST\nentry\tab\t0\t0\t7\tSECOND\n", "ab", {"ab/FIRST"}},
  };
  for (const TieCase& c : cases) {
    AnalyzerDictionary d = text_dict(c.entries + pad);
    EXPECT_EQ(analyse(d, c.text), c.want) << c.name << (GetParam() ? " (trie)" : " (buckets)");
  }
}

// Twelve readings of "ab" all end where "c" starts, more predecessors than
// one group of vector lanes: "c" still takes the first cheapest in chain
// order (the newest), whichever group it lies in. Left id 0 reads an inner
// row of the matrix, left id 1 its last row; both choose alike.
TEST_P(TieBreakTest, ManyPredecessorsKeepTheTieBreak) {
  const std::string pad = GetParam() ? filler(40) : "";
  struct Case {
    const char* name;
    std::vector<int> cheaper;  // readings of cost 6 instead of 7
    const char* want;
  };
  const std::vector<Case> cases = {
      {"all equal", {}, "ab/E11"},       {"one cheaper in the second group", {2}, "ab/E2"},
      {"two cheaper", {1, 9}, "ab/E9"},  {"the oldest cheaper", {0}, "ab/E0"},
      {"the newest cheaper", {11}, "ab/E11"},
  };
  for (const Case& c : cases) {
    for (int left : {0, 1}) {
      std::string entries;
      for (int i = 0; i < 12; ++i) {
        const bool cheap = std::find(c.cheaper.begin(), c.cheaper.end(), i) != c.cheaper.end();
        entries += "entry\tab\t0\t0\t" + std::string(cheap ? "6" : "7") + "\tE" + std::to_string(i) + "\n";
      }
      entries += "entry\tc\t" + std::to_string(left) + "\t0\t1\tC\n" + pad;
      AnalyzerDictionary d;
      ASSERT_EQ(parse_text_dictionary(entries + "matrix\t2\t2\n-3\t-3\n-3\t-3\n", d), Err::Ok);
      EXPECT_EQ(analyse(d, "abc"), (std::vector<std::string>{c.want, "c/C"}))
          << c.name << ", left id " << left << (GetParam() ? " (trie)" : " (buckets)");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BucketsAndTrie, TieBreakTest, ::testing::Bool());

TEST(LatticeTest, EmptyTextHasNoTokens) {
  AnalyzerDictionary d = text_dict("entry\ta\t0\t0\t1\tA\n");
  Err e;
  EXPECT_TRUE(analyse(d, "", &e).empty());
  EXPECT_EQ(e, Err::Ok);
}

TEST(LatticeTest, FallbackTokenPerCharacterWithoutGroupOrLength) {
  // The text source's only category has neither group nor length.
  AnalyzerDictionary d = text_dict("entry\ta\t0\t0\t1\tA\n");
  EXPECT_EQ(analyse(d, "xyあ"), (std::vector<std::string>{"x/UNK", "y/UNK", "あ/UNK"}));
}

TEST(LatticeTest, ConnectionCostsChooseThePath) {
  // Right id 1 followed by left id 1 is very expensive.
  AnalyzerDictionary d;
  ASSERT_EQ(parse_text_dictionary("entry\tab\t0\t0\t10\tAB\nentry\ta\t1\t1\t1\tA\nentry\tb\t1\t1\t1\tB\n"
                                  "matrix\t2\t2\n0\t0\n0\t100\n",
                                  d),
            Err::Ok);
  EXPECT_EQ(analyse(d, "ab"), (std::vector<std::string>{"ab/AB"}));
}

TEST(LatticeTest, UnknownWordsGroupByCategory) {
  AnalyzerDictionary d = raw_dictionary("の,0,0,100,助詞,連体化,*,*,*,*,の,ノ,ノ\n");
  EXPECT_EQ(analyse(d, "abc123の"),
            (std::vector<std::string>{"abc/名詞,固有名詞,組織,*,*,*,*", "123/名詞,数,*,*,*,*,*",
                                      "の/助詞,連体化,*,*,*,*,の,ノ,ノ"}));
}

TEST(LatticeTest, LengthLimitedCategorySplitsLongRuns) {
  // KANJI: no grouping, up to 2 characters; four characters give two words.
  AnalyzerDictionary d = raw_dictionary("");
  const auto got = analyse(d, "漢字漢字");
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "漢字/名詞,一般,*,*,*,*,*");
}

TEST(LatticeTest, UnknownWordBeatsDictionaryWordOfEqualCostWhenInvoked) {
  // ALPHA invokes unknown words even where the dictionary matched; at equal
  // cost the unknown node, added later, wins.
  AnalyzerDictionary d = raw_dictionary("x,0,0,4000,DICT\n");
  EXPECT_EQ(analyse(d, "x"), (std::vector<std::string>{"x/名詞,固有名詞,組織,*,*,*,*"}));
  AnalyzerDictionary cheaper = raw_dictionary("x,0,0,3999,DICT\n");
  EXPECT_EQ(analyse(cheaper, "x"), (std::vector<std::string>{"x/DICT"}));
}

TEST(LatticeTest, NoUnknownWordsWhereTheDictionaryMatchedAndInvokeIsOff) {
  // HIRAGANA does not invoke: the dearer dictionary word stays.
  AnalyzerDictionary d = raw_dictionary("あ,0,0,90000,DICT\n");
  EXPECT_EQ(analyse(d, "あ"), (std::vector<std::string>{"あ/DICT"}));
}

TEST(LatticeTest, TruncatedCharacterFailsWithoutTokens) {
  AnalyzerDictionary d = text_dict("entry\ta\t0\t0\t1\tA\n");
  AnalyzerWorker w;
  w.dict = &d;
  ASSERT_EQ(tokenize_core(w, "a"), Err::Ok);
  EXPECT_EQ(w.tokens.size(), 1u);
  EXPECT_EQ(tokenize_core(w, "a\xE3\x81"), Err::InvalidDictionary);
  EXPECT_TRUE(w.tokens.empty());
}

TEST(LatticeTest, WordCountMatchesThePath) {
  AnalyzerDictionary d = raw_dictionary("の,0,0,100,助詞\nもも,0,0,100,名詞\n");
  AnalyzerWorker w;
  w.dict = &d;
  for (std::string_view text : {"", "もものもも", "abc123の", "漢字漢字の"}) {
    ASSERT_EQ(tokenize_core(w, text), Err::Ok);
    EXPECT_EQ(analyze_text_core(w, text), w.tokens.size()) << text;
  }
}

TEST(LatticeTest, LongRunStaysLinear) {
  // Every offset of a long kanji run starts unknown words; the run must not
  // be rescanned from each of them.
  AnalyzerDictionary d = raw_dictionary("");
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "漢";
  AnalyzerWorker w;
  w.dict = &d;
  ASSERT_EQ(tokenize_core(w, text), Err::Ok);
  EXPECT_EQ(w.tokens.size(), 50000u);
}

}  // namespace
}  // namespace vescor
