// The compiled image: round trips, the reader's checks, and refusal of
// damaged or hostile images.
#include <gtest/gtest.h>

#include <random>

#include "lattice.h"
#include "test_dictionaries.h"

namespace vescor {
namespace {

// Adds n entries "語0".."語{n-1}", with ids 1 and 2 and costs 100+i, plus "ab" and "abc" with their
// own ids and features. The parameter moves the lexicon size across the 32-entry threshold of the
// compact form.
std::string lexicon_of(int n) {
  std::string lex;
  for (int i = 0; i < n; ++i) lex += "語" + std::to_string(i) + ",1,2," + std::to_string(100 + i) + ",名詞,一般\n";
  return lex + "ab,0,0,5,X\nabc,3,4,6,Y\n";
}

// Compares everything the decoder restores. Word and cost records are compared only by count.
// Features go through lexicon_feature, so a compact decode with empty entries can still be
// compared with the full source.
void expect_same(const AnalyzerDictionary& a, const AnalyzerDictionary& b) {
  ASSERT_EQ(a.lexicon_size(), b.lexicon_size());
  for (std::uint32_t i = 0; i < a.lexicon_size(); ++i) ASSERT_EQ(a.lexicon_feature(i), b.lexicon_feature(i));
  ASSERT_EQ(a.unknown_entries.size(), b.unknown_entries.size());
  for (std::size_t i = 0; i < a.unknown_entries.size(); ++i)
    EXPECT_EQ(a.unknown_entries[i].feature, b.unknown_entries[i].feature);
  ASSERT_EQ(a.char_table.categories.size(), b.char_table.categories.size());
  ASSERT_EQ(a.char_table.ranges.size(), b.char_table.ranges.size());
  EXPECT_EQ(a.char_table.invoke_table, b.char_table.invoke_table);
  EXPECT_EQ(a.char_table.range_table, b.char_table.range_table);
  ASSERT_EQ(a.matrix.size(), b.matrix.size());
  for (std::size_t i = 0; i < a.matrix.size(); ++i) ASSERT_EQ(a.matrix[i], b.matrix[i]);
  ASSERT_EQ(a.trie_nodes.size(), b.trie_nodes.size());
  for (std::size_t i = 0; i < a.trie_nodes.size(); ++i) {
    ASSERT_EQ(a.trie_nodes[i].w0, b.trie_nodes[i].w0);
    ASSERT_EQ(a.trie_nodes[i].w1, b.trie_nodes[i].w1);
  }
  ASSERT_EQ(a.word_records.size(), b.word_records.size());
  ASSERT_EQ(a.cost_records.size(), b.cost_records.size());
  ASSERT_EQ(a.pair_table.size(), b.pair_table.size());
  for (std::size_t i = 0; i < a.pair_table.size(); ++i) ASSERT_EQ(a.pair_table[i], b.pair_table[i]);
  EXPECT_EQ(a.first_byte_table, b.first_byte_table);
}

// Wraps the encoder in a non-fatal check so that a test can use the image inline.
std::string encoded(const AnalyzerDictionary& d) {
  std::string bytes;
  EXPECT_EQ(encode_binary_dictionary(d, bytes), Err::Ok);
  return bytes;
}

// Recomputes the image size from the section layout. There is a 32-byte header; each entry takes
// 16 bytes plus its surface and feature; each unknown entry takes 16 plus its feature; each
// category takes 10 plus its name; each range takes 12 plus 4 per category. Then come 2 bytes per
// matrix cell, a 40-byte count block, 22 per trie node, 5 per edge, 12 per word record, 8 per cost
// record and 4 per element of the six remaining tables. For example, the entry "ab" with feature
// "X" adds 16+2+1 = 19 bytes.
std::size_t section_sizes(const AnalyzerDictionary& d) {
  std::size_t n = 32;
  for (const auto& e : d.entries) n += 16 + e.surface.size() + e.feature.size();
  for (const auto& u : d.unknown_entries) n += 16 + u.feature.size();
  for (const auto& c : d.char_table.categories) n += 10 + c.name.size();
  for (const auto& r : d.char_table.ranges) n += 12 + 4 * r.categories.size();
  n += 2 * d.matrix.size() + 40 + 22 * d.trie_nodes.size() + 5 * d.trie_edges.size() +
       12 * d.word_records.size() + 8 * d.cost_records.size();
  n += 4 * (d.pair_table.size() + d.code_point_table.size() + d.triple_table.size() + d.da_base.size() +
            d.da_check.size() + d.da_next.size());
  return n;
}

class RoundTripTest : public ::testing::TestWithParam<int> {};

// Checks the exact size and the magic, then decodes in both copying and borrowing mode.
// matrix_owned must follow the copy flag, and entries must be empty exactly when the source has
// more than 32 entries.
TEST_P(RoundTripTest, EncodeThenDecodeGivesTheSameDictionary) {
  AnalyzerDictionary src = testing::raw_dictionary(lexicon_of(GetParam()));
  const std::string bytes = encoded(src);
  EXPECT_EQ(bytes.size(), section_sizes(src));
  EXPECT_EQ(bytes.substr(0, 8), "VSCDIC02");
  for (bool copy : {true, false}) {
    AnalyzerDictionary back;
    ASSERT_EQ(decode_binary_dictionary(bytes, copy, back), Err::Ok);
    expect_same(src, back);
    EXPECT_EQ(back.entries.empty(), src.entries.size() > 32) << "compact form above 32 entries";
    EXPECT_EQ(back.matrix_owned, copy);
  }
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, RoundTripTest, ::testing::Values(0, 29, 30, 200));

// A copying decode must not refer back to its input. The image is zeroed and destroyed before
// tokenizing, yet "語7abc" still gives two tokens, the second with abc's feature "Y".
TEST(FormatTest, CopiedDictionaryOutlivesItsInput) {
  AnalyzerDictionary src = testing::raw_dictionary(lexicon_of(100));
  AnalyzerDictionary back;
  {
    std::string bytes = encoded(src);
    ASSERT_EQ(decode_binary_dictionary(bytes, true, back), Err::Ok);
    std::fill(bytes.begin(), bytes.end(), '\0');
  }
  AnalyzerWorker w;
  w.dict = &back;
  ASSERT_EQ(tokenize_core(w, "語7abc"), Err::Ok);
  ASSERT_EQ(w.tokens.size(), 2u);
  EXPECT_EQ(w.tokens[1].feature, "Y");
}

TEST(FormatTest, VersionOneIsReadAndBuildsItsTrie) {
  AnalyzerDictionary src = testing::raw_dictionary(lexicon_of(40));
  std::string v2 = encoded(src);
  // A version-1 image is the version-2 image cut after the matrix.
  std::string v1 = v2.substr(0, section_sizes(src) - (section_sizes(src) - 32 - 0));
  // Finds where the matrix ends by summing the same section sizes that section_sizes uses, up to
  // the matrix cells. The version-1 image stops there, with no count block or trie tables, so the
  // decoder must build the trie itself and own the tables. A trailing byte must be refused.
  std::size_t matrix_end = 32;
  for (const auto& e : src.entries) matrix_end += 16 + e.surface.size() + e.feature.size();
  for (const auto& u : src.unknown_entries) matrix_end += 16 + u.feature.size();
  for (const auto& c : src.char_table.categories) matrix_end += 10 + c.name.size();
  for (const auto& r : src.char_table.ranges) matrix_end += 12 + 4 * r.categories.size();
  matrix_end += 2 * src.matrix.size();
  v1 = "VSCDIC01" + v2.substr(8, matrix_end - 8);
  AnalyzerDictionary back;
  ASSERT_EQ(decode_binary_dictionary(v1, false, back), Err::Ok);
  expect_same(src, back);
  EXPECT_TRUE(back.tables_owned);
  EXPECT_EQ(decode_binary_dictionary(v1 + "x", false, back), Err::InvalidDictionary);
}

TEST(FormatTest, ReaderChecks) {
  AnalyzerDictionary src = testing::raw_dictionary(lexicon_of(40));
  const std::string good = encoded(src);
  std::string bad_magic = good;
  // Changing the last magic byte turns the image into one with an unknown magic.
  bad_magic[7] = '3';
  std::string invoke_two = good;
  struct Case {
    const char* name;
    std::string bytes;
    Err want;
  };
  const std::vector<Case> cases = {
      {"7 bytes", good.substr(0, 7), Err::InvalidDictionary},
      {"31 bytes", good.substr(0, 31), Err::InvalidDictionary},
      {"unknown magic", bad_magic, Err::InvalidDictionary},
      {"extra byte", good + "x", Err::InvalidDictionary},
      {"cut short", good.substr(0, good.size() - 1), Err::InvalidDictionary},
  };
  // Truncation to 7 or 31 bytes, which is below the 32-byte header, an unknown magic, one extra
  // byte and one missing byte must all be refused in both decode modes.
  for (const Case& c : cases) {
    AnalyzerDictionary d;
    EXPECT_EQ(decode_binary_dictionary(c.bytes, false, d), c.want) << c.name;
    EXPECT_EQ(decode_binary_dictionary(c.bytes, true, d), c.want) << c.name;
  }
}

// Writes a u32 at a byte offset.
void poke32(std::string& s, std::size_t off, std::uint32_t v) { std::memcpy(s.data() + off, &v, 4); }

TEST(FormatTest, HostileIndicesAreRefused) {
  AnalyzerDictionary src = testing::raw_dictionary(lexicon_of(40));
  const std::string good = encoded(src);
  // Walks the same layout as section_sizes to find where each section starts. words_at+4 is the
  // second u32 of the first word record, and pair_at+400 is element 100 of the pair table.
  std::size_t off = 32;
  for (const auto& e : src.entries) off += 16 + e.surface.size() + e.feature.size();
  const std::size_t unknown_at = off;
  for (const auto& u : src.unknown_entries) off += 16 + u.feature.size();
  for (const auto& c : src.char_table.categories) off += 10 + c.name.size();
  const std::size_t ranges_at = off;
  for (const auto& r : src.char_table.ranges) off += 12 + 4 * r.categories.size();
  off += 2 * src.matrix.size();
  const std::size_t counts_at = off;
  const std::size_t nodes_at = counts_at + 40;
  const std::size_t edges_at = nodes_at + 22 * src.trie_nodes.size();
  const std::size_t words_at = edges_at + 5 * src.trie_edges.size();
  const std::size_t pair_at = words_at + 12 * src.word_records.size() + 8 * src.cost_records.size();

  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"word record ids beyond the matrix", words_at + 4, 0xFFFFFFFF},
      {"unknown category beyond the list", unknown_at, 99},
      {"range category beyond the list", ranges_at + 12, 99},
      {"range with first above end", ranges_at, 0x7FFFFFFF},
      {"node's first edge beyond the edges", nodes_at, 0xFFFFFF},
      {"edge child beyond the nodes", edges_at + 1, 0x00FFFFFF},
      {"word id beyond the lexicon", words_at, 5000},
      {"pair table node beyond the nodes", pair_at + 4 * 100, 0x7FFFFFFF},
      {"node count larger than the input", counts_at, 0x7FFFFFFF},
      {"pair table of the wrong length", counts_at + 16, 10},
  };
  // Each case overwrites one u32 with an out-of-range value, and the decoder must reject the
  // result in both modes instead of handing bad indices to the analyzer.
  for (const Case& c : cases) {
    std::string bytes = good;
    poke32(bytes, c.offset, c.value);
    for (bool copy : {false, true}) {
      AnalyzerDictionary d;
      EXPECT_NE(decode_binary_dictionary(bytes, copy, d), Err::Ok) << c.name;
    }
  }
}

