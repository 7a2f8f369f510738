// Reading the raw MeCab-format sources and the engine's dictionary text.
#include <gtest/gtest.h>

#include "source_parsing.h"
#include "test_dictionaries.h"

namespace vescor {
namespace {

using testing::CHAR_DEF;
using testing::UNK_DEF;

// Keeps only the error code and drops the dictionary, so each table case compares one value.
Err raw_error(const std::string& lex, const std::string& mat, const std::string& chr, const std::string& unk) {
  Err e;
  testing::raw_dictionary(lex, mat, chr, unk, &e);
  return e;
}

// The target type sets the range, so 32768 overflows std::int16_t while -32768 fits. An empty text
// or a lone sign is InvalidCharacter, not Overflow.
TEST(NumberTest, Rules) {
  struct Case {
    const char* text;
    Err err;
    std::int64_t value;
  };
  // Underscores are accepted only between digits, so a leading, trailing or post-sign underscore
  // is refused.
  const Case cases[] = {
      {"12", Err::Ok, 12},   {"+12", Err::Ok, 12},   {"-12", Err::Ok, -12}, {"1_000", Err::Ok, 1000},
      {"_1", Err::InvalidCharacter, 0}, {"1_", Err::InvalidCharacter, 0}, {"+_1", Err::InvalidCharacter, 0},
      {"", Err::InvalidCharacter, 0},   {"1a", Err::InvalidCharacter, 0}, {"-", Err::InvalidCharacter, 0},
      {"32768", Err::Overflow, 0},      {"-32768", Err::Ok, -32768},
  };
  for (const Case& c : cases) {
    std::int16_t v = 0;
    EXPECT_EQ(parse_number(c.text, v), c.err) << c.text;
    if (c.err == Err::Ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // For an unsigned target, "-0" reads as zero, but "-1" is reported as Overflow rather than as a
  // bad character.
  std::uint16_t u;
  EXPECT_EQ(parse_number("-0", u), Err::Ok);
  EXPECT_EQ(parse_number("-1", u), Err::Overflow);
  EXPECT_EQ(parse_number("65536", u), Err::Overflow);
  std::uint32_t h;
  // The third argument is the base; base 16 turns "3041" into 0x3041.
  ASSERT_EQ(parse_number("3041", h, 16), Err::Ok);
  EXPECT_EQ(h, 0x3041u);
}

// CHAR_DEF has six categories and six range lines, and ranges[4] is the hiragana line. Its end is
// stored one past the last code point, so 0x30A0 maps to NONE. 'a' falls in an ALPHA range, which
// invokes, and 0x3042 falls in HIRAGANA, which does not.
TEST(RawSourcesTest, CharacterDefinitions) {
  AnalyzerDictionary d = testing::raw_dictionary("");
  const CharTable& t = d.char_table;
  ASSERT_EQ(t.categories.size(), 6u);
  ASSERT_EQ(t.ranges.size(), 6u);
  EXPECT_EQ(t.ranges[4].first, 0x3041u);
  EXPECT_EQ(t.ranges[4].end, 0x30A0u);
  EXPECT_EQ(t.range_table[0x3041], 4u);
  EXPECT_EQ(t.range_table[0x30A0], NONE);
  EXPECT_EQ(t.invoke_table['a'], 1);
  EXPECT_EQ(t.invoke_table[0x3042], 0);
  EXPECT_TRUE(t.any_invoke);
}

// 0x41 is named by both range lines, and the later line "0x41 B A" gives it range 1 and B's invoke
// flag 1. 0x42 keeps A with flag 0. 0x20 is in no range, so it takes category 0.
TEST(RawSourcesTest, LaterRangeWinsAndFirstCategoryIsTheDefault) {
  const std::string chr = "OTHER 1 0 0\nDEFAULT 0 1 0\nA 0 0 1\nB 1 0 1\n0x41..0x5A A\n0x41 B A\n";
  const std::string unk = "DEFAULT,0,0,1,X\n";
  Err e;
  AnalyzerDictionary d = testing::raw_dictionary("", "6 6\n", chr, unk, &e);
  ASSERT_EQ(e, Err::Ok);
  EXPECT_EQ(d.char_table.invoke_table[0x42], 0);
  EXPECT_EQ(d.char_table.invoke_table[0x41], 1);
  EXPECT_EQ(d.char_table.range_table[0x41], 1u);
  EXPECT_EQ(d.char_table.invoke_table[0x20], 1);  // category 0 "OTHER" invokes
}

// Each case changes one source in an otherwise valid set. A malformed number yields Overflow or
// InvalidCharacter, while a layout or reference fault yields InvalidDictionary. For example, 40000
// is above 32767 and so overflows a matrix cost, and 65536 overflows a left id.
TEST(RawSourcesTest, StructuralFaults) {
  const std::string ok_lex = "a,0,0,1,F\n";
  struct Case {
    const char* name;
    std::string lex, mat, chr, unk;
    Err want;
  };
  const std::vector<Case> cases = {
      {"no DEFAULT", ok_lex, "6 6\n", "A 0 0 0\n", "A,0,0,1,X\n", Err::InvalidDictionary},
      {"category named before definition", ok_lex, "6 6\n", "DEFAULT 0 1 0\n0x41 LATER\nLATER 0 0 0\n", UNK_DEF,
       Err::InvalidDictionary},
      {"three-part range", ok_lex, "6 6\n", std::string(CHAR_DEF) + "0x41..0x42..0x43 ALPHA\n", UNK_DEF,
       Err::InvalidDictionary},
      {"reversed range", ok_lex, "6 6\n", std::string(CHAR_DEF) + "0x42..0x41 ALPHA\n", UNK_DEF,
       Err::InvalidDictionary},
      {"range up to 0xFFFFFFFF", ok_lex, "6 6\n", std::string(CHAR_DEF) + "0x41..0xFFFFFFFF ALPHA\n", UNK_DEF,
       Err::InvalidDictionary},
      {"flag of two characters", ok_lex, "6 6\n", "DEFAULT 01 1 0\n", "DEFAULT,0,0,1,X\n", Err::InvalidDictionary},
      {"three lexicon fields", "a,0,0\n", "6 6\n", CHAR_DEF, UNK_DEF, Err::InvalidDictionary},
      {"left id 65536", "a,65536,0,1,F\n", "6 6\n", CHAR_DEF, UNK_DEF, Err::Overflow},
      {"cost with a letter", "a,0,0,1x,F\n", "6 6\n", CHAR_DEF, UNK_DEF, Err::InvalidCharacter},
      {"matrix cost 40000", ok_lex, "6 6\n0 0 40000\n", CHAR_DEF, UNK_DEF, Err::Overflow},
      {"matrix id out of range", ok_lex, "6 6\n6 0 1\n", CHAR_DEF, UNK_DEF, Err::InvalidDictionary},
      {"matrix header of one token", ok_lex, "6\n", CHAR_DEF, UNK_DEF, Err::InvalidDictionary},
      {"empty matrix file", ok_lex, "\n\n", CHAR_DEF, UNK_DEF, Err::InvalidDictionary},
      {"unknown category", ok_lex, "6 6\n", CHAR_DEF, "NOPE,0,0,1,X\n", Err::InvalidDictionary},
      {"no unknown entries", ok_lex, "6 6\n", CHAR_DEF, "", Err::InvalidDictionary},
      // The appended "―" entry has ids 5 and 5: a smaller matrix is refused, not read out of bounds.
      {"ids beyond the matrix", ok_lex, "2 2\n", CHAR_DEF, "DEFAULT,0,0,1,X\n", Err::InvalidDictionary},
      {"unknown ids beyond the matrix", ok_lex, "6 6\n", CHAR_DEF, "DEFAULT,9,0,1,X\n", Err::InvalidDictionary},
  };
  for (const Case& c : cases) EXPECT_EQ(raw_error(c.lex, c.mat, c.chr, c.unk), c.want) << c.name;
}

// A line with four fields gets an empty feature. Everything after the fourth comma is kept
// verbatim, quotes and commas included. "#" is read as a surface, not as a comment.
TEST(RawSourcesTest, LexiconFields) {
  AnalyzerDictionary d = testing::raw_dictionary("a,0,0,1\nb,1,2,-3,x,\"y\",z\n#,0,0,2\n―,5,5,9,DASH\n");
  ASSERT_EQ(d.entries.size(), 4u);  // "―" present: nothing appended
  EXPECT_EQ(d.entries[0].feature, "");
  EXPECT_EQ(d.entries[1].feature, "x,\"y\",z");
  EXPECT_EQ(d.entries[1].cost, -3);
  EXPECT_EQ(d.entries[2].surface, "#");
  // Without a "―" line, one "―" entry is appended. Its 33 bytes are 记号 and 一般 at 6 bytes each,
  // three "―" at 3 bytes each, four "*" and eight commas.
  AnalyzerDictionary appended = testing::raw_dictionary("a,0,0,1\n");
  ASSERT_EQ(appended.entries.size(), 2u);
  EXPECT_EQ(appended.entries[1].surface, "―");
  EXPECT_EQ(appended.entries[1].feature, "記号,一般,*,*,*,*,―,―,―");
  EXPECT_EQ(appended.entries[1].feature.size(), 33u);
  EXPECT_EQ(appended.entries[1].cost, 4769);
}

// The first path is missing, so loading stops with FileNotFound.
TEST(RawSourcesTest, MissingFileKeepsTheSystemErrorName) {
  AnalyzerDictionary d;
  EXPECT_EQ(load_raw_sources("/nonexistent/lex.csv", "m", "c", "u", d), Err::FileNotFound);
}

// Record names are case-sensitive. The matrix header must be square and non-zero and must be
// followed by exactly that many rows of that many values, though comment lines may sit between
// rows. Entry ids must be below the matrix size. An empty value fails as a bad number rather than
// as structure.
TEST(TextSourceTest, Records) {
  struct Case {
    const char* name;
    std::string text;
    Err want;
  };
  const std::vector<Case> cases = {
      {"entries without matrix", "entry\ta\t0\t0\t1\n", Err::InvalidDictionary},
      {"matrix without entries", "matrix\t1\t1\n0\n", Err::InvalidDictionary},
      {"ends before the last row", "entry\ta\t0\t0\t1\nmatrix\t2\t2\n0\t0\n", Err::InvalidDictionary},
      {"comment inside the matrix", "entry\ta\t0\t0\t1\nmatrix\t3\t3\n0\t0\t0\n# note\n0\t0\t0\n0\t0\t0\n", Err::Ok},
      {"short row", "entry\ta\t0\t0\t1\nmatrix\t3\t3\n0\t0\t0\n0\t0\n0\t0\t0\n", Err::InvalidDictionary},
      {"long row", "entry\ta\t0\t0\t1\nmatrix\t3\t3\n0\t0\t0\n0\t0\t0\t0\n0\t0\t0\n", Err::InvalidDictionary},
      {"empty value", "entry\ta\t0\t0\t1\nmatrix\t3\t3\n0\t0\t0\n0\t\t0\n0\t0\t0\n", Err::InvalidCharacter},
      {"letter case", "Entry\ta\t0\t0\t1\nmatrix\t1\t1\n0\n", Err::InvalidDictionary},
      {"non-square", "entry\ta\t0\t0\t1\nmatrix\t1\t2\n0\t0\n", Err::InvalidDictionary},
      {"id beyond the matrix", "entry\ta\t1\t0\t1\nmatrix\t1\t1\n0\n", Err::InvalidDictionary},
      {"zero-sized matrix", "entry\ta\t0\t0\t1\nmatrix\t0\t0\n", Err::InvalidDictionary},
  };
  for (const Case& c : cases) {
    AnalyzerDictionary d;
    EXPECT_EQ(parse_text_dictionary(c.text, d), c.want) << c.name;
  }
}

// Fields after the fifth are joined with commas. Matrix rows are read in order and indexed by left
// id, so row 1 "3 4" gives cost 3 at column 0. The text format supplies one UNK unknown entry and
// a single DEFAULT category that does not invoke.
TEST(TextSourceTest, FeatureFieldsJoinWithCommasAndMatrixIsRowByLeftId) {
  AnalyzerDictionary d;
  ASSERT_EQ(parse_text_dictionary("entry\tab\t1\t0\t5\tA\tB\nentry\tc\t0\t1\t6\nmatrix\t2\t2\n1\t2\n3\t4\n", d), Err::Ok);
  EXPECT_EQ(d.entries[0].feature, "A,B");
  EXPECT_EQ(d.entries[1].feature, "");
  EXPECT_EQ(d.connection_cost(1, 0), 3);  // row 1 (left id 1), column 0 (right id 0)
  EXPECT_EQ(d.connection_cost(0, 1), 2);
  ASSERT_EQ(d.unknown_entries.size(), 1u);
  EXPECT_EQ(d.unknown_entries[0].feature, "UNK");
  EXPECT_EQ(d.char_table.categories[0].name, "DEFAULT");
  EXPECT_FALSE(d.char_table.any_invoke);
}

// With n = 31 the appended "―" makes 32 entries, which go into first-byte buckets with no pair or
// code-point tables. With n = 32 there are 33 entries, the tables are built and the buckets stay
// empty.
TEST(ModelTest, BucketsUpToThirtyTwoEntriesThenTables) {
  for (int n : {31, 32}) {  // the appended "―" makes 32 and 33
    std::string lex;
    for (int i = 0; i < n; ++i) lex += "w" + std::to_string(i) + ",0,0,1,F\n";
    AnalyzerDictionary d = testing::raw_dictionary(lex);
    const bool small = d.entries.size() <= 32;
    EXPECT_EQ(d.pair_table.empty(), small) << n;
    EXPECT_EQ(d.code_point_table.empty(), small) << n;
    std::size_t bucketed = 0;
    for (const auto& b : d.first_byte_buckets) bucketed += b.size();
    EXPECT_EQ(bucketed, small ? d.entries.size() : 0u) << n;
  }
}

TEST(ModelTest, SameSurfaceSharesANodeAndPrunesDominatedRecords) {
  AnalyzerDictionary d = testing::raw_dictionary("ab,1,1,10,A\nab,1,1,7,B\nab,2,1,20,C\n");
  // The walk follows first edges from the root to the 'a' node and then to "ab". All three "ab"
  // entries share that node, and its word records keep lexicon order.
  const TrieNode root = d.trie_nodes[0];
  const TrieEdge e = d.trie_edges[root.first_edge()];
  const TrieNode a = d.trie_nodes[e.child];
  const TrieNode ab = d.trie_nodes[d.trie_edges[a.first_edge()].child];
  ASSERT_EQ(ab.word_count(), 3u);
  EXPECT_EQ(d.word_records[ab.first_word()].word_id, 0u);
  EXPECT_EQ(d.word_records[ab.first_word() + 1].word_id, 1u);
  // All-zero matrix: (1,1) keeps the lowest cost 7; (2,1) at 20 is dominated.
  ASSERT_EQ(ab.cost_count(), 1u);
  EXPECT_EQ(d.cost_records[ab.first_cost()].cost, 7);
}

// Category 0 (DEFAULT) lists all three candidates but keeps one pruned record. KANJI (category 2)
// has no entries of its own, so its default is the first DEFAULT entry, word 0 with cost 10.
TEST(ModelTest, UnknownIndexDefaultsAndPruning) {
  const std::string unk = "DEFAULT,0,0,10,X\nDEFAULT,0,0,5,Y\nDEFAULT,0,0,5,Z\n";
  AnalyzerDictionary d = testing::raw_dictionary("", "6 6\n", CHAR_DEF, unk);
  ASSERT_EQ(d.unknown_index.pruned[0].size(), 1u);
  EXPECT_EQ(d.unknown_index.pruned[0][0].word_id, 1u);  // cheaper replaces whole; equal keeps the earlier
  EXPECT_EQ(d.unknown_index.candidates[0].size(), 3u);
  EXPECT_TRUE(d.unknown_index.candidates[2].empty());
  EXPECT_EQ(d.unknown_index.defaults[2].word_id, 0u);
  EXPECT_EQ(d.unknown_index.defaults[2].cost, 10);
}

}  // namespace
}  // namespace vescor