TEST(FormatTest, RandomDamageNeverReadsOutOfBounds) {
  // Whatever a byte flip does, a dictionary that loads must analyse safely.
  AnalyzerDictionary src = testing::raw_dictionary(lexicon_of(40));
  const std::string good = encoded(src);
  // The fixed seed makes the damage repeat from run to run. Each of the 300 rounds overwrites
  // three random bytes, and any image the decoder still accepts must tokenize and count a mixed
  // text without reading out of bounds.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = char(rng());
    AnalyzerDictionary d;
    if (decode_binary_dictionary(bytes, false, d) != Err::Ok) continue;
    AnalyzerWorker w;
    w.dict = &d;
    tokenize_core(w, "語1abc漢字 xyz123");
    analyze_text_core(w, "語1abc漢字 xyz123");
  }
}

// Stripping empties the entries, word records and unknown entries but keeps the cost records.
// Counting still gives the earlier token count, while tokenizing now fails with InvalidDictionary.
TEST(FormatTest, StrippedDictionaryCountsButRefusesTokenizing) {
  AnalyzerDictionary d = testing::raw_dictionary(lexicon_of(40));
  AnalyzerWorker w;
  w.dict = &d;
  ASSERT_EQ(tokenize_core(w, "語1abc"), Err::Ok);
  const std::size_t tokens = w.tokens.size();
  strip_dictionary(d);
  EXPECT_TRUE(d.entries.empty());
  EXPECT_TRUE(d.word_records.empty());
  EXPECT_TRUE(d.unknown_entries.empty());
  EXPECT_FALSE(d.cost_records.empty());
  EXPECT_EQ(analyze_text_core(w, "語1abc"), tokens);
  EXPECT_EQ(tokenize_core(w, "語1abc"), Err::InvalidDictionary);

  AnalyzerDictionary small = testing::raw_dictionary("a,0,0,1,F\n");
  strip_dictionary(small);
  // A small lexicon keeps its entries through stripping: the one-line source still has 2
  // afterwards.
  EXPECT_EQ(small.entries.size(), 2u);
}

}  // namespace
}  // namespace vescor
